// Key injection and device activation: what other areas and the tests
// include. The calls build command packets and check device replies; they
// never talk to a device themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ciphers/check_byte.h"
#include "device/protocol_manager.h"
#include "frame/module_lock.h"

namespace decryptdll {

// ---- Initial-key loads (text-framed packets) -------------------------------

// The calls of this section below LoadDukptInitialKey and LoadMasterKey run
// under the module lock their caller holds.

// BdkTextToBytes decodes the first |digit_count| characters of the module's
// BDK text, upper-cased, pair by pair with DecodeHexPairs into
// |digit_count| / 2 bytes of |out|. The caller makes sure the text is long
// enough.
void BdkTextToBytes(const ModuleLock& lock, int digit_count, uint8_t* out);

// GenerateInitialKey records the check value of the first eight bytes of the
// module's KSN text in the injection state's KSN check value and makes the
// decoded BDK text the working BDK.
void GenerateInitialKey(const ModuleLock& lock);

// The packet halves of the two initial-key loads: they fill the status,
// KSN (DUKPT only) and key packets of |packets| from the module's texts.
void BuildDukptKeyPackets(const ModuleLock& lock, TextPackets& packets);
void BuildMasterKeyPackets(const ModuleLock& lock, TextPackets& packets);

// LoadDukptInitialKey and LoadMasterKey are the two initial-key loads. They
// refuse (false, nothing written, no state change) a KSN text shorter than
// 16 or a BDK text shorter than 32 characters, and a key text shorter than
// 28 characters or a prefix outside 0-65535. Each pauses, then holds the
// module lock for the rest of the call.
bool LoadDukptInitialKey(const char* ksn_text, const char* bdk_text, uint8_t status_packet[15],
                         uint8_t ksn_packet[35], uint8_t key_packet[59]);
bool LoadMasterKey(int32_t prefix_number, const char* key_text, uint8_t status_packet[15],
                   uint8_t key_packet[59]);

// ---- Encrypted key injection ------------------------------------------------
//
// InjectKey, the three steps and the stop command each hold the module lock
// for the whole call.

// Where the key of a three-step load comes from: given (8 or 16 bytes), given
// as 16 bytes, or derived as the ANSI X9.24-1 IPEK of a BDK and a KSN. The
// export decodes its selector into one of these.
enum class InjectMode { kGivenKey, kGivenDoubleKey, kDerivedIpek };

// InjectKey prepares the key of a three-step load and records the key check
// value (and the KSN check value when it derives): kGivenKey takes 8 or 16
// bytes of |key_in| by |is_single|, kGivenDoubleKey 16 bytes, kDerivedIpek
// derives the IPEK of BDK |key_in| and |ksn| (the left half only when
// |is_single|), whose counter is cleared in place and copied to |ksn_out|.
// |ksn| and |ksn_out| are used only when it derives.
void InjectKey(InjectMode mode, bool is_single, const uint8_t* key_in, uint8_t* ksn,
               uint8_t key_out[16], uint8_t* ksn_out);

// ---- Three-step key-load commands ------------------------------------------

// The kinds of key a three-step load carries.
enum class KeyLoadKind { kDukpt, kMaster, kBdk, kAdminDukpt };

// Packet sizes of the commands.
inline constexpr uint32_t kFirstStepPacketLength = 16;
inline constexpr uint32_t kMaxSecondStepPacketLength = 64;

// FirstStepCommand encrypts Cmd1Block in place under |transport_key| and
// frames it: 16 bytes to |out_packet|. Every family shares the one block.
uint32_t FirstStepCommand(const uint8_t transport_key[16], uint8_t* out_packet);

// StopCommand does the same with StopBlock.
uint32_t StopCommand(const uint8_t transport_key[16], uint8_t* out_packet);

// SecondStepCommand takes the device's command key from |reply| (30 bytes,
// read from byte 6), builds the payload of |kind| (|key_slot| for master
// keys, |ksn| for the DUKPT kinds), encrypts it under the command key and
// frames it into |out_packet|. Returns the packet length.
uint32_t SecondStepCommand(KeyLoadKind kind, const uint8_t transport_key[16], bool is_single,
                           int32_t key_slot, const uint8_t* ksn, const uint8_t* key,
                           const uint8_t reply[30], uint8_t* out_packet);

// ThirdStepCheck decrypts the device's answer under the command key of
// |key_reply| and compares it with the recorded check values: KSN and key for
// the DUKPT kinds, key only otherwise.
bool ThirdStepCheck(KeyLoadKind kind, const uint8_t key_reply[22], const uint8_t check_reply[14]);

// ---- Activation handshake ---------------------------------------------------
//
// The three calls hold the module lock while they read or write the kept
// request, the module's BDK text and the working BDK; ActivationAuthenticate
// pauses and shows its messages without it.

// Results of ActivationAuthenticate.
inline constexpr uint8_t kActivationRefused = 0;
inline constexpr uint8_t kActivationAccepted = 1;
inline constexpr uint8_t kActivationBadCipherType = 3;
inline constexpr uint8_t kActivationKsnMismatch = 5;

// The cipher of the handshake: two-key Triple-DES CBC or AES-128 CBC. The
// exports decode their cipher-type selectors into one of these.
enum class ActivationCipher { kTdes, kAes };

// RefuseActivationCipherType shows "ENCRYPTED TYPE ERROR !" and answers
// kActivationBadCipherType: ActAuth's answer to a cipher type it does not
// know.
uint8_t RefuseActivationCipherType();

// ActivationAuthenticate decrypts the device's challenge (request: KSN, then
// the 16 encrypted bytes) and keeps KSN and challenge for the answers. The
// DUKPT key it derives lives only for the call.
uint8_t ActivationAuthenticate(const uint8_t request[26], const char* bdk_text,
                               ActivationCipher cipher);

// BuildActivationAnswer writes the 22-byte activation answer; false (nothing
// written) for a BDK text shorter than 32 characters or a kept KSN whose
// counter is 0.
bool BuildActivationAnswer(const char* bdk_text, ActivationCipher cipher, uint8_t answer[22]);

// BuildDeactivationAnswer writes 14 bytes to |tdes_answer| for Triple-DES,
// otherwise 22 bytes to |aes_answer|. Refusals as BuildActivationAnswer.
bool BuildDeactivationAnswer(const char* bdk_text, ActivationCipher cipher, uint8_t tdes_answer[14],
                             uint8_t aes_answer[22]);

// ---- Shared helpers ---------------------------------------------------------

// TextHasAtLeast is true when |text| is non-null and its first |count|
// characters are not NUL; it reads no further.
bool TextHasAtLeast(const char* text, std::size_t count) noexcept;

}  // namespace decryptdll
