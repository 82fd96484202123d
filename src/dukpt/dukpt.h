// DUKPT: ANSI X9.24-1 Triple-DES DUKPT (initial key, the originator with its
// future-key registers, the PIN, MAC and data variants) and ANSI X9.24-3 AES
// DUKPT working keys. What other areas include.
#pragma once

#include <cstdint>

#include "frame/bytes.h"

namespace decryptdll {

namespace aes_dukpt {
enum class InitialKeyMethod : uint8_t;
}  // namespace aes_dukpt

// Triple-DES DUKPT key variants. kData applies the data mask and then the
// one-way step (each half encrypted under the variant key).
enum DukptVariant : uint8_t { kDukptData = 0, kDukptPin = 1, kDukptMac = 2 };

// The 21-bit transaction counter of a 10-byte KSN.
uint32_t KsnCounter(const uint8_t ksn[10]) noexcept;
// Clears the counter: byte 7 &= 0xE0, bytes 8 and 9 = 0.
void ClearCounter(uint8_t ksn[10]) noexcept;
// Writes |counter| into the counter bits of a KSN.
void WriteCounter(uint8_t ksn[10], uint32_t counter) noexcept;

// DeriveIpek derives the ANSI X9.24-1 initial key from the first 8 KSN bytes
// (counter bits cleared) and a 16-byte BDK; DeriveIpekLeftHalf writes only
// its left 8 bytes (the single-length initial key).
void DeriveIpek(const uint8_t* ksn, const uint8_t bdk[16], uint8_t out[16]) noexcept;
void DeriveIpekLeftHalf(const uint8_t* ksn, const uint8_t bdk[16], uint8_t out[8]) noexcept;

// The key-type form the command-line tool still calls: key type 3
// DeriveIpek, 2 DeriveIpekLeftHalf; any other type writes nothing and
// answers false. The library itself calls the two above.
bool DeriveIpek(const uint8_t* ksn, const uint8_t bdk[16], uint8_t* out, int key_type) noexcept;

// DeriveDukptKey gives the working key of |ksn| that replaying the
// originator along the one-bits of its counter yields, with |variant|
// applied, computed by the direct host derivation: of the counter itself up
// to ten one-bits, above ten of its nine highest one-bits plus its lowest.
// |ksn_out| (may be null) receives the KSN with that counter. Answers false,
// writing nothing, for counter 0.
bool DeriveDukptKey(const uint8_t bdk[16], const uint8_t ksn[10], uint8_t variant,
                    uint8_t key_out[16], uint8_t* ksn_out) noexcept;

// ForwardRunDataKey gives the data key that an originator run forward from
// counter 1 to the KSN's counter ends on: the data key of the largest counter
// with at most ten one-bits not above it. Answers false for counter 0.
bool ForwardRunDataKey(const uint8_t bdk[16], const uint8_t ksn[10], uint8_t key_out[16]) noexcept;

// AES DUKPT key types and usages (ANSI X9.24-3 codes as the library numbers
// them).
enum AesKeyType : uint32_t {
  kAesKeyTdes2 = 0,
  kAesKeyTdes3 = 1,
  kAesKey128 = 2,
  kAesKey192 = 3,
  kAesKey256 = 4,
};

enum AesKeyUsage : uint32_t {
  kUsageKeyEncryption = 0,
  kUsagePinEncryption = 1,
  kUsageMacGeneration = 2,
  kUsageMacVerification = 3,
  kUsageMacBoth = 4,
  kUsageDataEncrypt = 5,
  kUsageDataDecrypt = 6,
  kUsageDataBoth = 7,
  kUsageKeyDerivation = 8,
  kUsageInitialKeyDerivation = 9,
};

// AesDukptDeriver: the bytes of host-side AES DUKPT working keys for AES-128
// base and working keys. Stateless; aes_dukpt.h has the request that keys an
// AesKey128 without handing the bytes out, and the individual steps.
class AesDukptDeriver {
 public:
  // The working key of |ksn| (12 bytes: initial key ID, then the counter)
  // and |counter|. Only AES-128 base and working types are supported; other
  // types write nothing and answer false.
  static bool DeriveWorkingKey(const uint8_t bdk[16], AesKeyType bdk_type, AesKeyUsage usage,
                               AesKeyType working_type, const uint8_t ksn[12], uint32_t counter,
                               uint8_t out[16]) noexcept;

  // As DeriveWorkingKey, with the initial key chosen by |method|: the AES
  // DUKPT initial key or the Triple-DES DUKPT IPEK of the BDK and the first 8
  // KSN bytes (aes_dukpt.h).
  static bool DeriveWorkingKeyFrom(aes_dukpt::InitialKeyMethod method, const uint8_t bdk[16],
                                   AesKeyType bdk_type, AesKeyUsage usage, AesKeyType working_type,
                                   const uint8_t ksn[12], uint32_t counter,
                                   uint8_t out[16]) noexcept;
};

// The big-endian 32-bit counter of a 12-byte AES DUKPT KSN (bytes 8-11).
inline uint32_t AesKsnCounter(const uint8_t ksn[12]) noexcept { return LoadBigEndian32(ksn + 8); }

// Transaction counters a device may use: Triple-DES DUKPT counters of 21
// bits with at most ten one-bits (ANSI X9.24-1), AES DUKPT counters of 32
// bits with at most sixteen (ANSI X9.24-3). Counter 0 is never used.
struct DukptCounterRule {
  int width;         // counter bits
  int max_one_bits;  // most one-bits a used counter has
};
inline constexpr DukptCounterRule kTdesCounterRule{21, 10};
inline constexpr DukptCounterRule kAesCounterRule{32, 16};

// True when a device following |rule| uses |counter|.
bool IsUsableCounter(DukptCounterRule rule, uint64_t counter) noexcept;
// The counter a device uses after |counter| ("New Key": the next value, or
// |counter| plus its lowest one-bit once it has the most one-bits allowed);
// 2^width or more when the range is used up.
uint64_t NextUsableCounter(DukptCounterRule rule, uint64_t counter) noexcept;
// How many counters a device can still use after |counter|.
uint64_t RemainingUsableCounters(DukptCounterRule rule, uint64_t counter) noexcept;

}  // namespace decryptdll
