#include <gtest/gtest.h>

#include <cstring>

#include "DecryptDLL.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace {

using decryptdll::test::Bytes;
using decryptdll::test::FromHex;
using decryptdll::test::Hex;
using decryptdll::test::RandomBytes;
namespace ref = decryptdll::test::reference;

TEST(EncDecTdesEcb, MatchesOpenSslThreeKeyTripleDesBothWays) {
  for (int blocks : {1, 2, 7}) {
    const Bytes key = RandomBytes(24);
    const Bytes plain = RandomBytes(8 * blocks);
    Bytes cipher(plain.size());
    ASSERT_EQ(EncDec_TDESECB(0, key.data(), plain.data(), static_cast<int32_t>(plain.size()),
                             cipher.data(), static_cast<int32_t>(cipher.size())),
              1);
    EXPECT_EQ(cipher, ref::Cipher("DES-EDE3-ECB", key, {}, plain, true));
    Bytes back(plain.size());
    ASSERT_EQ(EncDec_TDESECB(1, key.data(), cipher.data(), static_cast<int32_t>(cipher.size()),
                             back.data(), static_cast<int32_t>(back.size())),
              1);
    EXPECT_EQ(back, plain);
  }
}

TEST(EncDecTdesEcb, EqualKeysGiveSingleDes) {
  // FIPS 46-3 / the classic worked example: key 133457799BBCDFF1.
  const Bytes key = FromHex("133457799BBCDFF1 133457799BBCDFF1 133457799BBCDFF1");
  const Bytes plain = FromHex("0123456789ABCDEF");
  Bytes out(8);
  ASSERT_EQ(EncDec_TDESECB(0, key.data(), plain.data(), 8, out.data(), 8), 1);
  EXPECT_EQ(Hex(out), "85E813540F0AB405");
}

TEST(EncDecTdesEcb, ZeroPadsShortInputToTheOutputLength) {
  const Bytes key = RandomBytes(24);
  const Bytes five = FromHex("0102030405");
  Bytes out(8, 0xEE);
  ASSERT_EQ(EncDec_TDESECB(0, key.data(), five.data(), 5, out.data(), 8), 1);
  EXPECT_EQ(out, ref::Cipher("DES-EDE3-ECB", key, {}, FromHex("0102030405000000"), true));
}

TEST(EncDecTdesEcb, DecryptsOnlyTheOutputLength) {
  const Bytes key = RandomBytes(24);
  const Bytes cipher = RandomBytes(16);
  Bytes out(16, 0xEE);
  ASSERT_EQ(EncDec_TDESECB(1, key.data(), cipher.data(), 16, out.data(), 8), 1);
  const Bytes first =
      ref::Cipher("DES-EDE3-ECB", key, {}, Bytes(cipher.begin(), cipher.begin() + 8), false);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), first);
  EXPECT_EQ(Bytes(out.begin() + 8, out.end()), Bytes(8, 0xEE));
}

TEST(EncDecTdesEcb, WorksInPlace) {
  const Bytes key = RandomBytes(24);
  const Bytes expected = ref::Cipher("DES-EDE3-ECB", key, {}, FromHex("0102030405000000"), true);
  Bytes buffer = FromHex("0102030405 EEEEEE EEEEEEEEEEEEEEEE");
  ASSERT_EQ(EncDec_TDESECB(0, key.data(), buffer.data(), 5, buffer.data(), 8), 1);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), expected);
  EXPECT_EQ(Bytes(buffer.begin() + 8, buffer.end()), Bytes(8, 0xEE));
}

TEST(EncDecTdesEcb, OtherDirectionsZeroFillTheOutput) {
  // The input length is not read for these directions: neither the block
  // rule of decryption nor the fit rules apply.
  const Bytes key = RandomBytes(24);
  const Bytes in = RandomBytes(16);
  struct Case {
    int32_t direction;
    int32_t in_len;
  } cases[] = {{2, 16}, {-1, 16}, {2, 12}, {2, 64}, {2, 0}, {7, -1}};
  for (const auto& c : cases) {
    Bytes out(24, 0xEE);
    ASSERT_EQ(EncDec_TDESECB(c.direction, key.data(), in.data(), c.in_len, out.data(), 16), 1)
        << "direction " << c.direction << " input length " << c.in_len;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), Bytes(16, 0));
    EXPECT_EQ(out[16], 0xEE);
  }
}

TEST(EncDecTdesEcb, RefusesWithOutputUntouched) {
  const Bytes key = RandomBytes(24);
  const Bytes in = RandomBytes(32);
  struct Case {
    const char* why;
    int32_t direction;
    bool null_key;
    bool null_in;
    int32_t in_len;
    int32_t out_len;
  } cases[] = {
      {"null key", 0, true, false, 8, 8},
      {"null input", 0, false, true, 8, 8},
      {"decrypt input off the block", 1, false, false, 12, 8},
      {"output off the block", 0, false, false, 8, 12},
      {"encrypt input larger than output", 0, false, false, 16, 8},
      {"decrypt output larger than input", 1, false, false, 8, 16},
      {"negative output length", 0, false, false, 0, -8},
      {"negative input length", 0, false, false, -8, 8},
  };
  for (const auto& c : cases) {
    Bytes out(32, 0xEE);
    EXPECT_EQ(EncDec_TDESECB(c.direction, c.null_key ? nullptr : key.data(),
                             c.null_in ? nullptr : in.data(), c.in_len, out.data(), c.out_len),
              0)
        << c.why;
    EXPECT_EQ(out, Bytes(32, 0xEE)) << c.why;
  }
}

TEST(AesDecrypt, MatchesOpenSslAes128CbcWithZeroIv) {
  const Bytes key = RandomBytes(16);
  const Bytes cipher = RandomBytes(64);
  Bytes out(64);
  ASSERT_EQ(AES_Decrypt(cipher.data(), out.data(), key.data(), 64), 1);
  EXPECT_EQ(out, ref::Cipher("AES-128-CBC", key, Bytes(16, 0), cipher, false));
}

TEST(AesDecrypt, OneBlockIsEcbAndTheSecondChains) {
  // FIPS-197 C.1.
  const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes block = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  Bytes cipher = block;
  cipher.insert(cipher.end(), block.begin(), block.end());
  Bytes out(32);
  ASSERT_EQ(AES_Decrypt(cipher.data(), out.data(), key.data(), 32), 1);
  EXPECT_EQ(Hex(out.data(), 16), "00112233445566778899AABBCCDDEEFF");
  // Second plaintext block: D(C2) xor C1 = plaintext xor C1.
  Bytes expected(16);
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  for (int i = 0; i < 16; ++i) expected[i] = plain[i] ^ block[i];
  EXPECT_EQ(Bytes(out.begin() + 16, out.end()), expected);
}

TEST(AesDecrypt, RefusesANullKeyAndLeavesAPartialBlockAlone) {
  const Bytes cipher = RandomBytes(32);
  Bytes out(32, 0xEE);
  EXPECT_EQ(AES_Decrypt(cipher.data(), out.data(), nullptr, 32), 0);
  EXPECT_EQ(out, Bytes(32, 0xEE));
  EXPECT_EQ(AES_Decrypt(cipher.data(), out.data(), cipher.data(), -16), 0);
  EXPECT_EQ(out, Bytes(32, 0xEE));

  const Bytes key = RandomBytes(16);
  ASSERT_EQ(AES_Decrypt(cipher.data(), out.data(), key.data(), 20), 1);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 16),
            ref::Cipher("AES-128-CBC", key, Bytes(16, 0),
                        Bytes(cipher.begin(), cipher.begin() + 16), false));
  EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Bytes(16, 0xEE));
}

}  // namespace
