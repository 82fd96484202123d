// The primary account number as the PIN blocks use it: the ISO/IEC 7812-1
// check digit and the ISO 9564-1 format 4 and format 0 PAN fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pinblock/pin_block.h"

namespace decryptdll {
namespace {

bool IsDecimal(char c) noexcept { return c >= '0' && c <= '9'; }

// Packs decimal |digits|, two per byte, high nibble first, into |field| from
// nibble |position| on; digits beyond the field are dropped.
template <std::size_t N>
void PutDigits(std::array<uint8_t, N>& field, std::size_t position,
               std::string_view digits) noexcept {
  for (char c : digits) {
    if (position >= 2 * N) return;
    const auto value = static_cast<uint8_t>(c - '0');
    field[position / 2] |= (position % 2 == 0) ? static_cast<uint8_t>(value << 4) : value;
    ++position;
  }
}

}  // namespace

bool IsAcceptablePan(std::string_view pan) noexcept {
  if (pan.size() > kMaxPanDigits) return false;
  for (char c : pan) {
    if (!IsDecimal(c)) return false;
  }
  return true;
}

bool LuhnCheckPasses(std::string_view pan) noexcept {
  unsigned total = 0;
  bool doubled = false;
  for (auto it = pan.rbegin(); it != pan.rend(); ++it) {
    unsigned value = static_cast<unsigned>(*it - '0');
    if (doubled) {
      value *= 2;
      if (value >= 10) value -= 9;
    }
    total += value;
    doubled = !doubled;
  }
  return total % 10 == 0;
}

std::string_view WithoutCheckDigit(std::string_view pan) noexcept {
  if (!pan.empty() && LuhnCheckPasses(pan)) pan.remove_suffix(1);
  return pan;
}

std::array<uint8_t, 16> Format4PanField(std::string_view pan) noexcept {
  // ISO 9564-1 format 4: nibble 0 is the PAN length indicator M (PAN length
  // minus 12, 0 for shorter PANs), then the PAN (at least 12 digits, padded
  // on the left with zeros), then zero fill to 32 nibbles.
  std::array<uint8_t, 16> field{};
  if (pan.size() >= 12) {
    field[0] = static_cast<uint8_t>((pan.size() - 12) << 4);
    PutDigits(field, 1, pan);
  } else {
    PutDigits(field, 1 + (12 - pan.size()), pan);
  }
  return field;
}

std::array<uint8_t, 8> Format0PanField(std::string_view pan) noexcept {
  // ISO 9564-1 format 0: four zero nibbles, then the rightmost 12 PAN digits
  // excluding the check digit (the caller removes it), zero-padded on the left.
  std::array<uint8_t, 8> field{};
  if (pan.size() > 12) pan.remove_prefix(pan.size() - 12);
  PutDigits(field, 4 + (12 - pan.size()), pan);
  return field;
}

}  // namespace decryptdll
