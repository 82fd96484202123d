/*
 * Checks Base64 encoding and decoding against fixed vectors, OpenSSL and round trips of random
 * data, then the two exported wrappers on top of them. Buffers are filled with a marker byte
 * beforehand, so a check can tell what was written from what was left alone. The decoder's table
 * pins down its own rules for where text starts and ends, which differ from a strict reading of
 * Base64.
 */
#include "frame/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "DecryptDLL.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::RandomBytes;

std::string Encode(const std::string& in) {
  // Room for the padded text plus its terminator: 4 bytes of input give 4 * 2 + 1 = 9. The '#'
  // fill means the last byte is zero only if the encoder wrote it there.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '#');
  Base64Encode(out.data(), reinterpret_cast<const uint8_t*>(in.data()),
               static_cast<int32_t>(in.size()));
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

TEST(Base64Encode, MatchesRfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"abc", "YWJj"},
      {"ab", "YWI="},
      {"a", "YQ=="},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(Encode(in), expected) << in;
}

TEST(Base64Encode, NonPositiveLengthWritesOnlyTheTerminator) {
  char out[4] = {'#', '#', '#', '#'};
  const uint8_t in[] = {1, 2, 3};
  Base64Encode(out, in, -5);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], '#');
}

TEST(Base64Encode, AgreesWithOpenSslOnRandomData) {
  // The lengths cover each remainder modulo 3, so full groups and both kinds of padding are
  // compared.
  for (int length : {1, 2, 3, 47, 48, 49, 255, 256, 1000}) {
    const Bytes data = RandomBytes(length);
    std::string ours(4 * ((length + 2) / 3) + 1, '\0');
    Base64Encode(ours.data(), data.data(), length);
    // EVP_EncodeBlock also writes a terminator, which its returned length leaves out, so this
    // buffer needs the same extra byte.
    std::string theirs(ours.size(), '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(theirs.data()), data.data(), length);
    EXPECT_EQ(std::string(ours.c_str()), std::string(theirs.data(), n)) << length;
  }
}

// One decoder call. A max_out of 0 sets no limit; a result of -1 can still come with bytes, those
// decoded before the refusal.
struct DecodeCase {
  std::string text;
  int32_t max_out;
  int result;
  std::string bytes;  // hex of the bytes written
};

TEST(Base64Decode, FollowsItsOwnBeginAndEndRules) {
  // Only '=' in fourth place ends the text: "YQ==YWJj" stops after one byte, while "YQ=AYWJj"
  // gives one byte for its first group and goes on to the next.
  const DecodeCase cases[] = {
      {"YWJj", 0, 3, "616263"},
      {"YWI=", 0, 2, "6162"},
      {"YQ==", 0, 1, "61"},
      {"+ YWJj", 0, 3, "616263"},
      {"+YWJj", 0, -1, "F98589"},  // "+YWJ" decodes, then 'j' meets the terminator
      {"\rYWJj", 0, 0, ""},
      {"YWJj\rZZZZ", 0, 3, "616263"},
      {"YWJ", 0, -1, ""},
      {"", 0, -1, ""},
      {"YWJjZGVm", 4, -1, "61626364"},
      {"YWJjZGVm", 6, 6, "616263646566"},
      {"YWJjZGVm", 5, -1, "6162636465"},
      {"YQ==YWJj", 0, 1, "61"},
      {"YQ=AYWJj", 0, 4, "61616263"},
      {"YW=j", 0, 1, "61"},  // a padded third character skips the rest of the group
      {"Y!Jj", 0, -1, ""},
      {"YWJ\xE9", 0, -1, ""},  // codes of 128 and above are invalid
      {"=WJj", 0, -1, ""},
  };
  for (const auto& c : cases) {
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(Base64Decode(out, c.text.c_str(), c.max_out), c.result) << c.text;
    const std::size_t n = c.bytes.size() / 2;
    EXPECT_EQ(Hex(out, n), c.bytes) << c.text;
    EXPECT_EQ(out[n], 0xEE) << c.text << ": wrote past the expected bytes";
  }
}

TEST(Base64Decode, RoundTripsRandomData) {
  for (int length : {1, 2, 3, 4, 100, 301}) {
    const Bytes data = RandomBytes(length);
    std::string text(4 * ((length + 2) / 3) + 1, '\0');
    Base64Encode(text.data(), data.data(), length);
    Bytes back(length + 3);
    ASSERT_EQ(Base64Decode(back.data(), text.c_str(), 0), length);
    // Drops the three spare bytes so that the comparison covers just the decoded data.
    back.resize(length);
    EXPECT_EQ(back, data);
  }
}

TEST(Base64Exports, EncodeClearsTheFirstFourBytesAndAnswersOne) {
  char out[8];
  std::memset(out, '#', sizeof out);
  const uint8_t in[] = {0x61};
  // Even with no input the export clears four bytes, so the caller's buffer must hold at least
  // that many.
  EXPECT_EQ(EncodeTo64FromBits(out, in, 0), 1);
  EXPECT_EQ(std::string(out, 4), std::string(4, '\0'));
  EXPECT_EQ(out[4], '#');
  EXPECT_EQ(EncodeTo64FromBits(out, in, 1), 1);
  EXPECT_STREQ(out, "YQ==");
}

TEST(Base64Exports, DecodeAnswersTheCountModulo256) {
  const Bytes data = RandomBytes(258);
  std::string text(4 * 86 + 1, '\0');
  Base64Encode(text.data(), data.data(), 258);
  ASSERT_EQ(std::strlen(text.c_str()), 344u);
  Bytes out(300);
  // 258 bytes are decoded, but the answer is one byte wide: 258 - 256 = 2. The next check shows
  // that the data itself arrives whole. A refusal, -1, comes back as 0xFF.
  EXPECT_EQ(DecodeFrom64ToBits(out.data(), text.c_str(), 0), 2);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  EXPECT_EQ(DecodeFrom64ToBits(out.data(), "YWJj", 0), 3);
  EXPECT_EQ(DecodeFrom64ToBits(out.data(), "Y!Jj", 0), 0xFF);
  EXPECT_EQ(DecodeFrom64ToBits(out.data(), "YWJjZGVm", 4), 0xFF);
}

}  // namespace
}  // namespace decryptdll
