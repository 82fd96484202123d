// Optional blocks: the content formats of KS, IK, KC, KP, TS and PB, the two
// length forms read and written, and their boundary at 255 characters.
#include "keyblock/optional_block.h"

#include <gtest/gtest.h>

#include <string>

namespace decryptdll {
namespace {

// One row is a block identifier, its content without the identifier and length characters, and the
// verdict. A false verdict means kBadOptionalBlockValue exactly, not just some refusal.
struct ValueCase {
  const char* id;
  std::string value;
  bool valid;
};

// Most refused rows sit next to an accepted one that differs in a single respect, so a failing row
// points at one rule. KS takes an odd number of digits but not an empty value, while PB may be
// empty. LB stands for an identifier with no format of its own here: printable ASCII passes, and a
// tab or a byte above 0x7F does not.
const ValueCase kValueCases[] = {
    {"KS", "00604B120F9292800000", true},
    {"KS", "0", true},
    {"KS", "", false},
    {"KS", "VM9A", false},
    {"KS", "00604b120f", false},
    {"IK", "0123456789ABCDEF", true},
    {"IK", "0123456789ABCDE", false},
    {"IK", "0123456789ABCDEF0", false},
    {"IK", "0123456789ABCDEG", false},
    {"KC", "00A1B2C3", true},
    {"KC", "01A1B2C3D4E5", true},
    {"KC", "0001020304050607080910111213141516", true},     // 16 bytes
    {"KC", "000102030405060708091011121314151617", false},  // 17 bytes
    {"KC", "00A1", false},                                  // 1 byte
    {"KC", "00A1B2C", false},                               // odd digits
    {"KC", "02A1B2C3", false},
    {"KP", "01a1b2c3", false},
    {"KP", "01D77F007724", true},
    {"TS", "20200818221218Z", true},
    {"TS", "20200818221218.5Z", true},
    {"TS", "20200818221218.123456Z", true},
    {"TS", "2020-08-18T22:12:18Z", true},
    {"TS", "2018-06-18T20:42:39.22Z", true},
    {"TS", "2018-06-18T20:42:39.22", false},  // X9.143 8.2: no UTC designator
    {"TS", "20200818221218", false},
    {"TS", "20200818221218.Z", false},
    {"TS", "20201318221218Z", false},  // month 13
    {"TS", "20200230221218Z", false},  // 30 February
    {"TS", "20200229221218Z", true},   // leap year
    {"TS", "21000229221218Z", false},  // not a leap year
    {"TS", "20200818241218Z", false},  // hour 24
    {"TS", "20200818226018Z", false},  // minute 60
    {"TS", "20161231235960Z", true},   // leap second
    {"TS", "2020-08-18 22:12:18Z", false},
    {"TS", "2020081822121Z", false},
    {"PB", "0000000000", true},
    {"PB", "", true},
    {"PB", "ab cd~", true},
    {"PB", "ab\x7F", false},
    {"LB", "any printable text", true},
    {"LB", "tab\there", false},
    {"LB", "\xC3\xA9", false},
};

TEST(OptionalBlock, ValueFormats) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.value);
    const KeyBlockError expected =
        c.valid ? KeyBlockError::kOk : KeyBlockError::kBadOptionalBlockValue;
    EXPECT_EQ(expected, CheckOptionalBlockValue({c.id, c.value}));
  }
}

TEST(OptionalBlock, Identifiers) {
  // A digit may come first and lower case is accepted, unlike in the hexadecimal contents above.
  for (const char* id : {"KS", "9X", "ab", "00"}) EXPECT_TRUE(IsOptionalBlockId(id)) << id;
  for (const char* id : {"K", "KSS", "K-", " K", "K\x01", ""}) {
    EXPECT_FALSE(IsOptionalBlockId(id)) << id;
  }
}

// Written and read back, the short form up to 255 characters, the extended
// form beyond.
TEST(OptionalBlock, LengthFormsRoundTrip) {
  struct Case {
    std::size_t content;
    std::string prefix;
  };
  // The short form adds 4 characters and the extended form 10: identifier, "00", "04" and four
  // length digits. So 251 + 4 = 255 is FF, the last short length, while 252 + 10 = 262 is 0106 and
  // 1270 + 10 = 1280 is 0500.
  for (const Case& c :
       {Case{0, "LB04"}, Case{251, "LBFF"}, Case{252, "LB00040106"}, Case{1270, "CT00040500"}}) {
    SCOPED_TRACE(c.content);
    const OptionalBlock block{c.prefix.substr(0, 2), std::string(c.content, 'x')};
    std::string text;
    AppendOptionalBlock(block, text);
    EXPECT_EQ(c.prefix + block.value, text);
    EXPECT_EQ(text.size(), OptionalBlockLength(block));
    // Text after the block shows that reading stops at the declared length; the position must end
    // up just before these 4 characters.
    text += "tail";
    std::size_t at = 0;
    OptionalBlock read;
    ASSERT_TRUE(ReadOptionalBlock(text, at, read).ok());
    EXPECT_EQ(block.id, read.id);
    EXPECT_EQ(block.value, read.value);
    EXPECT_EQ(text.size() - 4, at);
  }
  // 65526 characters of content plus 10 make 65536, one more than four hexadecimal digits can
  // hold, and a length of 0 reports that no form fits.
  EXPECT_EQ(0u, OptionalBlockLength({"LB", std::string(0xFFFF - 9, 'x')}));
}

TEST(OptionalBlock, ReadRefusals) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t position;
  };
  // The position names the part at fault: 0 the identifier or a text too short to start on, 2 the
  // length, 4 the count of extended length digits, 6 those digits. An extended length that runs
  // past the text is reported at 2 again.
  const Case cases[] = {
      {"too short for its length", "KS", 0},
      {"bad identifier", "K_08abcd", 0},
      {"length not hexadecimal", "KS0Xabcd", 2},
      {"length below the overhead", "KS03abcd", 2},
      {"length beyond the text", "KS09abcd", 2},
      {"extended form cut short", "KS00", 4},
      {"extended form, zero length digits", "KS0000", 4},
      {"extended form, five length digits", "KS0005000000", 4},
      {"extended form, length digits missing", "KS0004001", 6},
      {"extended form, length below its overhead", "KS00040009ab", 6},
      {"extended form, length beyond the text", "KS00040100ab", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t at = 0;
    OptionalBlock block;
    const KeyBlockStatus status = ReadOptionalBlock(c.text, at, block);
    EXPECT_EQ(KeyBlockError::kBadOptionalBlocks, status.error);
    EXPECT_EQ(c.position, status.position);
    // A refused read leaves the caller's position where it was.
    EXPECT_EQ(0u, at);
  }
  // The extended form with fewer length digits is read too.
  std::size_t at = 0;
  OptionalBlock block;
  // Two length digits make the overhead 8, so "ab" gives 10, written 0A.
  ASSERT_TRUE(ReadOptionalBlock("LB00020Aab", at, block).ok());
  EXPECT_EQ("ab", block.value);
}

}  // namespace
}  // namespace decryptdll
