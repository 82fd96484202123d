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
    EXPECT_TRUE(CheckPan(pan).acceptable);
    EXPECT_EQ(CheckPan(pan).check_digit_passes, v.Int("Luhn") == 1);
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
// nibble says how many. Only a valid ISO 9564-1 field of its format (by its
// size) gives a PIN.
TEST(PinBlockPan, PinFromField) {
  struct Case {
    const char* name;
    const char* field;
    const char* pin;
  };
  // |pin| is null where the field is not a valid ISO 9564-1 field of its
  // format: no PIN is read out of it and |pin| stays as it was.
  const Case cases[] = {
      {"format 0, four digits", "041234FFFFFFFFFF", "1234"},
      {"format 0, twelve digits", "0C123456789012FF", "123456789012"},
      {"format 0, all digit values", "0A0123456789FFFF", "0123456789"},
      {"format 0, length 0", "00FFFFFFFFFFFFFF", nullptr},
      {"format 0, length 3", "03123FFFFFFFFFFF", nullptr},
      {"format 0, length 13", "0D1234567890123F", nullptr},
      {"format 0, length 15", "0F12345678901234", nullptr},
      {"format 0, control 1", "141234FFFFFFFFFF", nullptr},
      {"format 0, control 4", "441234FFFFFFFFFF", nullptr},
      {"format 0, control F", "F41234FFFFFFFFFF", nullptr},
      {"format 0, hex letter in the PIN", "06ABCDEF01FFFFFF", nullptr},
      {"format 0, last PIN digit F", "04123FFFFFFFFFFF", nullptr},
      {"format 0, first fill nibble E", "041234EFFFFFFFFF", nullptr},
      {"format 0, last fill nibble 0", "041234FFFFFFFFF0", nullptr},
      {"format 0, fill A", "041234AAAAAAAAAA", nullptr},
      {"format 4, four digits", "441234AAAAAAAAAA2F69ADDE2E9E7ACE", "1234"},
      {"format 4, twelve digits", "4C123456789012AA0000000000000000", "123456789012"},
      {"format 4, random half not examined", "441234AAAAAAAAAAFFFFFFFFFFFFFFFF", "1234"},
      {"format 4, length 0", "40AAAAAAAAAAAAAA2F69ADDE2E9E7ACE", nullptr},
      {"format 4, length 15", "4F12345678901234567890ABCDEF0123", nullptr},
      {"format 4, length 13", "4D1234567890123A2F69ADDE2E9E7ACE", nullptr},
      {"format 4, control 0", "041234AAAAAAAAAA2F69ADDE2E9E7ACE", nullptr},
      {"format 4, control 3", "341234AAAAAAAAAA2F69ADDE2E9E7ACE", nullptr},
      {"format 4, fill F", "441234FFFFFFFFFF2F69ADDE2E9E7ACE", nullptr},
      {"format 4, last fill nibble B", "441234AAAAAAAAAB2F69ADDE2E9E7ACE", nullptr},
      {"format 4, PIN digit A", "44123AAAAAAAAAAA2F69ADDE2E9E7ACE", nullptr},
      {"seven bytes", "041234FFFFFFFF", nullptr},
      {"empty", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto field = FromHex(c.field);
    EXPECT_EQ(IsValidPinField(field), c.pin != nullptr);
    ClearPin pin;
    pin.chars.fill('#');
    pin.length = 99;
    if (c.pin == nullptr) {
      EXPECT_FALSE(PinFromField(field, pin));
      EXPECT_EQ(pin.length, 99u);
      for (char ch : pin.chars) EXPECT_EQ(ch, '#');
    } else {
      EXPECT_TRUE(PinFromField(field, pin));
      EXPECT_EQ(pin.length, std::string(c.pin).size());
      EXPECT_STREQ(pin.chars.data(), c.pin);
    }
  }
}

// Every single-nibble change of a valid format 0 field's control, length,
// PIN and fill makes it invalid unless it keeps a PIN digit a digit.
TEST(PinBlockPan, EveryNibbleOfTheFieldIsChecked) {
  const auto valid = FromHex("06123456FFFFFFFF");
  for (std::size_t position = 0; position < 16; ++position) {
    for (unsigned value = 0; value < 16; ++value) {
      auto field = valid;
      uint8_t& byte = field[position / 2];
      byte = position % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (value << 4))
                               : static_cast<uint8_t>((byte & 0xF0) | value);
      const bool pin_digit = position >= 2 && position < 8;
      const bool expected =
          field == valid || (pin_digit && value <= 9) || (position == 1 && value == 6);
      EXPECT_EQ(IsValidPinField(field), expected) << "nibble " << position << " = " << value;
    }
  }
}

// Random decimal PANs of every accepted length: the packed format 4 field
// against the reference's text-built one, and the Luhn rule against the
// digit sum written out from the right.
TEST(PinBlockPan, RandomPansMatchTheReference) {
  const test::Bytes random = test::RandomBytes(4096);
  std::size_t next = 0;
  for (std::size_t length = 0; length <= kMaxPanDigits; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string pan;
      for (std::size_t i = 0; i < length; ++i) {
        pan += static_cast<char>('0' + random[next++ % random.size()] % 10);
      }
      SCOPED_TRACE(pan);
      ASSERT_TRUE(IsAcceptablePan(pan));
      const auto format4 = Format4PanField(pan);
      EXPECT_EQ(Hex(format4.data(), format4.size()), test::pinref::Format4PanFieldText(pan));
      unsigned total = 0;
      for (std::size_t i = 0; i < length; ++i) {
        unsigned value = static_cast<unsigned>(pan[length - 1 - i] - '0');
        if (i % 2 == 1) value = value * 2 > 9 ? value * 2 - 9 : value * 2;
        total += value;
      }
      EXPECT_EQ(LuhnCheckPasses(pan), total % 10 == 0);
    }
  }
}

// Accepted PANs are decimal and at most 19 digits long: random texts of up
// to 24 characters, digits with now and then a character next to the digit
// range (or a digit with a high bit set), against the plain rule; CheckPan
// agrees with IsAcceptablePan and, for accepted texts, LuhnCheckPasses.
TEST(PinBlockPan, AcceptanceOfRandomTextsMatchesThePlainRule) {
  const std::string near = {'/', ':', ';', '?', '@', ' ', '\0', '\xB0', '\xB9', '\x70', '\xF5'};
  const test::Bytes random = test::RandomBytes(8192);
  std::size_t next = 0;
  const auto draw = [&]() { return random[next++ % random.size()]; };
  for (int round = 0; round < 1000; ++round) {
    const std::size_t length = draw() % 25;
    std::string text;
    bool decimal = true;
    for (std::size_t i = 0; i < length; ++i) {
      const uint8_t pick = draw();
      const char c = pick < 8 ? near[pick % near.size()] : static_cast<char>('0' + pick % 10);
      decimal = decimal && c >= '0' && c <= '9';
      text += c;
    }
    EXPECT_EQ(IsAcceptablePan(text), decimal && length <= kMaxPanDigits)
        << Hex(test::Bytes(text.begin(), text.end()));
    // The one-pass check answers both questions the same way.
    const PanCheck check = CheckPan(text);
    EXPECT_EQ(check.acceptable, decimal && length <= kMaxPanDigits)
        << Hex(test::Bytes(text.begin(), text.end()));
    EXPECT_EQ(check.check_digit_passes, check.acceptable && LuhnCheckPasses(text))
        << Hex(test::Bytes(text.begin(), text.end()));
  }
}

// The Luhn rule is a plain function of the text: on any bytes at all it
// gives what the digit sum written out from the right gives (the values
// wrap as unsigned numbers).
TEST(PinBlockPan, LuhnOnAnyBytesMatchesTheDigitSum) {
  const test::Bytes random = test::RandomBytes(8192);
  std::size_t next = 0;
  for (int round = 0; round < 400; ++round) {
    const std::size_t length = random[next++ % random.size()] % 24;
    std::string text;
    // Mostly digits, so that runs of eight decimal digits (taken together)
    // sit next to other bytes (taken one by one).
    for (std::size_t i = 0; i < length; ++i) {
      const uint8_t pick = random[next++ % random.size()];
      text += pick < 64 ? static_cast<char>(random[next++ % random.size()])
                        : static_cast<char>('0' + pick % 10);
    }
    unsigned total = 0;
    for (std::size_t i = 0; i < length; ++i) {
      unsigned value = static_cast<unsigned>(text[length - 1 - i] - '0');
      if (i % 2 == 1) value = value * 2 >= 10 ? value * 2 - 9 : value * 2;
      total += value;
    }
    EXPECT_EQ(LuhnCheckPasses(text), total % 10 == 0) << Hex(test::Bytes(text.begin(), text.end()));
  }
}

// The field check nibble by nibble as ISO 9564-1 states it, for the random
// fields below.
bool ValidFieldReference(const test::Bytes& field) {
  if (field.size() != 8 && field.size() != 16) return false;
  const unsigned control = field.size() == 8 ? 0x0 : 0x4;
  const unsigned fill = field.size() == 8 ? 0xF : 0xA;
  const auto nibble = [&](std::size_t p) {
    return static_cast<unsigned>(p % 2 == 0 ? field[p / 2] >> 4 : field[p / 2] & 0x0F);
  };
  const unsigned length = nibble(1);
  if (nibble(0) != control || length < 4 || length > 12) return false;
  for (std::size_t p = 2; p < 16; ++p) {
    if (p < 2 + length ? nibble(p) > 9 : nibble(p) != fill) return false;
  }
  return true;
}

// Random fields of both formats, most built valid and then given a few
// random nibbles, against the reference.
TEST(PinBlockPan, RandomFieldsMatchTheNibbleByNibbleRule) {
  const test::Bytes random = test::RandomBytes(1 << 16);
  std::size_t next = 0;
  const auto draw = [&]() { return random[next++ % random.size()]; };
  int valid = 0;
  for (int round = 0; round < 4000; ++round) {
    const bool format4 = round % 2 == 1;
    const std::size_t size = format4 ? 16 : 8;
    const unsigned length = draw() % 16;
    test::Bytes field(size, 0);
    const auto put = [&](std::size_t p, unsigned v) {
      field[p / 2] = static_cast<uint8_t>(p % 2 == 0 ? (field[p / 2] & 0x0F) | (v << 4)
                                                     : (field[p / 2] & 0xF0) | v);
    };
    put(0, format4 ? 0x4 : 0x0);
    put(1, length);
    for (std::size_t p = 2; p < 2 * size; ++p) {
      put(p, p >= 16 ? draw() % 16 : p < 2 + length ? draw() % 10 : (format4 ? 0xA : 0xF));
    }
    for (unsigned changes = draw() % 3; changes > 0; --changes) put(draw() % 16, draw() % 16);
    const bool expected = ValidFieldReference(field);
    valid += expected ? 1 : 0;
    EXPECT_EQ(IsValidPinField(field), expected) << Hex(field);
  }
  // The cases cover both answers well.
  EXPECT_GT(valid, 400);
  EXPECT_LT(valid, 3600);
}

TEST(PinBlockPan, FieldToText) {
  const auto field = FromHex("441234AAAAAAAAAA2F69ADDE2E9E7ACE");
  PinFieldText text;
  ASSERT_TRUE(FieldToText(std::span<const uint8_t, 16>(field.data(), 16), text));
  EXPECT_EQ(text.length, 32u);
  EXPECT_STREQ(text.chars.data(), "441234AAAAAAAAAA2F69ADDE2E9E7ACE");

  // A field that is not a valid format 4 field is not handed out.
  const auto wrong = FromHex("041234AAAAAAAAAA2F69ADDE2E9E7ACE");
  PinFieldText refused;
  refused.chars.fill('#');
  EXPECT_FALSE(FieldToText(std::span<const uint8_t, 16>(wrong.data(), 16), refused));
  EXPECT_EQ(refused.length, 0u);
  for (char ch : refused.chars) EXPECT_EQ(ch, '#');
}

}  // namespace
}  // namespace decryptdll
