// MAC computation: the hex-text test and MacDataAlgrithm under Triple-DES DUKPT MAC keys
// (ANSI X9.24-1) and AES DUKPT keys of the independent reference.
#include "pinblock/mac.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
namespace ref = test::reference;

// Expected MACs come from the OpenSSL reference, which takes the message as raw bytes, while
// MacDataAlgrithm gets the same bytes as hex text.
Bytes OpenSslHmac(const Bytes& key, const Bytes& message) {
  return test::reference::HmacSha256(key, message);
}

// --- IsHexText --------------------------------------------------------------

TEST(IsHexText, Cases) {
  struct Case {
    const char* text;
    bool expected;
  };
  // Spaces are dropped before the digits are counted: "0 0" is one whole pair, while "01 2" leaves
  // three digits and fails. At least one pair is needed, so empty and all-space texts are false. A
  // tab does not count as a space.
  const Case cases[] = {
      {"", false},     {"   ", false},    {"0", false},     {"00", true},
      {"0 0", true},   {" 0A b1 ", true}, {"abcdef", true}, {"ABCDEF", true},
      {"0g", false},   {"00:11", false},  {"00-11", false}, {"0x00", false},
      {"\t00", false}, {"012", false},    {"01 2", false},  {"0123456789", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHexText(c.text), c.expected) << '"' << c.text << '"';
}

// --- MacDataAlgrithm --------------------------------------------------------

struct MacResult {
  int32_t result;
  Bytes mac;  // 32 bytes and 8 guard bytes
  uint32_t length;
};

MacResult RunMac(const std::string& ksn, const std::string& bdk, const std::string& message) {
  // Both outputs start with filler, so a test can tell an untouched output from a written one.
  // Refusals relies on these exact values.
  MacResult r{0, Bytes(40, 0xEE), 0xDEADBEEF};
  // The counts cover the whole strings and the pointers are never null, so tests of shorter counts
  // or null texts call the export directly.
  r.result = MacDataAlgrithm(ksn.c_str(), static_cast<int32_t>(ksn.size()), bdk.c_str(),
                             static_cast<int32_t>(bdk.size()), message.c_str(),
                             static_cast<int32_t>(message.size()), r.mac.data(), &r.length);
  return r;
}

Bytes MacBytes(const MacResult& r) { return Bytes(r.mac.begin(), r.mac.begin() + 32); }

// A failed ASSERT here returns from this helper only. The calling test goes on with its next case,
// so |what| has to identify the case.
void ExpectMac(const MacResult& r, const Bytes& expected, const std::string& what) {
  ASSERT_EQ(r.result, 1) << what;
  EXPECT_EQ(r.length, 32u) << what;
  EXPECT_EQ(Hex(MacBytes(r)), Hex(expected)) << what;
  // Bytes 32 to 39 must keep their filler, which catches a write past the 32-byte MAC.
  for (std::size_t i = 32; i < r.mac.size(); ++i) {
    EXPECT_EQ(r.mac[i], 0xEE) << what << ": byte " << i << " written";
  }
}

TEST(MacDataAlgrithm, TdesDukptMacKeys) {
  const auto vectors = test::LoadTestVectors("pinblock/dukpt_mac_keys.txt");
  // Pins the number of vectors, since an empty list would let the loop below pass without checking
  // anything.
  ASSERT_EQ(vectors.size(), 3u);
  for (const auto& vector : vectors) {
    // SHA-256 works on 64-byte blocks: 1 and 20 bytes leave room for the padding in the same
    // block, 64 fills a block so the padding needs another, and 500 is seven blocks and 52 bytes.
    for (const std::size_t length : {1, 20, 64, 500}) {
      const Bytes message = test::RandomBytes(length);
      ExpectMac(RunMac(vector.Get("Ksn"), vector.Get("Bdk"), Hex(message)),
                OpenSslHmac(vector.Bytes("MacKey"), message), vector.Where());
    }
  }
}

TEST(MacDataAlgrithm, AesDukptKeys) {
  const std::string bdk_text = "FEDCBA9876543210F1F1F1F1F1F1F1F1";
  const Bytes bdk = FromHex(bdk_text);
  // The last eight digits are the counter: 0, 1, 0xFF, 0x80000000 and 0xFFFFFFFF. Each set bit
  // adds a derivation step, so these run from no step to 32. Counter 0 is accepted here, unlike in
  // the Triple-DES form.
  for (const char* ksn_text :
       {"123456789012345600000000", "123456789012345600000001", "1234567890123456000000FF",
        "123456789012345680000000", "A1B2C3D4E5F60718FFFFFFFF"}) {
    const Bytes key = ref::AesWorkingKey(bdk, FromHex(ksn_text), ref::kAesMacBothUsage);
    const Bytes message = test::RandomBytes(77);
    ExpectMac(RunMac(ksn_text, bdk_text, Hex(message)), OpenSslHmac(key, message), ksn_text);
  }
}

TEST(MacDataAlgrithm, LongestMessage) {
  const Bytes message = test::RandomBytes(kMacMaxMessage);
  // The MAC key belongs to exactly this KSN and BDK, so changing either means deriving it again.
  // It is the transaction key with the seventh byte of each half xored with FF: CF becomes 30 and
  // 7B becomes 84.
  const Bytes key = FromHex("042666B4918430A368DE9628D03984C9");
  ExpectMac(RunMac("FFFF9876543210E00001", "0123456789ABCDEFFEDCBA9876543210", Hex(message)),
            OpenSslHmac(key, message), "4032 bytes");
}

// Spaces anywhere are ignored, lower case is accepted, and only the counted
// characters are read.
TEST(MacDataAlgrithm, TextForms) {
  const std::string ksn = "FFFF9876543210E00001";
  const std::string bdk = "0123456789ABCDEFFEDCBA9876543210";
  const Bytes message = FromHex("00112233445566778899AABBCCDDEEFF01");
  const Bytes expected = OpenSslHmac(FromHex("042666B4918430A368DE9628D03984C9"), message);
  ExpectMac(RunMac(ksn, bdk, Hex(message)), expected, "plain");
  ExpectMac(RunMac("ffff9876543210e00001", "0123456789abcdeffedcba9876543210",
                   "00112233445566778899aabbccddeeff01"),
            expected, "lower case");
  ExpectMac(RunMac(" FFFF 9876 5432 10E0 0001 ", "01234567 89ABCDEF FEDCBA98 76543210",
                   "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 0 1"),
            expected, "spaces");

  // The tails are valid hex, so reading too far would not simply fail as bad text: four more KSN
  // digits make the 24-digit AES form, and ABCD adds two bytes to the message. Either would change
  // the MAC.
  const std::string long_ksn = ksn + "FFFF";
  const std::string long_bdk = bdk + "00";
  const std::string long_message = Hex(message) + "ABCD";
  MacResult r{0, Bytes(40, 0xEE), 0};
  r.result =
      MacDataAlgrithm(long_ksn.c_str(), 20, long_bdk.c_str(), 32, long_message.c_str(),
                      static_cast<int32_t>(long_message.size() - 4), r.mac.data(), &r.length);
  ExpectMac(r, expected, "cut to counts");

  ExpectMac(RunMac(ksn, bdk, "5A"),
            OpenSslHmac(FromHex("042666B4918430A368DE9628D03984C9"), Bytes{0x5A}), "one byte");
}

TEST(MacDataAlgrithm, KeysDependOnKsnFormAndCounter) {
  const std::string bdk = "0123456789ABCDEFFEDCBA9876543210";
  const std::string message = "4D4143206D657373616765";
  const MacResult tdes = RunMac("FFFF9876543210E00001", bdk, message);
  const MacResult aes = RunMac("FFFF9876543210E0000100", bdk, message);  // 22: refused
  // With 24 digits the same leading text is read as an AES KSN with counter 0x00010000, so the
  // length of the KSN alone selects the derivation.
  const MacResult aes24 = RunMac("FFFF9876543210E000010000", bdk, message);
  const MacResult next = RunMac("FFFF9876543210E00002", bdk, message);
  // Success is asserted before the MACs are compared, because a refused call leaves the 0xEE
  // filler, which would differ from a real MAC and satisfy EXPECT_NE.
  ASSERT_EQ(tdes.result, 1);
  EXPECT_EQ(aes.result, 0);
  ASSERT_EQ(aes24.result, 1);
  ASSERT_EQ(next.result, 1);
  EXPECT_NE(Hex(MacBytes(tdes)), Hex(MacBytes(aes24)));
  EXPECT_NE(Hex(MacBytes(tdes)), Hex(MacBytes(next)));
}

TEST(MacDataAlgrithm, Refusals) {
  const std::string ksn = "FFFF9876543210E00001";
  const std::string bdk = "0123456789ABCDEFFEDCBA9876543210";
  const std::string message = "0011223344";
  std::string non_hex_bdk = bdk;
  // Replacing a digit keeps the BDK at 32 characters, so the refusal comes from the character and
  // not from the length.
  non_hex_bdk[0] = 'Z';
  struct Case {
    const char* name;
    std::string ksn;
    std::string bdk;
    std::string message;
  };
  // Each row spoils one input of an otherwise good set, so a refusal points to that input. In the
  // zero counter row the counter is the low 21 bits of the KSN: E00000 has only its top three bits
  // set, and those lie above the counter.
  const Case cases[] = {
      {"message over 4032 bytes", ksn, bdk, Hex(test::RandomBytes(kMacMaxMessage + 1))},
      {"zero counter", "FFFF9876543210E00000", bdk, message},
      {"empty message", ksn, bdk, ""},
      {"message of spaces", ksn, bdk, "    "},
      {"odd message", ksn, bdk, "001"},
      {"colon in message", ksn, bdk, "00:11"},
      {"hyphen in message", ksn, bdk, "00-11"},
      {"non-hex message", ksn, bdk, "00GG"},
      {"short BDK", ksn, bdk.substr(0, 30), message},
      {"long BDK", ksn, bdk + "00", message},
      {"hyphen in BDK", ksn, bdk.substr(0, 16) + "-" + bdk.substr(16), message},
      {"non-hex BDK", ksn, non_hex_bdk, message},
      {"KSN of 22 digits", ksn + "00", bdk, message},
      {"KSN of 18 digits", ksn.substr(0, 18), bdk, message},
      {"KSN of 26 digits", ksn + "000000", bdk, message},
      {"non-hex KSN", "FFFF9876543210E0000X", bdk, message},
  };
  for (const Case& c : cases) {
    const MacResult r = RunMac(c.ksn, c.bdk, c.message);
    EXPECT_EQ(r.result, 0) << c.name;
    // All 40 bytes are compared, so a refusal may not leave even a partial MAC behind.
    EXPECT_EQ(Hex(r.mac), Hex(Bytes(40, 0xEE))) << c.name;
    EXPECT_EQ(r.length, 0xDEADBEEFu) << c.name;
  }

  // Null texts with zero or negative counts are empty texts.
  uint8_t mac[32];
  std::memset(mac, 0xEE, sizeof(mac));
  uint32_t length = 7;
  EXPECT_EQ(MacDataAlgrithm(ksn.c_str(), 20, bdk.c_str(), 32, nullptr, 0, mac, &length), 0);
  EXPECT_EQ(MacDataAlgrithm(ksn.c_str(), -20, bdk.c_str(), 32, message.c_str(), 10, mac, &length),
            0);
  // Neither call may write, so one check after both covers them.
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(Hex(Bytes(mac, mac + 32)), Hex(Bytes(32, 0xEE)));
}

}  // namespace
}  // namespace decryptdll
