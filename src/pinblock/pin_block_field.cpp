// The deciphered PIN field: its hex text and the PIN digits in it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/hex_codec.h"
#include "frame/secure_bytes.h"
#include "pinblock/pin_block.h"

namespace decryptdll {

void PinFromField(std::span<const uint8_t> field, ClearPin& pin) noexcept {
  // The field's text ("%02X" per byte) is at most 32 digits; it holds the
  // clear PIN, so it is wiped before returning.
  std::array<char, 32> text{};
  const std::size_t digits = std::min(2 * field.size(), text.size());
  BytesToHex(field.data(), text.data(), static_cast<uint32_t>(digits / 2));

  // Control nibble, length nibble, then the PIN digits. A length beyond the
  // end of the text (15 in an 8-byte format 0 field) gives what is there.
  const std::size_t length = field.empty() ? 0 : (field[0] & 0x0F);
  const std::size_t available = digits > 2 ? digits - 2 : 0;
  const std::size_t taken = std::min(length, available);
  std::copy_n(text.data() + 2, taken, pin.chars.data());
  pin.chars[taken] = '\0';
  pin.length = static_cast<uint32_t>(taken);
  Cleanse(text.data(), text.size());
}

void FieldToText(std::span<const uint8_t, 16> field, PinFieldText& text) noexcept {
  BytesToHex(field.data(), text.chars.data(), 16);
  text.chars[32] = '\0';
  text.length = 32;
}

}  // namespace decryptdll
