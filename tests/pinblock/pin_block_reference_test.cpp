// The PIN-block tests' reference, and its own check against the published
// ANSI X9.24-1 PIN block example.
#include "pin_block_reference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll::test::pinref {

Bytes LibraryAesPinKey(int method, const Bytes& bdk, const Bytes& ksn) {
  const Bytes initial =
      method == 1 ? reference::Ipek(bdk, ksn) : reference::AesInitialKey(bdk, ksn, 0x0000);
  return reference::AesWorkingKeyFrom(initial, ksn, reference::kAesPinUsage);
}

Bytes EncipherFormat4(const Bytes& key, const Bytes& pin_field, const Bytes& pan_field) {
  return reference::AesEcb(key, reference::Xor(reference::AesEcb(key, pin_field), pan_field));
}

std::string Format4PanFieldText(const std::string& pan) {
  char text[64];
  if (pan.size() >= 12) {
    std::snprintf(text, sizeof text, "%d%s", static_cast<int>(pan.size()) - 12, pan.c_str());
  } else {
    std::snprintf(text, sizeof text, "0%012lld", pan.empty() ? 0LL : std::stoll(pan));
  }
  std::string field(text);
  field.resize(32, '0');
  return field;
}

std::string Format0PanFieldText(const std::string& pan) {
  const std::string right = pan.size() > 12 ? pan.substr(pan.size() - 12) : pan;
  return "0000" + std::string(12 - right.size(), '0') + right;
}

std::string Format4PinFieldText(const std::string& pin, const std::string& random_half) {
  std::string field = "4";
  field += "0123456789ABCDEF"[pin.size() & 0x0F];
  field += pin;
  field.resize(16, 'A');
  return field + random_half;
}

std::string Format0PinFieldText(const std::string& pin) {
  std::string field = "0";
  field += "0123456789ABCDEF"[pin.size() & 0x0F];
  field += pin;
  field.resize(16, 'F');
  return field;
}

namespace {

// ANSI X9.24-1 example: the format 0 block of PIN 1234 and PAN 4012345678909
// under the PIN key of counter 1.
TEST(PinBlockReference, Format0ExampleUnderCounterOnePinKey) {
  const Bytes block = reference::Xor(FromHex(Format0PinFieldText("1234")),
                                     FromHex(Format0PanFieldText("401234567890")));
  EXPECT_EQ(Hex(block), "041274EDCBA9876F");
  EXPECT_EQ(Hex(reference::TdesEcb(FromHex("042666B49184CF5C68DE9628D0397B36"), block)),
            "1B9C1845EB993A7A");
}

TEST(PinBlockReference, PanFieldTexts) {
  EXPECT_EQ(Format4PanFieldText("4111111111111111"), "44111111111111111000000000000000");
  EXPECT_EQ(Format4PanFieldText("12345"), "00000000123450000000000000000000");
  EXPECT_EQ(Format0PanFieldText("4012345678909"), "0000012345678909");
}

}  // namespace
}  // namespace decryptdll::test::pinref
