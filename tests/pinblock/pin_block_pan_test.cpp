// The account number as the PIN blocks use it: the acceptance rule, the
// Luhn check digit and the ISO 9564-1 format 4 and format 0 PAN fields.
#include <gtest/gtest.h>

#include <string>

#include "pin_block_reference.h"
#include "pinblock/pin_block.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::FromHex;
using test::Hex;

TEST(PinBlockPan, KnownAnswers) {
  const auto vectors = test::LoadTestVectors("pinblock/pin_block_pan_fields.txt");
  ASSERT_EQ(vectors.size(), 11u);
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.Where());
    const std::string pan = v.Get("PAN");
    EXPECT_TRUE(IsAcceptablePan(pan));
    EXPECT_EQ(LuhnCheckPasses(pan), v.Int("Luhn") == 1);
    EXPECT_EQ(std::string(WithoutCheckDigit(pan)), v.Get("Account"));
    const auto format4 = Format4PanField(pan);
    EXPECT_EQ(Hex(format4.data(), format4.size()), v.Get("Format4"));
    const auto format0 = Format0PanField(pan);
    EXPECT_EQ(Hex(format0.data(), format0.size()), v.Get("Format0"));
    // The reference's text-built fields agree with the file.
    EXPECT_EQ(test::pinref::Format4PanFieldText(pan), v.Get("Format4"));
    EXPECT_EQ(test::pinref::Format0PanFieldText(pan), v.Get("Format0"));
  }
}

TEST(PinBlockPan, EmptyPan) {
  EXPECT_TRUE(IsAcceptablePan(""));
  EXPECT_TRUE(LuhnCheckPasses(""));
  EXPECT_EQ(WithoutCheckDigit(""), "");
  const auto format4 = Format4PanField("");
  EXPECT_EQ(Hex(format4.data(), format4.size()), std::string(32, '0'));
  const auto format0 = Format0PanField("");
  EXPECT_EQ(Hex(format0.data(), format0.size()), std::string(16, '0'));
}

TEST(PinBlockPan, Acceptance) {
  struct Case {
    const char* name;
    std::string pan;
    bool accepted;
  };
  const Case cases[] = {
      {"nineteen digits", "6234567890123456780", true},
      {"one digit", "7", true},
      {"twenty digits", "62345678901234567801", false},
      {"letter", "411111111111111A", false},
      {"space", "4111 1111 1111 1111", false},
      {"sign", "-4111111111111111", false},
      {"character after nine", "41111111111111:1", false},
      {"character before zero", "4111111111111/11", false},
      {"high character", std::string("41111111111111") + static_cast<char>(0xB9), false},
      {"NUL inside the count",
       std::string("4111\0"
                   "111",
                   8),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsAcceptablePan(c.pan), c.accepted);
  }
}

// The PIN digits stand from position 2 of the field's hex text; the length
// nibble says how many, up to the end of the text.
TEST(PinBlockPan, PinFromField) {
  struct Case {
    const char* name;
    const char* field;
    const char* pin;
  };
  const Case cases[] = {
      {"format 0, four digits", "041234FFFFFFFFFF", "1234"},
      {"format 0, length 0", "00FFFFFFFFFFFFFF", ""},
      {"format 0, length 15 stops at the end", "0F12345678901234", "12345678901234"},
      {"format 0, length 12", "0C123456789012FF", "123456789012"},
      {"format 4, four digits", "441234AAAAAAAAAA2F69ADDE2E9E7ACE", "1234"},
      {"format 4, length 15 reaches the random half", "4F12345678901234567890ABCDEF0123",
       "123456789012345"},
      {"format 4, length 0", "40AAAAAAAAAAAAAA2F69ADDE2E9E7ACE", ""},
      {"hex letters are copied as they stand", "06ABCDEF01FFFFFF", "ABCDEF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto field = FromHex(c.field);
    ClearPin pin;
    pin.chars.fill('#');
    PinFromField(field, pin);
    EXPECT_EQ(pin.length, std::string(c.pin).size());
    EXPECT_STREQ(pin.chars.data(), c.pin);
  }
}

TEST(PinBlockPan, FieldToText) {
  const auto field = FromHex("441234AAAAAAAAAA2F69ADDE2E9E7ACE");
  PinFieldText text;
  FieldToText(std::span<const uint8_t, 16>(field.data(), 16), text);
  EXPECT_EQ(text.length, 32u);
  EXPECT_STREQ(text.chars.data(), "441234AAAAAAAAAA2F69ADDE2E9E7ACE");
}

}  // namespace
}  // namespace decryptdll
