#include "frame/base64.h"

#include <array>

namespace decryptdll {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 128> MakeDecodingTable() {
  std::array<int8_t, 128> table{};
  table.fill(kInvalid);
  for (int8_t value = 0; value < 64; ++value) {
    table[static_cast<uint8_t>(kAlphabet[value])] = value;
  }
  return table;
}

constexpr std::array<int8_t, 128> kDecodingTable = MakeDecodingTable();

// The alphabet value of |c|, or kInvalid ('=' included).
int DigitValue(char c) noexcept {
  const auto code = static_cast<uint8_t>(c);
  return code < 128 ? kDecodingTable[code] : kInvalid;
}

constexpr char kCarriageReturn = '\r';

}  // namespace

void Base64Encode(char* out, const uint8_t* in, int32_t in_length) noexcept {
  int32_t i = 0;
  for (; in_length - i >= 3; i += 3) {
    const uint8_t b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    *out++ = kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
    *out++ = kAlphabet[b2 & 0x3F];
  }
  const int32_t remaining = in_length - i;
  if (remaining == 1) {
    const uint8_t b0 = in[i];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[(b0 & 0x03) << 4];
    *out++ = '=';
    *out++ = '=';
  } else if (remaining == 2) {
    const uint8_t b0 = in[i], b1 = in[i + 1];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    *out++ = kAlphabet[(b1 & 0x0F) << 2];
    *out++ = '=';
  }
  *out = '\0';
}

int Base64Decode(uint8_t* out, const char* in, int32_t max_out) noexcept {
  if (in[0] == '+' && in[1] == ' ') in += 2;
  if (in[0] == kCarriageReturn) return 0;

  int count = 0;
  for (;;) {
    // Each character is validated before the next is read, so a NUL inside
    // the group ends decoding without reading past the terminator.
    const int d0 = DigitValue(in[0]);
    if (d0 < 0) return -1;
    const int d1 = DigitValue(in[1]);
    if (d1 < 0) return -1;
    const bool c2_pad = in[2] == '=';
    const int d2 = c2_pad ? 0 : DigitValue(in[2]);
    if (d2 < 0) return -1;
    const bool c3_pad = in[3] == '=';
    const int d3 = c3_pad ? 0 : DigitValue(in[3]);
    if (d3 < 0) return -1;

    auto put = [&](int value) {
      ++count;
      if (max_out != 0 && count > max_out) return false;
      out[count - 1] = static_cast<uint8_t>(value);
      return true;
    };
    if (!put((d0 << 2) | (d1 >> 4))) return -1;
    if (!c2_pad) {
      if (!put(((d1 << 4) & 0xF0) | (d2 >> 2))) return -1;
      if (!c3_pad && !put(((d2 << 6) & 0xC0) | d3)) return -1;
    }

    in += 4;
    if (in[0] == '\0' || in[0] == kCarriageReturn || c3_pad) return count;
  }
}

}  // namespace decryptdll
