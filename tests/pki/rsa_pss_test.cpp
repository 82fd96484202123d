#include <gtest/gtest.h>

#include "DecryptDLL.h"
#include "pki_test_keys.h"

namespace decryptdll {
namespace {

using test::Bytes;

class RsaPssExport : public ::testing::Test {
 protected:
  void SetUp() override {
    key_path_ = dir_.File("record.key");
    test::WriteFile(key_path_, test::KeyRecordOf(test::Rsa2048(), 2048));
  }
  test::TempDir dir_;
  std::string key_path_;
};

// The signature is RSASSA-PSS with SHA-256, MGF1-SHA-256 and a 222-byte salt,
// as OpenSSL checks it (salt length fixed at 222, so a shorter salt fails).
TEST_F(RsaPssExport, SignsWithTheLargestSaltForEveryMessageLength) {
  for (std::size_t length : {0u, 1u, 32u, 255u, 256u}) {
    const Bytes message = test::RandomBytes(length);
    Bytes signature(256, 0);
    ASSERT_EQ(
        RSA_PSS(signature.data(), message.data(), static_cast<int32_t>(length), key_path_.c_str()),
        1)
        << length;
    EXPECT_TRUE(test::OpenSslVerifyPss(test::Rsa2048(), message, signature, 222)) << length;
    EXPECT_FALSE(test::OpenSslVerifyPss(test::Rsa2048(), message, signature, 32)) << length;
    if (length > 0) {
      Bytes other = message;
      other[length - 1] ^= 0x01;
      EXPECT_FALSE(test::OpenSslVerifyPss(test::Rsa2048(), other, signature, 222)) << length;
    }
  }
}

TEST_F(RsaPssExport, EmptyMessageSignsTheHashOfTheEmptyString) {
  Bytes signature(256, 0);
  const uint8_t unused = 0x55;
  ASSERT_EQ(RSA_PSS(signature.data(), &unused, 0, key_path_.c_str()), 1);
  EXPECT_TRUE(test::OpenSslVerifyPss(test::Rsa2048(), Bytes{}, signature, 222));
}

TEST_F(RsaPssExport, SignsWithTheFirst1410BytesOfALongerFile) {
  Bytes longer = test::KeyRecordOf(test::Rsa2048(), 2048);
  longer.insert(longer.end(), 100, 0xC3);
  test::WriteFile(dir_.File("long.key"), longer);
  const Bytes message = test::RandomBytes(40);
  Bytes signature(256, 0);
  ASSERT_EQ(RSA_PSS(signature.data(), message.data(), 40, dir_.File("long.key").c_str()), 1);
  EXPECT_TRUE(test::OpenSslVerifyPss(test::Rsa2048(), message, signature, 222));
}

// The record's bit count only has to give a 256-byte result.
TEST_F(RsaPssExport, SignsWithARecordStating2041Bits) {
  test::WriteFile(dir_.File("2041.key"), test::KeyRecordOf(test::Rsa2048(), 2041));
  const Bytes message = test::RandomBytes(32);
  Bytes signature(256, 0);
  ASSERT_EQ(RSA_PSS(signature.data(), message.data(), 32, dir_.File("2041.key").c_str()), 1);
  EXPECT_TRUE(test::OpenSslVerifyPss(test::Rsa2048(), message, signature, 222));
}

TEST_F(RsaPssExport, RefusesAndLeavesTheSignatureUntouched) {
  Bytes short_file = test::KeyRecordOf(test::Rsa2048(), 2048);
  short_file.pop_back();
  test::WriteFile(dir_.File("short.key"), short_file);
  test::WriteFile(dir_.File("1024.key"), test::KeyRecordOf(test::Rsa1024(), 1024));
  const Bytes message = test::RandomBytes(257);
  struct Case {
    const char* name;
    int32_t length;
    std::string path;
  };
  const Case cases[] = {
      {"negative length", -1, key_path_},
      {"length above 256", 257, key_path_},
      {"missing key file", 16, dir_.File("missing.key")},
      {"1409-byte key file", 16, dir_.File("short.key")},
      {"1024-bit record gives 128 bytes", 16, dir_.File("1024.key")},
  };
  for (const Case& c : cases) {
    Bytes signature(256, 0xA5);
    EXPECT_EQ(RSA_PSS(signature.data(), message.data(), c.length, c.path.c_str()), 0) << c.name;
    EXPECT_EQ(signature, Bytes(256, 0xA5)) << c.name;
  }
}

}  // namespace
}  // namespace decryptdll
