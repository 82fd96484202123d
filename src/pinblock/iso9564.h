// ISO 9564-1:2017 PIN blocks of formats 0 to 4 for the library's C++
// callers: the plain-text blocks built and checked in full, enciphered and
// deciphered under a static key handle (however the caller obtained the key),
// and translated from one key and format into another, the clear PIN held
// only in wiped buffers throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ciphers/ciphers.h"
#include "frame/secure_bytes.h"
#include "pinblock/pin_block.h"

namespace decryptdll {

// The ISO 9564-1 PIN block formats: 0 (PAN-bound, F fill), 1 (random or
// transaction-unique fill, no PAN), 2 (F fill, no PAN; for an ICC), 3
// (PAN-bound, random fill A-F) are 8-byte Triple-DES blocks; 4 (PAN-bound,
// AES) is a 16-byte block enciphered twice around the PAN field.
enum class PinBlockFormat : uint8_t { k0 = 0, k1 = 1, k2 = 2, k3 = 3, k4 = 4 };

// The outcome of a PIN-block operation. Every refusal leaves the caller's
// outputs holding no PIN (see each function).
enum class PinBlockStatus {
  kDone,
  // |format| is none of the five formats.
  kUnknownFormat,
  // A block, plain block or fill whose length the format does not take.
  kBadLength,
  // The output buffer is shorter than the format's block; |written| then
  // holds the length needed.
  kBufferTooSmall,
  // The PIN is not 4 to 12 decimal digits.
  kBadPin,
  // A PAN-bound format's PAN is not 1 to 19 decimal digits ending in a
  // check digit that satisfies the ISO/IEC 7812-1 rule.
  kBadPan,
  // Caller-given format 3 fill with a fill nibble outside A-F.
  kBadFill,
  // An AES key for formats 0-3 or a Triple-DES key for format 4.
  kWrongKeyType,
  // A key handle that is not keyed, or a single-DES one (8 bytes).
  kKeyNotUsable,
  // The field is not a well-formed field of the format (control nibble,
  // length 4-12, digits 0-9, fill rule): after a decipherment, the block was
  // most likely enciphered under another key, with another PAN or in another
  // format. One reason for every kind of fault, so that a caller learns no
  // more about a field that fails than that it failed.
  kMalformedField,
  // A translation ISO 9564-1 does not allow (MayTranslate).
  kTranslationRefused,
  // OpenSSL's generator gave no random fill.
  kRandomFailed,
};

// The block length of |format| (8, or 16 for format 4); 0 for a value that
// is no format.
constexpr std::size_t PinBlockSize(PinBlockFormat format) noexcept {
  switch (format) {
    case PinBlockFormat::k0:
    case PinBlockFormat::k1:
    case PinBlockFormat::k2:
    case PinBlockFormat::k3:
      return 8;
    case PinBlockFormat::k4:
      return 16;
  }
  return 0;
}

// True for the formats whose block binds the PAN (0, 3 and 4).
constexpr bool IsPanBound(PinBlockFormat format) noexcept {
  return format == PinBlockFormat::k0 || format == PinBlockFormat::k3 ||
         format == PinBlockFormat::k4;
}

// A plain-text PIN block, the value that is enciphered: for formats 0-3 the
// 8-byte PIN field (exclusive-ored with the PAN field in formats 0 and 3),
// for format 4 the 16-byte PIN field. Wiped when it goes out of scope.
struct PlainPinBlock {
  SecureBytes<16> bytes;
  std::size_t size = 0;
  std::span<const uint8_t> span() const noexcept { return {bytes.data(), size}; }
};

// The caller-chosen random fill, when one is given (tests; a caller with a
// transaction-unique source for format 1): 8 bytes, of which each format
// takes what it needs. Formats 1 and 3 take nibble i of the fill for each
// fill nibble i of the field (from 2 + PIN length to 15), format 3 requiring
// A-F there; format 4 takes all 8 as the field's random half (bytes 8-15);
// formats 0 and 2 have no random fill and read none. An empty span means
// fill from OpenSSL's RAND_bytes.
inline constexpr std::size_t kPinFillSize = 8;

// The key a PIN block is enciphered under: a Triple-DES handle (two or three
// keys) for formats 0-3, an AES handle (128, 192 or 256 bits) for format 4.
// A view of a handle the caller owns and keyed, for the length of one call.
class PinBlockKey {
 public:
  // Implicit, so that a call takes the handle itself; never a temporary.
  PinBlockKey(const TdesKey& key) noexcept : tdes_(&key) {}
  PinBlockKey(const AesKey& key) noexcept : aes_(&key) {}
  PinBlockKey(const TdesKey&&) = delete;
  PinBlockKey(const AesKey&&) = delete;

  const TdesKey* tdes() const noexcept { return tdes_; }  // null for an AES key
  const AesKey* aes() const noexcept { return aes_; }     // null for a Triple-DES key

 private:
  const TdesKey* tdes_ = nullptr;
  const AesKey* aes_ = nullptr;
};

// ---- Plain-text blocks (iso9564_field.cpp) -----------------------------------

// IsPanWithCheckDigit answers whether |pan| is a PAN as printed on a card:
// 1 to 19 decimal digits, the last a check digit that satisfies the
// ISO/IEC 7812-1 rule. The PAN-bound formats refuse any other; unlike the
// legacy exports (WithoutCheckDigit) these calls never guess whether the
// check digit is there.
bool IsPanWithCheckDigit(std::string_view pan) noexcept;

// WipeClearPin wipes |pin| and sets its length to 0, which is what every
// refusal leaves in a PIN output.
inline void WipeClearPin(ClearPin& pin) noexcept {
  Cleanse(pin.chars.data(), pin.chars.size());
  pin.length = 0;
}

// EncodePinBlock builds the plain-text block of |pin| (4 to 12 digits) in
// |format|. |pan| is the PAN as printed on the card, check digit included:
// formats 0 and 3 take its 12 rightmost digits excluding the check digit;
// format 4 takes the whole PAN, checked here as in every call of a PAN-bound
// format, though its PAN field enters only the encipherment; formats 1 and 2
// do not read it. The fill is |fill| when given (see kPinFillSize),
// otherwise from RAND_bytes. On refusal |plain| is wiped and its size 0.
PinBlockStatus EncodePinBlock(PinBlockFormat format, std::string_view pin, std::string_view pan,
                              PlainPinBlock& plain, std::span<const uint8_t> fill = {}) noexcept;

// DecodePinBlock checks a plain-text block of |format| in full (formats 0
// and 3 after the exclusive-or with the PAN field of |pan|, which is read as
// by EncodePinBlock) and reads the PIN from it: control nibble, PIN length
// 4-12, PIN digits 0-9 and the fill rule (F in formats 0 and 2, A-F in
// format 3, any in format 1, A in format 4; the random half of format 4 is
// not examined). The field is examined without branching on its nibbles. On
// refusal |pin| is wiped and its length 0.
PinBlockStatus DecodePinBlock(PinBlockFormat format, std::span<const uint8_t> plain,
                              std::string_view pan, ClearPin& pin) noexcept;

// ---- Encipherment under a static key (iso9564_cipher.cpp) --------------------

// CheckPinBlockKey answers kDone when |key| can encipher blocks of |format|:
// a keyed two- or three-key Triple-DES handle for formats 0-3, a keyed AES
// handle for format 4.
PinBlockStatus CheckPinBlockKey(PinBlockKey key, PinBlockFormat format) noexcept;

// EncipherPinBlock builds the block of |pin| and |pan| in |format| as
// EncodePinBlock does and enciphers it under |key|: one Triple-DES ECB block
// for formats 0-3; for format 4 E(K, E(K, PIN field) xor PAN field) with the
// format 4 PAN field of the whole PAN. Writes PinBlockSize(format) bytes to
// |block| and that count to |written|. The plain block stays in wiped
// memory; on refusal |block| is not written and |written| is 0 (or, for
// kBufferTooSmall, the length needed).
PinBlockStatus EncipherPinBlock(PinBlockKey key, PinBlockFormat format, std::string_view pin,
                                std::string_view pan, std::span<uint8_t> block,
                                std::size_t& written, std::span<const uint8_t> fill = {}) noexcept;

// DecipherPinBlock deciphers |block| (PinBlockSize(format) bytes) under
// |key|, the PAN field of |pan| exclusive-ored in as the format requires,
// and reads the PIN after checking the field in full as DecodePinBlock does.
// A block enciphered under another key gives kMalformedField rather than a
// PIN made from noise, but for a chance of about one in 17 million in
// formats 0, 2 and 4, one in 200 000 in format 3 (fill A-F) and one in 640 in
// format 1 (whose fill may hold anything). On refusal |pin| is wiped and its
// length 0.
PinBlockStatus DecipherPinBlock(PinBlockKey key, PinBlockFormat format,
                                std::span<const uint8_t> block, std::string_view pan,
                                ClearPin& pin) noexcept;

// ---- Translation (iso9564_translate.cpp) --------------------------------------

// MayTranslate answers whether a block of |from| may be translated into
// |to|. Into format 1 only from format 1: ISO 9564-1 does not allow a
// PAN-bound block (formats 0, 3, 4) to be translated into format 1, and a
// format 2 block may itself have come from a PAN-bound one. Every other pair
// is allowed, the same format under another key included.
bool MayTranslate(PinBlockFormat from, PinBlockFormat to) noexcept;

// TranslatePinBlock deciphers |block| of |from_format| under |from_key| and
// enciphers the same PIN in |to_format| under |to_key| (fill as for
// EncipherPinBlock), the clear PIN held only in a wiped buffer inside the
// library. |pan| serves both sides (read by the PAN-bound ones). All but a
// format 3 fill (whose nibbles in use follow from the PIN length) is checked
// before the decipherment; a block that does not decipher to a well-formed
// field gives kMalformedField. Writes PinBlockSize(to_format)
// bytes to |out| and that count to |written|; on refusal |out| is not
// written and |written| is 0 (or, for kBufferTooSmall, the length needed).
PinBlockStatus TranslatePinBlock(PinBlockKey from_key, PinBlockFormat from_format,
                                 PinBlockKey to_key, PinBlockFormat to_format, std::string_view pan,
                                 std::span<const uint8_t> block, std::span<uint8_t> out,
                                 std::size_t& written, std::span<const uint8_t> fill = {}) noexcept;

}  // namespace decryptdll
