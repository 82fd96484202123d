// Upper-case hexadecimal of the key block's encrypted field and MAC.
#include "keyblock/key_block_hex.h"

#include "frame/hex_codec.h"

namespace decryptdll {
namespace {

// The digit value of 0-9 and A-F, -1 for anything else (lower case too).
int UpperDigit(char c) noexcept { return c >= 'a' && c <= 'f' ? -1 : HexDigitValue(c); }

}  // namespace

std::size_t DecodeUpperHex(std::string_view text, std::span<uint8_t> out) noexcept {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = UpperDigit(text[2 * i]);
    const int low = UpperDigit(text[2 * i + 1]);
    if (high < 0) return 2 * i;
    if (low < 0) return 2 * i + 1;
    out[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return std::string_view::npos;
}

void AppendUpperHex(std::span<const uint8_t> bytes, std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + 2 * bytes.size());
  BytesToHex(bytes.data(), out.data() + at, static_cast<uint32_t>(bytes.size()));
}

}  // namespace decryptdll
