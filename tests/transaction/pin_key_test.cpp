// PIN_DecryptDLL, PIN_EncryptDLL and PIN_DecryptDLL_FormatX against the ANSI
// X9.24-1 A.4 PIN blocks and against OpenSSL under reference PIN keys.
#include <gtest/gtest.h>

#include <bit>

#include "DecryptDLL.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::RandomBytes;
using test::Slice;
namespace ref = test::reference;

const Bytes kZeroIv(16, 0);

Bytes RandomKsn(int bits) {
  Bytes ksn = RandomBytes(10);
  uint32_t counter = 0;
  while (std::popcount(counter) < bits) counter |= 1u << (RandomBytes(1)[0] % 21);
  ksn[7] = static_cast<uint8_t>((ksn[7] & 0xE0) | (counter >> 16));
  ksn[8] = static_cast<uint8_t>(counter >> 8);
  ksn[9] = static_cast<uint8_t>(counter);
  return ksn;
}

TEST(PinDecryptDLL, Mode1RecoversTheAnsiX9241PinBlocks) {
  for (const test::TestVector& v : test::LoadTestVectors("transaction/x9_24_1_pin_blocks.txt")) {
    Bytes block = v.Bytes("Encrypted");
    ASSERT_EQ(PIN_DecryptDLL(1, v.Bytes("Ksn").data(), v.Bytes("Bdk").data(), block.data(), 8), 1)
        << v.Where();
    EXPECT_EQ(Hex(block), v.Get("Clear")) << v.Where();
  }
}

TEST(PinEncryptDLL, Mode1GivesTheAnsiX9241EncryptedPinBlocks) {
  for (const test::TestVector& v : test::LoadTestVectors("transaction/x9_24_1_pin_blocks.txt")) {
    Bytes block = v.Bytes("Clear");
    ASSERT_EQ(PIN_EncryptDLL(1, v.Bytes("Ksn").data(), v.Bytes("Bdk").data(), block.data(), 8), 1)
        << v.Where();
    EXPECT_EQ(Hex(block), v.Get("Encrypted")) << v.Where();
  }
}

TEST(PinDecryptDLL, AllModesMatchOpenSslUnderReferenceKeys) {
  for (int32_t mode = 1; mode <= 4; ++mode) {
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " trial " << trial);
      const Bytes bdk = RandomBytes(16);
      const bool aes_key = mode >= 3;
      const Bytes ksn = aes_key ? RandomBytes(12) : RandomKsn(1 + trial);
      const Bytes key =
          aes_key ? ref::AesWorkingKey(bdk, ksn, ref::kAesPinUsage) : ref::PinKey(bdk, ksn);
      Bytes data = RandomBytes(16);
      const Bytes original = data;
      ASSERT_EQ(PIN_DecryptDLL(mode, ksn.data(), bdk.data(), data.data(), 16), 1);
      const Bytes expected = (mode == 1 || mode == 4) ? ref::TdesCbc(key, kZeroIv, original, false)
                                                      : ref::AesCbc(key, kZeroIv, original, false);
      EXPECT_EQ(Hex(data), Hex(expected));
    }
  }
}

TEST(PinDecryptDLL, AesCipherLeavesPartialBlocksUntouched) {
  const Bytes bdk = RandomBytes(16);
  for (int32_t mode : {2, 3}) {
    const Bytes ksn = mode == 2 ? RandomKsn(2) : RandomBytes(12);
    Bytes data = RandomBytes(8);
    const Bytes original = data;
    EXPECT_EQ(PIN_DecryptDLL(mode, ksn.data(), bdk.data(), data.data(), 8), 1);
    EXPECT_EQ(Hex(data), Hex(original)) << "mode " << mode;
  }
}

TEST(PinEncryptDLL, RoundTripsWithPinDecryptDLL) {
  for (uint32_t length : {8u, 16u, 24u, 64u}) {
    const Bytes bdk = RandomBytes(16);
    const Bytes ksn = RandomKsn(5);
    Bytes data = RandomBytes(length);
    const Bytes original = data;
    ASSERT_EQ(PIN_EncryptDLL(1, ksn.data(), bdk.data(), data.data(), length), 1);
    const Bytes key = ref::PinKey(bdk, ksn);
    EXPECT_EQ(Hex(data), Hex(ref::TdesCbc(key, kZeroIv, original, true)));
    ASSERT_EQ(PIN_DecryptDLL(1, ksn.data(), bdk.data(), data.data(), length), 1);
    EXPECT_EQ(Hex(data), Hex(original)) << length;
  }
}

TEST(PinEncryptDLL, OtherModesWritePaddedAes) {
  // Length 8: one data block with zero fill and a trailer starting with 0x08.
  for (int32_t mode : {2, 3, 4, 0}) {
    const Bytes bdk = RandomBytes(16);
    const Bytes ksn = RandomKsn(3);
    Bytes data = RandomBytes(40);
    const Bytes original = data;
    ASSERT_EQ(PIN_EncryptDLL(mode, ksn.data(), bdk.data(), data.data(), 8), 1);
    const Bytes key = ref::PinKey(bdk, ksn);
    const Bytes clear = ref::AesCbc(key, kZeroIv, Slice(data, 0, 32), false);
    EXPECT_EQ(Hex(clear),
              Hex(Slice(original, 0, 8)) + "0000000000000000" + "08000000000000000000000000000000")
        << "mode " << mode;
    EXPECT_EQ(Hex(Slice(data, 32, 8)), Hex(Slice(original, 32, 8)));
    // PIN_DecryptDLL mode 2 (same key, AES) reverses it.
    ASSERT_EQ(PIN_DecryptDLL(2, ksn.data(), bdk.data(), data.data(), 32), 1);
    EXPECT_EQ(Hex(Slice(data, 0, 32)), Hex(clear));
  }
}

TEST(PinDecryptDLLFormatX, MethodsChooseTheInitialKey) {
  for (int trial = 0; trial < 4; ++trial) {
    const Bytes bdk = RandomBytes(16);
    const Bytes ksn = RandomBytes(12);
    const Bytes cipher = RandomBytes(16);
    // Method 1: the Triple-DES DUKPT IPEK of the first 8 KSN bytes.
    const Bytes ipek = ref::Ipek(bdk, ksn);
    const Bytes method1 = ref::AesWorkingKeyFrom(ipek, ksn, ref::kAesPinUsage);
    const Bytes standard = ref::AesWorkingKey(bdk, ksn, ref::kAesPinUsage);
    struct Case {
      int32_t method;
      int32_t mode;
      const Bytes& key;
    };
    const Case cases[] = {{1, 3, method1},  {1, 4, method1},  {0, 3, standard},
                          {0, 4, standard}, {2, 3, standard}, {-1, 4, standard}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "method " << c.method << " mode " << c.mode);
      Bytes data = cipher;
      ASSERT_EQ(PIN_DecryptDLL_FormatX(c.method, c.mode, ksn.data(), bdk.data(), data.data(), 16),
                1);
      const Bytes expected = c.mode == 4 ? ref::TdesCbc(c.key, kZeroIv, cipher, false)
                                         : ref::AesCbc(c.key, kZeroIv, cipher, false);
      EXPECT_EQ(Hex(data), Hex(expected));
    }
    // Method 0 and PIN_DecryptDLL mode 3 give the same plaintext.
    Bytes by_pin = cipher;
    Bytes by_format_x = cipher;
    ASSERT_EQ(PIN_DecryptDLL(3, ksn.data(), bdk.data(), by_pin.data(), 16), 1);
    ASSERT_EQ(PIN_DecryptDLL_FormatX(0, 3, ksn.data(), bdk.data(), by_format_x.data(), 16), 1);
    EXPECT_EQ(Hex(by_pin), Hex(by_format_x));
  }
}

TEST(PinDecryptDLLFormatX, OtherModesLeaveTheDataAndAnswer1) {
  const Bytes bdk = RandomBytes(16);
  const Bytes ksn = RandomBytes(12);
  for (int32_t mode : {0, 1, 2, 5, -3}) {
    for (uint32_t length : {0u, 16u}) {
      Bytes data = RandomBytes(16);
      const Bytes original = data;
      EXPECT_EQ(PIN_DecryptDLL_FormatX(1, mode, ksn.data(), bdk.data(), data.data(), length), 1)
          << "mode " << mode;
      EXPECT_EQ(Hex(data), Hex(original));
    }
  }
}

}  // namespace
}  // namespace decryptdll
