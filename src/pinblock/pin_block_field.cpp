// The deciphered PIN field: its ISO 9564-1 validity, its hex text and the
// PIN digits in it.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/bytes.h"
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
// Every nibble from position 2 on of the first eight bytes of a field (the
// PIN and fill nibbles), as bits of the big-endian 64-bit word of those bytes.
constexpr uint64_t kBodyNibbles = 0x00FFFFFFFFFFFFFFull;
// Bit 3 and bit 0 of every nibble of the word.
constexpr uint64_t kNibbleHighBits = 0x8888888888888888ull;
constexpr uint64_t kNibbleLowBits = 0x1111111111111111ull;

// All ones when |a| < |b|, else zero; |a| and |b| below 2^31.
constexpr unsigned LessMask(unsigned a, unsigned b) noexcept { return 0u - ((a - b) >> 31); }

// The first eight bytes of a field as one big-endian word, nibble 0 at the
// top: one load, not eight dependent shifts.
uint64_t FirstEightBytes(const uint8_t* field) noexcept { return LoadBigEndian64(field); }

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
  // The 16 nibbles of the first eight bytes are checked together in one
  // 64-bit word, nibble 0 at the top, whatever they hold: nothing branches
  // on them.
  const uint64_t word = FirstEightBytes(field.data());
  const unsigned length = static_cast<unsigned>(word >> 56) & 0x0Fu;
  unsigned bad = static_cast<unsigned>(word >> 60) ^ control;
  bad |= LessMask(length, kShortestPin) | LessMask(kLongestPin, length);
  // The fill nibbles are those from position 2 + length on; the PIN digits
  // are the body nibbles before them.
  const uint64_t fill_nibbles = kBodyNibbles >> (4 * length);
  const uint64_t pin_nibbles = kBodyNibbles & ~fill_nibbles;
  // Bit 3 of a nibble above 9: bit 3 with bit 2 or bit 1.
  const uint64_t not_digit = word & ((word << 1) | (word << 2)) & kNibbleHighBits;
  // Bit 0 of a nibble other than the fill digit.
  const uint64_t differ = word ^ (kNibbleLowBits * fill);
  const uint64_t not_fill =
      (differ | (differ >> 1) | (differ >> 2) | (differ >> 3)) & kNibbleLowBits;
  const uint64_t faults = (not_digit & pin_nibbles) | (not_fill & fill_nibbles);
  bad |= static_cast<unsigned>(faults >> 32) | static_cast<unsigned>(faults);
  return bad == 0;
}

bool PinFromField(std::span<const uint8_t> field, ClearPin& pin) noexcept {
  if (!IsValidPinField(field)) return false;
  // Control nibble, length nibble, then the PIN digits: a valid field has 4
  // to 12 of them, each a nibble 0-9, so a digit's character is '0' plus its
  // nibble (the field's "%02X" text at that place). The characters are
  // written straight into |pin|, which wipes itself, and those past the PIN
  // cleared: no other copy of the digits is made, and nothing is indexed by
  // them.
  const std::size_t length = field[0] & 0x0F;
  pin.length = static_cast<uint32_t>(length);
  static_assert(std::tuple_size_v<decltype(pin.chars)> == 16);
#if defined(__SSE2__)
  // All sixteen characters in one register and one store: nibbles 2-15 of
  // the first eight bytes spread into bytes, '0' added, and the places from
  // |length| on cleared. The caller's copy of the text then reads back from
  // that one store.
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(field.data()));
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibbles);
  const __m128i low = _mm_and_si128(bytes, low_nibbles);
  const __m128i body = _mm_srli_si128(_mm_unpacklo_epi8(high, low), 2);
  const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i in_pin = _mm_cmplt_epi8(places, _mm_set1_epi8(static_cast<char>(length)));
  const __m128i chars = _mm_and_si128(_mm_add_epi8(body, _mm_set1_epi8('0')), in_pin);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pin.chars.data()), chars);
#else
  for (std::size_t k = 0; k < kLongestPin; ++k) {
    const unsigned nibble = (field[1 + k / 2] >> (k % 2 == 0 ? 4 : 0)) & 0x0Fu;
    pin.chars[k] = static_cast<char>('0' + nibble);
  }
  std::fill(pin.chars.begin() + static_cast<std::ptrdiff_t>(length), pin.chars.end(), '\0');
#endif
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
