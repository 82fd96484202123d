// ANSI X9.143 (ASC X9 TR-31, ISO 20038) key blocks, versions A, B, C and D:
// wrap a key under a key block protection key (KBPK), unwrap it with every
// field of the block checked, and re-wrap it under another KBPK without the
// clear key leaving the engine. Plain values in and out, no exceptions on
// any refusal; the clear key comes back in a buffer that wipes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "keyblock/check_value.h"
#include "keyblock/key_block_error.h"
#include "keyblock/key_block_header.h"
#include "keyblock/secure_buffer.h"

namespace decryptdll {

struct WrapOptions {
  // ANSI X9.143 key length obfuscation: the key field is padded as if the
  // key were the longest of its algorithm (24 bytes for Triple-DES, 32 for
  // AES, 8 for DES), so that the block does not tell a two-key from a
  // three-key Triple-DES key or AES-128 from AES-256. Other algorithms have
  // no longest key and are padded to the cipher block only.
  bool obfuscate_key_length = true;
  // The padding bytes, when given (tests, reproducible blocks): taken from
  // the start, and kBadPadding when shorter than the block needs. Empty:
  // OpenSSL's RAND_bytes.
  std::span<const uint8_t> padding;
};

struct WrapResult {
  KeyBlockStatus status;
  std::string key_block;  // empty unless status.ok()
};

struct UnwrapResult {
  KeyBlockStatus status;
  KeyBlockHeader header;  // as read; complete once the header has passed its checks
  SecureBuffer key;       // the clear key; empty unless status.ok()
};

// The length of the key field before padding when the key length is
// obfuscated (0: the algorithm has no longest key).
std::size_t ObfuscatedKeyLength(char algorithm) noexcept;

// KeyLengthFits answers whether a key of |size| bytes belongs to
// |algorithm|: 16 or 24 for Triple-DES (T), 8 for DES (D), 16, 24 or 32 for
// AES (A), 1 byte or more for the others.
bool KeyLengthFits(char algorithm, std::size_t size) noexcept;

// The algorithm of the KBPK of |version|: T for A, B and C, A for D.
char KbpkAlgorithm(char version) noexcept;

// WrapKeyBlock wraps |key| under |kbpk| with |header| (its version chooses
// the binding): it checks the header (CheckKeyBlockHeader), the KBPK and the
// key length, checks any KC and KP block against the key and the KBPK,
// appends a padding block PB when the optional blocks do not end on a
// cipher block boundary, computes the length field, and builds the payload
// (the key length in bits in two bytes, the key, padding) that it encrypts
// and MACs. The block text is upper-case hexadecimal after the header.
WrapResult WrapKeyBlock(std::span<const uint8_t> kbpk, const KeyBlockHeader& header,
                        std::span<const uint8_t> key, const WrapOptions& options = {});

// UnwrapKeyBlock checks |key_block| in full and returns its key: the header
// (ParseKeyBlockHeader), the KBPK against the version, the lengths and the
// hexadecimal of the encrypted field and the MAC, the MAC itself (constant
// time, before any decrypted byte is read), the decrypted key length, and
// the KC and KP blocks when present. A key block of either padding, length
// obfuscated or not, is accepted.
UnwrapResult UnwrapKeyBlock(std::span<const uint8_t> kbpk, std::string_view key_block);

// RewrapKeyBlock unwraps |key_block| under |kbpk| and wraps its key under
// |new_kbpk|, as version |new_version| (0 keeps the version), with the same
// header: a padding block is made anew for the new cipher block and a KP
// block is recomputed for the new KBPK by the same KCV algorithm and length
// (at most the new cipher block). Refusals of the unwrap come back as they
// are, with their positions in |key_block|.
WrapResult RewrapKeyBlock(std::span<const uint8_t> kbpk, std::string_view key_block,
                          std::span<const uint8_t> new_kbpk, char new_version = 0,
                          const WrapOptions& options = {});

// MakeCheckValueBlock writes to |block| the optional block |id| (KC for the
// wrapped key, KP for the KBPK) carrying the check value of |key| under
// |algorithm| by |method|, of the usual length (3 bytes legacy, 5 CMAC).
// kBadOptionalBlocks for another identifier, kBadKeyLength when the check
// value cannot be computed for that algorithm and key.
KeyBlockStatus MakeCheckValueBlock(std::string_view id, char algorithm,
                                   std::span<const uint8_t> key, KcvMethod method,
                                   OptionalBlock& block);

}  // namespace decryptdll
