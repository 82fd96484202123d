#include "support/test_util.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace decryptdll::test {

std::string Hex(const uint8_t* data, std::size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 0x0F]);
  }
  return text;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  if (from + count > bytes.size()) {
    ADD_FAILURE() << "slice of " << bytes.size() << " bytes needs " << from + count;
    return Bytes(count, 0);
  }
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

Bytes FromHex(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  if (digits.size() % 2 != 0) {
    ADD_FAILURE() << "odd hex text: " << text;
    return out;
  }
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = nibble(digits[i]);
    const int low = nibble(digits[i + 1]);
    if (high < 0 || low < 0) {
      ADD_FAILURE() << "bad hex text: " << text;
      return {};
    }
    out.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return out;
}

Bytes RandomBytes(std::size_t length) {
  Bytes out(length);
  if (length != 0 && RAND_bytes(out.data(), static_cast<int>(length)) != 1) {
    throw std::runtime_error("RAND_bytes failed");
  }
  return out;
}

}  // namespace decryptdll::test
