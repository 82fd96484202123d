#include "frame/hex_codec.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;

struct PairCase {
  const char* pair;
  uint8_t expected;
};

TEST(HexPairToByte, MapsEveryCharacterWithoutFailing) {
  const PairCase cases[] = {
      {"ab", 0xAB}, {"AB", 0xAB}, {"aB", 0xAB}, {"7f", 0x7F},
      {"7F", 0x7F}, {"00", 0x00}, {"G1", 0x01},  // 'G' is 16: (16 * 16 + 1) mod 256
      {"GG", 0x10},                              // (16 * 16 + 16) mod 256
      {"Z0", 0x30},                              // 'Z' is 35: 560 mod 256
      {" 0", 0x90},                              // ' ' is 32 - 87 mod 256 = 201: 3216 mod 256
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexPairToByte(c.pair[0], c.pair[1]), c.expected) << c.pair;
  }
}

TEST(HexDigitValue, AcceptsOnlyHexDigitsOfEitherCase) {
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    int expected = -1;
    if (code >= '0' && code <= '9') expected = code - '0';
    if (code >= 'a' && code <= 'f') expected = code - 'a' + 10;
    if (code >= 'A' && code <= 'F') expected = code - 'A' + 10;
    EXPECT_EQ(HexDigitValue(c), expected) << code;
  }
}

struct StrictCase {
  std::string text;
  int max_bytes;
  int result;
  std::string written;  // hex of the bytes expected at the start of the output
};

TEST(HexToBytes, FollowsTheStrictBoundedRules) {
  const StrictCase cases[] = {
      {"", 8, 0, ""},
      {"A", 8, 1, "0A"},
      {"7", 8, 1, "07"},
      {"G", 8, -1, ""},
      {"A", 0, -1, ""},  // a one-digit text still needs room for its byte
      {"ABC", 8, 1, "AB"},
      {"abCD", 8, 2, "ABCD"},
      {"0123456789", 2, -1, "0123"},  // the maximum is reached: exactly two bytes stay
      {"0123456789", 5, 5, "0123456789"},
      {"01G3", 8, -1, "01"},  // the bytes before the bad pair stay
      {"01 3", 8, -1, "01"},
      {"0x12", 8, -1, ""},      // no prefix is recognised
      {"\xC3\xA9", 8, -1, ""},  // characters above 0x7F are not digits
  };
  for (const auto& c : cases) {
    uint8_t out[16];
    std::fill(std::begin(out), std::end(out), 0xEE);
    EXPECT_EQ(HexToBytes(c.text, out, c.max_bytes), c.result) << c.text;
    const Bytes written = FromHex(c.written);
    EXPECT_EQ(Hex(out, written.size()), c.written) << c.text;
    EXPECT_EQ(out[written.size()], 0xEE) << c.text << ": wrote past the decoded bytes";
  }
}

struct ParseCase {
  std::string text;
  int result;
  uint32_t length;
  std::string bytes;
};

TEST(ParseHexText, RemovesSeparatorsAndReportsCodes) {
  const ParseCase cases[] = {
      {"01:02-03 04", kParseHexOk, 4, "01020304"},
      {"0:1:2", kParseHexOddLength, 0, ""},
      {"0G1", kParseHexOddLength, 0, ""},  // the digit count is judged before any digit
      {"0G", kParseHexBadDigit, 0, ""},
      {"01 0G", kParseHexBadDigit, 1, "01"},
      {"G0", kParseHexBadDigit, 0, ""},
      {"   ", kParseHexOk, 0, ""},
      {"aBcD", kParseHexOk, 2, "ABCD"},
      {"0-1", kParseHexOk, 1, "01"},  // separators may split a pair
      // Without separators: the pairs before a bad digit stay written.
      {"A1b2C3", kParseHexOk, 3, "A1B2C3"},
      {"010G", kParseHexBadDigit, 1, "01"},
  };
  for (const auto& c : cases) {
    uint8_t out[16] = {};
    uint32_t length = 99;
    EXPECT_EQ(ParseHexText(c.text, out, length), c.result) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
    EXPECT_EQ(Hex(out, c.bytes.size() / 2), c.bytes) << c.text;
  }
}

TEST(ParseHexText, EmptyTextAndNullBufferGiveZero) {
  uint8_t out[4];
  uint32_t length = 7;
  EXPECT_EQ(ParseHexText("", out, length), kParseHexEmpty);
  EXPECT_EQ(length, 0u);
  length = 7;
  EXPECT_EQ(ParseHexText("0102", nullptr, length), kParseHexEmpty);
  EXPECT_EQ(length, 7u) << "a null buffer leaves the length alone";
}

TEST(BytesToHex, WritesUpperCaseDigitsWithoutTerminator) {
  const uint8_t in[] = {0x0A, 0xFF, 0xc3};
  char out[8];
  std::fill(std::begin(out), std::end(out), '#');
  BytesToHex(in, out, 2);
  EXPECT_EQ(std::string(out, 5), "0AFF#");
  BytesToHex(in, out, 3);
  EXPECT_EQ(std::string(out, 7), "0AFFC3#");
}

TEST(DecodeHexPairs, ReadsEachPairAsStrtolWould) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"zz", "00"}, {"1z", "01"}, {"ff7F", "FF7F"}, {" 9", "09"}, {"-1", "FF"},
      {"+a", "0A"}, {"0x", "00"}, {"ABC", "AB"},  // an odd last character is ignored
  };
  for (const auto& c : cases) {
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    DecodeHexPairs(c.text.data(), out, static_cast<int32_t>(c.text.size()));
    const std::size_t n = c.bytes.size() / 2;
    EXPECT_EQ(Hex(out, n), c.bytes) << c.text;
    EXPECT_EQ(out[n], 0xEE) << c.text;
  }
}

TEST(LenientHexToBytes, DecodesAsManyPairsAsTextAndOutputHold) {
  struct Case {
    std::string text;
    std::size_t room;
    std::string bytes;
  } cases[] = {
      {"0123abCD", 4, "0123ABCD"},
      {"0123abCD", 2, "0123"},  // the output holds two bytes
      {"012", 4, "01"},         // an odd last character is not read
      {"", 4, ""},
      {"0Gz", 2, "10"},     // lenient: 'G' is 16; an odd last character is not read
      {" z0G", 2, "B310"},  // ' ' is 32 - 87 and 'z' 35, modulo 256: (16 * 201 + 35) % 256
  };
  for (const auto& c : cases) {
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const std::size_t n = LenientHexToBytes(c.text, std::span<uint8_t>(out, c.room));
    EXPECT_EQ(n, c.bytes.size() / 2) << c.text;
    EXPECT_EQ(Hex(out, n), c.bytes) << c.text;
    for (std::size_t i = n; i < 4; ++i) EXPECT_EQ(out[i], 0xEE) << c.text;
    // The same bytes as the pair decoder, pair by pair.
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(out[i], HexPairToByte(c.text[2 * i], c.text[2 * i + 1])) << c.text;
    }
  }
}

TEST(KcvToHex, FormatsSixUpperCaseDigits) {
  const uint8_t kcv[] = {0x08, 0xd7, 0xB4};
  EXPECT_EQ(KcvToHex(kcv), "08D7B4");
}

}  // namespace
}  // namespace decryptdll
