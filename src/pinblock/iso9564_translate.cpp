// ISO 9564-1 PIN block translation: a block deciphered under one key and
// format and the same PIN enciphered under another, across the Triple-DES
// and AES formats, the clear PIN held only in a wiped buffer here.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pinblock/iso9564.h"
#include "pinblock/pin_block.h"

namespace decryptdll {

bool MayTranslate(PinBlockFormat from, PinBlockFormat to) noexcept {
  if (PinBlockSize(from) == 0 || PinBlockSize(to) == 0) return false;
  // ISO 9564-1 forbids translating a PAN-bound block (formats 0, 3, 4) into
  // format 1. The library refuses format 2 into format 1 as well: format 2
  // is for an ICC, and a format 2 block may have been translated from a
  // PAN-bound one, which would otherwise reach format 1 in two steps.
  return to != PinBlockFormat::k1 || from == PinBlockFormat::k1;
}

PinBlockStatus TranslatePinBlock(PinBlockKey from_key, PinBlockFormat from_format,
                                 PinBlockKey to_key, PinBlockFormat to_format, std::string_view pan,
                                 std::span<const uint8_t> block, std::span<uint8_t> out,
                                 std::size_t& written, std::span<const uint8_t> fill) noexcept {
  written = 0;
  if (PinBlockSize(from_format) == 0 || PinBlockSize(to_format) == 0) {
    return PinBlockStatus::kUnknownFormat;
  }
  if (!MayTranslate(from_format, to_format)) return PinBlockStatus::kTranslationRefused;
  // Everything the two steps check that does not need the PIN is checked
  // before the block is deciphered.
  PinBlockStatus status = CheckPinBlockKey(from_key, from_format);
  if (status == PinBlockStatus::kDone) status = CheckPinBlockKey(to_key, to_format);
  if (status != PinBlockStatus::kDone) return status;
  if (block.size() != PinBlockSize(from_format)) return PinBlockStatus::kBadLength;
  if (!fill.empty() && fill.size() != kPinFillSize) return PinBlockStatus::kBadLength;
  if (out.size() < PinBlockSize(to_format)) {
    written = PinBlockSize(to_format);
    return PinBlockStatus::kBufferTooSmall;
  }
  if ((IsPanBound(from_format) || IsPanBound(to_format)) && !IsPanWithCheckDigit(pan)) {
    return PinBlockStatus::kBadPan;
  }

  ClearPin pin;  // wiped when it goes out of scope
  status = DecipherPinBlock(from_key, from_format, block, pan, pin);
  if (status != PinBlockStatus::kDone) return status;
  return EncipherPinBlock(to_key, to_format, std::string_view(pin.chars.data(), pin.length), pan,
                          out, written, fill);
}

}  // namespace decryptdll
