#include "frame/hex_codec.h"

#include <algorithm>
#include <cstdlib>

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
  for (std::size_t i = 0; i < fitting; ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    if ((high | low) < 0) return -1;
    out[i] = static_cast<uint8_t>(16 * high + low);
  }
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
