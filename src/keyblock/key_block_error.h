// The results of the key block engine: one value per field a key block (or
// a key component) can be refused for, so that a caller can say which field
// is wrong. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace decryptdll {

enum class KeyBlockError : uint8_t {
  kOk = 0,
  // The four length digits are not decimal, disagree with the length of the
  // text, or the text is too short for its header, encrypted field and MAC.
  kBadLength,
  // The version identifier is not one ANSI X9.143 defines.
  kBadVersion,
  // A version the library does not implement (ISO 20038 version E, the
  // numeric proprietary versions).
  kUnsupportedVersion,
  kBadKeyUsage,
  kBadAlgorithm,
  kBadModeOfUse,
  kBadKeyVersion,
  kBadExportability,
  // The reserved field is not "00".
  kBadReserved,
  // The optional block count, an optional block's identifier or length, a
  // padding block that is not last, a repeated identifier, or optional
  // blocks that do not end the header on a cipher block boundary.
  kBadOptionalBlocks,
  // An optional block's content breaks the format of its identifier (KS, IK,
  // KC, KP, TS, PB) or holds a character outside printable ASCII.
  kBadOptionalBlockValue,
  // The encrypted key field is not upper-case hexadecimal.
  kBadKeyData,
  // The MAC field is not upper-case hexadecimal, or the MAC does not verify.
  kBadMac,
  // The decrypted key length field is impossible (not whole bytes, beyond
  // the payload, or not a length of the key's algorithm); on wrap, a key
  // whose length does not fit its algorithm.
  kBadKeyLength,
  // The key block protection key does not fit the version: Triple-DES of 16
  // or 24 bytes for A, B and C, AES of 16, 24 or 32 bytes for D.
  kWrongKbpk,
  // The check value of optional block KC (of the wrapped key) or KP (of the
  // KBPK) does not match, or cannot be computed for that key's algorithm.
  kKeyCheckValueMismatch,
  kKbpkCheckValueMismatch,
  // The fixed padding a caller gave to wrap is shorter than the block needs.
  kBadPadding,
  // OpenSSL's RAND_bytes failed.
  kRandomFailure,
  // Key components: fewer than two, of different lengths, or one whose
  // check value does not match.
  kTooFewComponents,
  kComponentLengthMismatch,
  kComponentCheckValueMismatch,
  // The key block would exceed 9999 characters, the largest length the
  // header can state.
  kTooLong,
};

// KeyBlockErrorName is a short lower-case phrase for |error| ("bad key
// usage"), for messages; never null.
const char* KeyBlockErrorName(KeyBlockError error) noexcept;

// KeyBlockStatus is a result with where it applies: for a key block, the
// character offset in the key block text of the field that was refused (for
// wrap, where that field would have stood); for key components, the index of
// the component. Zero for kOk.
struct KeyBlockStatus {
  KeyBlockError error = KeyBlockError::kOk;
  std::size_t position = 0;

  bool ok() const noexcept { return error == KeyBlockError::kOk; }
};

}  // namespace decryptdll
