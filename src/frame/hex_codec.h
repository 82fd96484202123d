// The library's hexadecimal text converters. They differ on purpose in what
// they accept (case, bad characters, odd lengths, separators); each export
// family uses the one its callers have always relied on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace decryptdll {

// HexPairToByte is the lenient pair decoder: '0'-'9' give 0-9, 'A'-'Z' give
// 10-35, every other character c gives c - 87 (right for 'a'-'f'), all modulo
// 256; the byte is (16 * high + low) mod 256. It never fails.
uint8_t HexPairToByte(char high, char low) noexcept;

// LenientHexToBytes decodes the pairs of |text| with HexPairToByte into
// |out|, as many as both hold (an odd last character is not read), and
// returns the number of bytes written. The one lenient text decoder of the
// library.
std::size_t LenientHexToBytes(std::string_view text, std::span<uint8_t> out) noexcept;

namespace hex_detail {
// The strict digit values of every character code: 0-15, or -1.
constexpr std::array<int8_t, 256> MakeDigitValues() {
  std::array<int8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    values[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                       : int8_t{-1};
  }
  return values;
}
inline constexpr std::array<int8_t, 256> kDigitValues = MakeDigitValues();
}  // namespace hex_detail

// HexDigitValue gives 0-15 for '0'-'9', 'a'-'f', 'A'-'F', and -1 otherwise.
// Inline: the validity checks of whole texts run it on every character.
inline int HexDigitValue(char c) noexcept {
  return hex_detail::kDigitValues[static_cast<uint8_t>(c)];
}

// HexToBytes is the strict bounded decoder. A one-character text decodes to
// one byte when it is a digit. Otherwise pairs are decoded in order; a bad
// digit, or a pair beyond |max_bytes|, gives -1 with the earlier bytes left
// written. An odd last character is ignored. Returns the byte count.
int HexToBytes(std::string_view text, uint8_t* out, int max_bytes) noexcept;

// HexDigitToNibble stores the value of a hex digit and answers true, or
// stores 0 and answers false.
bool HexDigitToNibble(char c, uint8_t& value) noexcept;

// Result codes of ParseHexText.
inline constexpr int kParseHexEmpty = 0;  // empty text or null output
inline constexpr int kParseHexOk = 1;
inline constexpr int kParseHexOddLength = 2;
inline constexpr int kParseHexBadDigit = 3;

// ParseHexText removes spaces, colons and hyphens and decodes the rest in
// pairs into |out| (at least half the text long). |out_length| holds the
// bytes written (0 for an odd digit count).
int ParseHexText(std::string_view text, uint8_t* out, uint32_t& out_length) noexcept;

// BytesToHex writes exactly 2 * |count| upper-case digits, no terminator.
void BytesToHex(const uint8_t* in, char* out, uint32_t count) noexcept;

// DecodeHexPairs reads each pair of |text_length| characters as the C
// library's strtol would in base 16 and keeps the low eight bits ('zz' gives
// 0x00, '1z' gives 0x01).
void DecodeHexPairs(const char* text, uint8_t* out, int32_t text_length) noexcept;

// KcvToHex formats the three bytes of a key check value as six upper-case
// digits.
std::string KcvToHex(const uint8_t kcv[3]);

}  // namespace decryptdll
