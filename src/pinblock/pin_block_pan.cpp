// The primary account number as the PIN blocks use it: the ISO/IEC 7812-1
// check digit and the ISO 9564-1 format 4 and format 0 PAN fields.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "pinblock/pin_block.h"

namespace decryptdll {
namespace {

// Packs decimal |digits|, two per byte, high nibble first, into |field| from
// nibble |position| on; digits beyond the field are dropped.
template <std::size_t N>
void PutDigits(std::array<uint8_t, N>& field, std::size_t position,
               std::string_view digits) noexcept {
  const std::size_t count = std::min(digits.size(), 2 * N > position ? 2 * N - position : 0);
  for (std::size_t i = 0; i < count; ++i, ++position) {
    const auto value = static_cast<unsigned>(digits[i] - '0');
    // The high nibble at even positions, the low one at odd positions.
    field[position / 2] |= static_cast<uint8_t>(value << (4 * (1 - position % 2)));
  }
}

// Eight characters at a time, as the bytes of a 64-bit word (the first in
// the lowest byte).
constexpr uint64_t EachByte(uint8_t value) noexcept { return 0x0101010101010101ull * value; }

uint64_t LoadEight(const char* text) noexcept {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, text, sizeof(word));
  } else {
    for (int i = 7; i >= 0; --i) word = (word << 8) | static_cast<uint8_t>(text[i]);
  }
  return word;
}

// True when all eight bytes are '0'-'9': high nibble 3 and low nibble
// below 10 (adding 6 carries out of no byte's low nibble).
bool EightDecimals(uint64_t word) noexcept {
  const bool high = (word & EachByte(0xF0)) == EachByte(0x30);
  const bool low = (((word & EachByte(0x0F)) + EachByte(0x06)) & EachByte(0xF0)) == 0;
  return high & low;
}

// The ISO/IEC 7812-1 annex B sums, from the right in pairs: a digit as it
// is, then the next one doubled with the digits of the product added (9 less
// from a product of 10 on).
unsigned LuhnSumOfPair(unsigned doubled, unsigned kept) noexcept {
  const unsigned twice = 2 * doubled;
  return kept + twice - 9 * static_cast<unsigned>(twice >= 10);
}

// The same over eight decimal characters, the first in the lowest byte: the
// bytes at odd offsets from the right end (the even bytes of the word) are
// the doubled ones.
unsigned LuhnSumOfEight(uint64_t word) noexcept {
  const uint64_t digits = word - EachByte('0');
  const uint64_t doubled = digits & 0x00FF00FF00FF00FFull;
  const uint64_t from_five = ((doubled + EachByte(3)) >> 3) & 0x0001000100010001ull;
  const uint64_t sum = (digits & 0xFF00FF00FF00FF00ull) + 2 * doubled - 9 * from_five;
  // At most 8 * 9 = 72: the byte sum is the top byte of the product.
  return static_cast<unsigned>((sum * EachByte(1)) >> 56);
}

}  // namespace

bool IsAcceptablePan(std::string_view pan) noexcept {
  if (pan.size() > kMaxPanDigits) return false;
  // Every character is looked at; |bad| gathers those outside '0'-'9'.
  bool bad = false;
  std::size_t i = 0;
  for (; pan.size() - i >= 8; i += 8) bad |= !EightDecimals(LoadEight(pan.data() + i));
  for (; i < pan.size(); ++i) bad |= static_cast<uint8_t>(pan[i] - '0') > 9u;
  return !bad;
}

bool LuhnCheckPasses(std::string_view pan) noexcept {
  const auto value = [&](std::size_t i) { return static_cast<unsigned>(pan[i] - '0'); };
  unsigned total = 0;
  std::size_t rest = pan.size();
  for (; rest >= 8; rest -= 8) {
    const uint64_t word = LoadEight(pan.data() + rest - 8);
    if (!EightDecimals(word)) break;
    total += LuhnSumOfEight(word);
  }
  for (; rest >= 2; rest -= 2) total += LuhnSumOfPair(value(rest - 2), value(rest - 1));
  if (rest == 1) total += value(0);
  return total % 10 == 0;
}

PanCheck CheckPan(std::string_view pan) noexcept {
  if (pan.size() > kMaxPanDigits) return {false, false};
  // Every character is looked at; |bad| gathers those outside '0'-'9', and
  // the Luhn sum is taken over the same words whatever they hold.
  bool bad = false;
  unsigned total = 0;
  std::size_t rest = pan.size();
  for (; rest >= 8; rest -= 8) {
    const uint64_t word = LoadEight(pan.data() + rest - 8);
    bad |= !EightDecimals(word);
    total += LuhnSumOfEight(word);
  }
  const auto value = [&](std::size_t i) { return static_cast<unsigned>(pan[i] - '0'); };
  for (; rest >= 2; rest -= 2) {
    bad |= value(rest - 2) > 9u;
    bad |= value(rest - 1) > 9u;
    total += LuhnSumOfPair(value(rest - 2), value(rest - 1));
  }
  if (rest == 1) {
    bad |= value(0) > 9u;
    total += value(0);
  }
  return {!bad, !bad && total % 10 == 0};
}

std::string_view WithoutCheckDigit(std::string_view pan) noexcept {
  if (!pan.empty() && LuhnCheckPasses(pan)) pan.remove_suffix(1);
  return pan;
}

std::array<uint8_t, 16> Format4PanField(std::string_view pan) noexcept {
  // ISO 9564-1 format 4: nibble 0 is the PAN length indicator M (PAN length
  // minus 12, 0 for shorter PANs), then the PAN (at least 12 digits, padded
  // on the left with zeros), then zero fill to 32 nibbles. The digits are
  // laid out one per byte first, then packed in pairs.
  std::array<uint8_t, 32> nibbles{};
  std::size_t position = 1;
  if (pan.size() >= 12) {
    nibbles[0] = static_cast<uint8_t>(pan.size() - 12);
  } else {
    position += 12 - pan.size();
  }
  const std::size_t count = std::min(pan.size(), nibbles.size() - position);
  for (std::size_t i = 0; i < count; ++i) {
    nibbles[position + i] = static_cast<uint8_t>(pan[i] - '0');
  }
  std::array<uint8_t, 16> field;
  for (std::size_t i = 0; i < 16; ++i) {
    field[i] = static_cast<uint8_t>((nibbles[2 * i] << 4) | nibbles[2 * i + 1]);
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
