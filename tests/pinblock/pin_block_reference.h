// An independent reference for the PIN-block tests: the library's AES DUKPT
// PIN keys and ISO 9564-1 PIN blocks, written literally on the shared OpenSSL
// reference (support/openssl_reference.h) and sharing no code with the
// library. Its own known answers are checked in pin_block_reference_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/test_util.h"

namespace decryptdll::test::pinref {

// The PIN key the library derives for an AES DUKPT KSN: initial-key method 1
// starts from the Triple-DES IPEK, any other from the AES initial key.
Bytes LibraryAesPinKey(int method, const Bytes& bdk, const Bytes& ksn);

// ISO 9564-1 format 4 encipherment: E(K, E(K, PIN field) xor PAN field).
Bytes EncipherFormat4(const Bytes& key, const Bytes& pin_field, const Bytes& pan_field);

// Format 4 plain-text PAN field, built as text ("%d%s" length indicator and
// PAN, "0" fill to 32 digits; short PANs right-justified in 12 digits).
std::string Format4PanFieldText(const std::string& pan);
// Format 0 PAN field: "0000" and the rightmost 12 digits, left zero fill.
std::string Format0PanFieldText(const std::string& pan);

// Plain PIN fields as text: format 4 "4", the length digit, the PIN, "A"
// fill to 16 digits, then |random_half| (16 hex digits); format 0 "0", the
// length digit, the PIN, "F" fill to 16 digits.
std::string Format4PinFieldText(const std::string& pin, const std::string& random_half);
std::string Format0PinFieldText(const std::string& pin);

// The value a PIN-block export's length output holds until it is written.
inline constexpr uint32_t kUntouchedLength = 0xDEADBEEF;

// The text output of a PIN-block export (|N| bytes, pre-filled with '#'),
// its length output and its result.
template <std::size_t N>
struct TextOutput {
  int32_t result = -1;
  std::array<char, N> text;
  uint32_t length = kUntouchedLength;

  TextOutput() { text.fill('#'); }
  std::string Text() const { return std::string(text.data(), strnlen(text.data(), text.size())); }
  // The text, its NUL, and nothing written beyond them.
  void Expect(const std::string& expected) const {
    EXPECT_EQ(result, 1);
    ASSERT_LT(expected.size(), text.size());
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(std::string(text.data(), expected.size()), expected);
    EXPECT_EQ(text[expected.size()], '\0');
    for (std::size_t i = expected.size() + 1; i < text.size(); ++i) EXPECT_EQ(text[i], '#');
  }
  void ExpectRefused() const {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(length, kUntouchedLength);
    for (char c : text) EXPECT_EQ(c, '#');
  }
};

}  // namespace decryptdll::test::pinref
