// Key check values over AesKey and TdesKey: the published ANSI X9.143 and
// key block examples' values, OpenSSL (EVP ECB of a zero block; EVP_MAC
// CMAC of a zero block) on random keys of every kind, the lengths, and
// agreement with the library's older ComputeKcv.
#include "ciphers/key_check_value.h"

#include <gtest/gtest.h>

#include <string>

#include "ciphers/aes_key.h"
#include "ciphers/key_handle_cases.h"
#include "ciphers/tdes_cipher.h"
#include "ciphers/tdes_key.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::KeyHandleCase;
using test::RandomBytes;

TEST(KeyCheckValueTest, PublishedValues) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("ciphers/key_check_value.txt")) {
    SCOPED_TRACE(v.Where());
    const std::string algorithm = v.Get("Algorithm");
    const Bytes expected = v.Bytes("Kcv");
    Bytes kcv(expected.size(), 0xA5);
    if (algorithm == "KCV-CMAC-AES") {
      for (AesImplementation implementation :
           {AesImplementation::kPortable, AesImplementation::kAesNi}) {
        AesKey key(implementation);
        ASSERT_TRUE(key.SetKey(v.Bytes("Key")));
        ASSERT_TRUE(CmacKcv(key, kcv));
        EXPECT_EQ(Hex(expected), Hex(kcv));
      }
    } else {
      ASSERT_EQ("KCV-LEGACY-TDES", algorithm);
      TdesKey key;
      ASSERT_TRUE(key.SetKey(v.Bytes("Key")));
      ASSERT_TRUE(LegacyKcv(key, kcv));
      EXPECT_EQ(Hex(expected), Hex(kcv));
    }
    ++checked;
  }
  EXPECT_EQ(10, checked);
}

using KeyCheckValueOpensslTest = test::KeyHandleTest;

// Both methods in every length from 2 bytes to the block, on random keys.
TEST_P(KeyCheckValueOpensslTest, MatchesOpenssl) {
  const KeyHandleCase& c = GetParam();
  const std::size_t n = c.block_size();
  for (int i = 0; i < 8; ++i) {
    const Bytes key_bytes = RandomBytes(c.key_size);
    const Bytes legacy = test::OpensslCrypt(c, "ECB", key_bytes, {}, Bytes(n, 0), true);
    const Bytes by_cmac = test::OpensslCmac(c, key_bytes, Bytes(n, 0));
    test::WithKeyHandle(c, key_bytes, [&](const auto& key) {
      for (std::size_t length = kMinimumKcvLength; length <= n; ++length) {
        SCOPED_TRACE(length);
        Bytes kcv(length);
        ASSERT_TRUE(LegacyKcv(key, kcv));
        EXPECT_EQ(Hex(test::Slice(legacy, 0, length)), Hex(kcv));
        ASSERT_TRUE(CmacKcv(key, kcv));
        EXPECT_EQ(Hex(test::Slice(by_cmac, 0, length)), Hex(kcv));
      }
      for (std::size_t length : {std::size_t{0}, kMinimumKcvLength - 1, n + 1}) {
        Bytes kcv(length, 0x5C);
        EXPECT_FALSE(LegacyKcv(key, kcv));
        EXPECT_FALSE(CmacKcv(key, kcv));
        EXPECT_EQ(Hex(Bytes(length, 0x5C)), Hex(kcv));
      }
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Handles, KeyCheckValueOpensslTest,
                         ::testing::ValuesIn(test::AllKeyHandleCases()), test::CaseName);

// The three-byte legacy value is the one ComputeKcv has always given for
// single-DES and two-key Triple-DES keys.
TEST(KeyCheckValueTest, LegacyAgreesWithComputeKcv) {
  for (std::size_t size : {8u, 16u}) {
    for (int i = 0; i < 16; ++i) {
      const Bytes key_bytes = RandomBytes(size);
      uint8_t old_kcv[3];
      ComputeKcv(key_bytes.data(), old_kcv, static_cast<int>(size));
      TdesKey key;
      ASSERT_TRUE(key.SetKey(key_bytes));
      Bytes kcv(kLegacyKcvLength);
      ASSERT_TRUE(LegacyKcv(key, kcv));
      EXPECT_EQ(Hex(old_kcv, 3), Hex(kcv));
    }
  }
}

TEST(KeyCheckValueTest, UnkeyedHandlesAreRefused) {
  const AesKey aes;
  const TdesKey tdes;
  Bytes kcv(kCmacKcvLength, 0x5C);
  EXPECT_FALSE(LegacyKcv(aes, kcv));
  EXPECT_FALSE(CmacKcv(aes, kcv));
  EXPECT_FALSE(LegacyKcv(tdes, kcv));
  EXPECT_FALSE(CmacKcv(tdes, kcv));
  EXPECT_EQ(Hex(Bytes(kCmacKcvLength, 0x5C)), Hex(kcv));
}

}  // namespace
}  // namespace decryptdll
