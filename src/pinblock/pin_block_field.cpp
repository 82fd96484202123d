// The deciphered PIN field: its ISO 9564-1 validity, its hex text and the
// PIN digits in it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/hex_codec.h"
#include "frame/secure_bytes.h"
#include "pinblock/pin_block.h"

namespace decryptdll {
namespace {

// ISO 9564-1 control field values and fill digits of the two formats.
constexpr unsigned kFormat0Control = 0x0;
constexpr unsigned kFormat0Fill = 0xF;
constexpr unsigned kFormat4Control = 0x4;
constexpr unsigned kFormat4Fill = 0xA;
// The PIN length a field may state (ISO 9564-1: 4 to 12 digits).
constexpr unsigned kShortestPin = 4;
constexpr unsigned kLongestPin = 12;
// Nibbles of the control, length, PIN and fill part of a field: all 16 of a
// format 0 field, the first 16 (8 bytes) of a format 4 field.
constexpr std::size_t kFieldNibbles = 16;

// All ones when |a| < |b|, else zero; |a| and |b| below 2^31.
constexpr unsigned LessMask(unsigned a, unsigned b) noexcept { return 0u - ((a - b) >> 31); }

}  // namespace

bool IsValidPinField(std::span<const uint8_t> field) noexcept {
  unsigned control;
  unsigned fill;
  if (field.size() == 8) {
    control = kFormat0Control;
    fill = kFormat0Fill;
  } else if (field.size() == 16) {
    control = kFormat4Control;
    fill = kFormat4Fill;
  } else {
    return false;
  }
  // Every nibble is looked at whatever the earlier ones held; |bad| gathers
  // the faults.
  const unsigned length = field[0] & 0x0Fu;
  unsigned bad = (field[0] >> 4) ^ control;
  bad |= LessMask(length, kShortestPin) | LessMask(kLongestPin, length);
  for (std::size_t position = 2; position < kFieldNibbles; ++position) {
    const uint8_t byte = field[position / 2];
    const unsigned nibble = position % 2 == 0 ? byte >> 4 : byte & 0x0Fu;
    const unsigned is_pin = LessMask(static_cast<unsigned>(position - 2), length);
    const unsigned not_digit = LessMask(9, nibble);
    const unsigned not_fill = nibble ^ fill;
    bad |= (is_pin & not_digit) | (~is_pin & not_fill);
  }
  return bad == 0;
}

bool PinFromField(std::span<const uint8_t> field, ClearPin& pin) noexcept {
  if (!IsValidPinField(field)) return false;
  // The field's text ("%02X" per byte) is at most 32 digits; it holds the
  // clear PIN, so it is wiped before returning.
  std::array<char, 32> text{};
  const std::size_t digits = std::min(2 * field.size(), text.size());
  BytesToHex(field.data(), text.data(), static_cast<uint32_t>(digits / 2));

  // Control nibble, length nibble, then the PIN digits: a valid field has
  // 4 to 12 of them, all inside the text.
  const std::size_t length = field[0] & 0x0F;
  std::copy_n(text.data() + 2, length, pin.chars.data());
  pin.chars[length] = '\0';
  pin.length = static_cast<uint32_t>(length);
  Cleanse(text.data(), text.size());
  return true;
}

bool FieldToText(std::span<const uint8_t, 16> field, PinFieldText& text) noexcept {
  if (!IsValidPinField(field)) return false;
  BytesToHex(field.data(), text.chars.data(), 16);
  text.chars[32] = '\0';
  text.length = 32;
  return true;
}

}  // namespace decryptdll
