#include "frame/hex_codec.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decryptdll {
namespace {

// The lenient digit value of HexPairToByte, modulo 256.
uint8_t LenientDigitValue(char c) noexcept {
  const auto code = static_cast<uint8_t>(c);
  if (code >= '0' && code <= '9') return static_cast<uint8_t>(code - '0');
  if (code >= 'A' && code <= 'Z') return static_cast<uint8_t>(code - 'A' + 10);
  return static_cast<uint8_t>(code - 'a' + 10);
}

constexpr char kUpperDigits[] = "0123456789ABCDEF";

bool IsSeparator(char c) noexcept { return c == ' ' || c == ':' || c == '-'; }

// The strict pairs of HexToBytes, one at a time; false at a bad digit, with
// the pairs before it written.
bool DecodePairs(const char* text, uint8_t* out, std::size_t pairs) noexcept {
  for (std::size_t i = 0; i < pairs; ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    if ((high | low) < 0) return false;
    out[i] = static_cast<uint8_t>(16 * high + low);
  }
  return true;
}

#if defined(__SSE2__)
// Sixteen digits into eight byte values, each in the low byte of a 16-bit
// lane, with compares instead of a table, so a key text is decoded without
// lookups indexed by its characters. False when any of them is not a hex
// digit.
bool DecodeDigitPairs(const char* text, __m128i& pairs) noexcept {
  const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  // Unsigned ranges: c - '0' <= 9 for a decimal digit, (c | 0x20) - 'a' <= 5
  // for a letter of either case.
  const __m128i decimal = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_decimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, _mm_set1_epi8(9)), decimal);
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  if (_mm_movemask_epi8(_mm_or_si128(is_decimal, is_letter)) != 0xFFFF) return false;
  const __m128i values =
      _mm_or_si128(_mm_and_si128(is_decimal, decimal),
                   _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  // Each 16-bit lane holds a pair, the high digit in its low byte.
  pairs = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(values, 4), _mm_srli_epi16(values, 8)),
                        _mm_set1_epi16(0x00FF));
  return true;
}

// Sixteen digits into eight bytes; nothing is written when any of them is
// not a hex digit.
bool DecodeSixteenDigits(const char* text, uint8_t* out) noexcept {
  __m128i pairs;
  if (!DecodeDigitPairs(text, pairs)) return false;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
  return true;
}

// Thirty-two digits into sixteen bytes written by one store, so that the
// 16-byte load of a key or block decoded this way is served from that store
// rather than waiting for two to reach the cache. Nothing is written when any
// digit is bad.
bool DecodeThirtyTwoDigits(const char* text, uint8_t* out) noexcept {
  __m128i first;
  __m128i second;
  if (!DecodeDigitPairs(text, first) || !DecodeDigitPairs(text + 16, second)) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
  return true;
}

// A whole text of 8 to 16 pairs (a KSN, a key, a block) into |pairs| bytes
// in one step: the first sixteen digits and the last sixteen, which overlap
// when there are fewer than 32. The last eight bytes are stored before the
// first eight, so that loads of the first eight, or of any bytes within them,
// are served from one store. Nothing is written when any digit is bad.
bool DecodeWholePairs(const char* text, uint8_t* out, std::size_t pairs) noexcept {
  if (pairs == 16) return DecodeThirtyTwoDigits(text, out);
  if (pairs == 8) return DecodeSixteenDigits(text, out);
  __m128i first;
  __m128i last;
  if (!DecodeDigitPairs(text, first) || !DecodeDigitPairs(text + 2 * pairs - 16, last)) {
    return false;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + pairs - 8), _mm_packus_epi16(last, last));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, first));
  return true;
}
#endif

}  // namespace

uint8_t HexPairToByte(char high, char low) noexcept {
  return static_cast<uint8_t>(16u * LenientDigitValue(high) + LenientDigitValue(low));
}

int HexToBytes(std::string_view text, uint8_t* out, int max_bytes) noexcept {
  if (text.size() == 1) {
    const int value = HexDigitValue(text[0]);
    if (value < 0 || max_bytes < 1) return -1;
    out[0] = static_cast<uint8_t>(value);
    return 1;
  }
  const std::size_t pairs = text.size() / 2;
  const std::size_t room = static_cast<std::size_t>(max_bytes < 0 ? 0 : max_bytes);
  // The pairs that fit are decoded; one more pair is a fault.
  const std::size_t fitting = pairs < room ? pairs : room;
  std::size_t done = 0;
#if defined(__SSE2__)
  // A whole KSN, key or block text that fits: one step, no group loops.
  if (fitting == pairs && pairs >= 8 && pairs <= 16 && DecodeWholePairs(text.data(), out, pairs)) {
    return static_cast<int>(pairs);
  }
  // Sixteen pairs at a time, then eight; a group with a bad digit is left to
  // the smaller groups and the pair loop, which write the pairs before the
  // bad one.
  while (fitting - done >= 16 && DecodeThirtyTwoDigits(text.data() + 2 * done, out + done)) {
    done += 16;
  }
  while (fitting - done >= 8 && DecodeSixteenDigits(text.data() + 2 * done, out + done)) done += 8;
  // When every group so far was good, a last group of fewer than eight
  // pairs is decoded with the group ending there, which writes some bytes
  // again with the same values.
  if (done >= 8 && done < fitting && fitting - done < 8 &&
      DecodeSixteenDigits(text.data() + 2 * (fitting - 8), out + fitting - 8)) {
    done = fitting;
  }
#endif
  if (!DecodePairs(text.data() + 2 * done, out + done, fitting - done)) return -1;
  if (pairs > room) return -1;
  return static_cast<int>(pairs);
}

bool HexDigitToNibble(char c, uint8_t& value) noexcept {
  const int digit = HexDigitValue(c);
  value = digit < 0 ? 0 : static_cast<uint8_t>(digit);
  return digit >= 0;
}

int ParseHexText(std::string_view text, uint8_t* out, uint32_t& out_length) noexcept {
  if (text.empty()) {
    out_length = 0;
    return kParseHexEmpty;
  }
  if (out == nullptr) return kParseHexEmpty;

  std::size_t digits = 0;
  for (char c : text) {
    if (!IsSeparator(c)) ++digits;
  }
  out_length = 0;
  if (digits % 2 != 0) return kParseHexOddLength;

  if (digits == text.size()) {
    // No separators: the pairs lie side by side.
    for (std::size_t pair = 0; pair < digits / 2; ++pair) {
      const int high = HexDigitValue(text[2 * pair]);
      const int low = HexDigitValue(text[2 * pair + 1]);
      if ((high | low) < 0) return kParseHexBadDigit;
      out[out_length++] = static_cast<uint8_t>((high << 4) | low);
    }
    return kParseHexOk;
  }
  std::size_t position = 0;
  auto next_digit = [&]() {
    while (IsSeparator(text[position])) ++position;
    return text[position++];
  };
  for (std::size_t pair = 0; pair < digits / 2; ++pair) {
    uint8_t high = 0;
    uint8_t low = 0;
    const bool high_ok = HexDigitToNibble(next_digit(), high);
    const bool low_ok = HexDigitToNibble(next_digit(), low);
    if (!high_ok || !low_ok) return kParseHexBadDigit;
    out[out_length++] = static_cast<uint8_t>((high << 4) | low);
  }
  return kParseHexOk;
}

void BytesToHex(const uint8_t* in, char* out, uint32_t count) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    out[2 * i] = kUpperDigits[in[i] >> 4];
    out[2 * i + 1] = kUpperDigits[in[i] & 0x0F];
  }
}

void DecodeHexPairs(const char* text, uint8_t* out, int32_t text_length) noexcept {
  for (int32_t i = 0; i < text_length / 2; ++i) {
    const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
    out[i] = static_cast<uint8_t>(std::strtol(pair, nullptr, 16) & 0xFF);
  }
}

std::string KcvToHex(const uint8_t kcv[3]) {
  std::string text(6, '0');
  BytesToHex(kcv, text.data(), 3);
  return text;
}

std::size_t LenientHexToBytes(std::string_view text, std::span<uint8_t> out) noexcept {
  const std::size_t count = std::min(text.size() / 2, out.size());
  for (std::size_t i = 0; i < count; ++i) out[i] = HexPairToByte(text[2 * i], text[2 * i + 1]);
  return count;
}

}  // namespace decryptdll
