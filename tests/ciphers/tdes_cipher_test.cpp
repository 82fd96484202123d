// TdesCipher: published known answers, cross-checks against OpenSSL's DES on
// random keys and data, CBC chaining rules, the key check value and XorBytes.
#include "ciphers/tdes_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::RandomBytes;

// OpenSSL's DES runs through ref::Cipher: single DES as three-key
// Triple-DES with K1 = K2 = K3 and two-key Triple-DES as DES-EDE, both in the
// default provider.
namespace ref = test::reference;

// The key of the OpenSSL cipher that computes the same function as
// TdesCipher under |key| (8 or 16 bytes).
Bytes OpensslKey(const Bytes& key) {
  if (key.size() == 16) return key;
  Bytes triple;
  for (int i = 0; i < 3; ++i) triple.insert(triple.end(), key.begin(), key.end());
  return triple;
}

std::string OpensslName(std::size_t key_size, bool cbc) {
  if (key_size == 16) return cbc ? "DES-EDE-CBC" : "DES-EDE-ECB";
  return cbc ? "DES-EDE3-CBC" : "DES-EDE3-ECB";
}

uint32_t Blocks(const Bytes& data) { return static_cast<uint32_t>(data.size() / 8); }

TEST(TdesCipherTest, KnownAnswers) {
  const auto vectors = test::LoadTestVectors("ciphers/des.txt");
  ASSERT_FALSE(vectors.empty());
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.Where());
    const bool triple = v.Get("Algorithm") == "TDES";
    const bool cbc = v.Get("Mode") == "CBC";
    const Bytes key = v.Bytes("Key");
    const Bytes plain = v.Bytes("Plaintext");
    const Bytes expected = v.Bytes("Ciphertext");
    ASSERT_EQ(key.size(), triple ? 16u : 8u);
    TdesCipher cipher;
    Bytes data = plain;
    if (cbc) {
      const Bytes iv = v.Bytes("Iv");
      if (triple) {
        cipher.TdesCbcEncrypt(data.data(), key.data(), iv.data(),
                              static_cast<uint16_t>(Blocks(data)));
      } else {
        cipher.DesCbcEncrypt(data.data(), key.data(), iv.data(),
                             static_cast<uint16_t>(Blocks(data)));
      }
      EXPECT_EQ(Hex(expected), Hex(data));
      if (triple) {
        cipher.TdesCbcDecrypt(data.data(), key.data(), iv.data(),
                              static_cast<uint16_t>(Blocks(data)));
      } else {
        cipher.DesCbcDecrypt(data.data(), key.data(), iv.data(),
                             static_cast<uint16_t>(Blocks(data)));
      }
      EXPECT_EQ(Hex(plain), Hex(data));
      continue;
    }
    if (triple) {
      cipher.TdesEncrypt(data.data(), key.data(), Blocks(data));
    } else {
      cipher.DesEncrypt(data.data(), key.data(), Blocks(data));
    }
    EXPECT_EQ(Hex(expected), Hex(data));
    if (triple) {
      cipher.TdesDecrypt(data.data(), key.data(), Blocks(data));
    } else {
      cipher.DesDecrypt(data.data(), key.data(), Blocks(data));
    }
    EXPECT_EQ(Hex(plain), Hex(data));
    // One block per call gives the same answer block by block.
    for (std::size_t offset = 0; offset < plain.size(); offset += 8) {
      uint8_t block[8];
      std::memcpy(block, plain.data() + offset, 8);
      triple ? cipher.TdesEncrypt(block, key.data(), 1) : cipher.DesEncrypt(block, key.data(), 1);
      EXPECT_EQ(Hex(expected.data() + offset, 8), Hex(block, 8));
      triple ? cipher.TdesDecrypt(block, key.data(), 1) : cipher.DesDecrypt(block, key.data(), 1);
      EXPECT_EQ(Hex(plain.data() + offset, 8), Hex(block, 8));
    }
  }
}

struct CrossCheckCase {
  const char* name;
  std::size_t key_size;
  bool cbc;
};

class TdesOpensslTest : public ::testing::TestWithParam<CrossCheckCase> {};

TEST_P(TdesOpensslTest, MatchesOpensslOnRandomKeysAndData) {
  const CrossCheckCase& c = GetParam();
  TdesCipher cipher;  // one object for every key: no stale schedule may leak
  for (uint32_t blocks : {1u, 2u, 3u, 8u, 17u, 128u}) {
    for (int trial = 0; trial < 8; ++trial) {
      const Bytes key = RandomBytes(c.key_size);
      const Bytes iv = RandomBytes(8);
      const Bytes plain = RandomBytes(8 * blocks);
      const Bytes expected = ref::Cipher(OpensslName(c.key_size, c.cbc), OpensslKey(key),
                                         c.cbc ? iv : Bytes{}, plain, true);
      Bytes data = plain;
      if (c.cbc) {
        if (c.key_size == 16) {
          cipher.TdesCbcEncrypt(data.data(), key.data(), iv.data(), static_cast<uint16_t>(blocks));
        } else {
          cipher.DesCbcEncrypt(data.data(), key.data(), iv.data(), static_cast<uint16_t>(blocks));
        }
      } else if (c.key_size == 16) {
        cipher.TdesEncrypt(data.data(), key.data(), blocks);
      } else {
        cipher.DesEncrypt(data.data(), key.data(), blocks);
      }
      ASSERT_EQ(Hex(expected), Hex(data)) << "blocks " << blocks;
      // Decrypt OpenSSL's ciphertext in place with ours.
      if (c.cbc) {
        if (c.key_size == 16) {
          cipher.TdesCbcDecrypt(data.data(), key.data(), iv.data(), static_cast<uint16_t>(blocks));
        } else {
          cipher.DesCbcDecrypt(data.data(), key.data(), iv.data(), static_cast<uint16_t>(blocks));
        }
      } else if (c.key_size == 16) {
        cipher.TdesDecrypt(data.data(), key.data(), blocks);
      } else {
        cipher.DesDecrypt(data.data(), key.data(), blocks);
      }
      ASSERT_EQ(Hex(plain), Hex(data)) << "blocks " << blocks;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, TdesOpensslTest,
                         ::testing::Values(CrossCheckCase{"DesEcb", 8, false},
                                           CrossCheckCase{"DesCbc", 8, true},
                                           CrossCheckCase{"TdesEcb", 16, false},
                                           CrossCheckCase{"TdesCbc", 16, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pair operations key the second block through the mask's round keys;
// OpenSSL keys it with the masked key itself. Random masks as well as the
// ANSI X9.24-1 key mask C0C0C0C000000000.
TEST(TdesCipherTest, PairsEqualOpensslUnderTheKeyAndTheMaskedKey) {
  std::vector<Bytes> masks = {FromHex("C0C0C0C000000000"), FromHex("0000000000000000")};
  for (int i = 0; i < 16; ++i) masks.push_back(RandomBytes(8));
  for (const Bytes& mask : masks) {
    SCOPED_TRACE(Hex(mask));
    const DesKeyMask key_mask = MakeDesKeyMask(mask.data());
    const Bytes key8 = RandomBytes(8);
    const Bytes key16 = RandomBytes(16);
    const Bytes first = RandomBytes(8);
    const Bytes second = RandomBytes(8);
    TdesCipher cipher;

    Bytes a = first, b = second;
    cipher.DesEncryptPair(a.data(), b.data(), key8.data(), key_mask);
    EXPECT_EQ(Hex(ref::DesEcb(key8, first)), Hex(a));
    EXPECT_EQ(Hex(ref::DesEcb(ref::Xor(key8, mask), second)), Hex(b));

    a = first;
    b = second;
    cipher.TdesEncryptPair(a.data(), b.data(), key16.data(), key_mask);
    Bytes mask16 = mask;
    mask16.insert(mask16.end(), mask.begin(), mask.end());
    EXPECT_EQ(Hex(ref::TdesEcb(key16, first)), Hex(a));
    EXPECT_EQ(Hex(ref::TdesEcb(ref::Xor(key16, mask16), second)), Hex(b));
  }
}

TEST(TdesCipherTest, EqualHalvesGiveSingleDes) {
  for (int trial = 0; trial < 16; ++trial) {
    const Bytes half = RandomBytes(8);
    Bytes key = half;
    key.insert(key.end(), half.begin(), half.end());
    const Bytes plain = RandomBytes(32);
    Bytes triple = plain;
    Bytes single = plain;
    TdesCipher cipher;
    cipher.TdesEncrypt(triple.data(), key.data(), 4);
    cipher.DesEncrypt(single.data(), half.data(), 4);
    EXPECT_EQ(Hex(single), Hex(triple));
  }
}

TEST(TdesCipherTest, CbcLeavesIvAndTrailingBytesAlone) {
  const Bytes key = FromHex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes iv = RandomBytes(8);
  const Bytes iv_before = iv;
  const Bytes plain = RandomBytes(29);  // three blocks and five trailing bytes
  Bytes data = plain;
  TdesCipher cipher;
  cipher.TdesCbcEncrypt(data.data(), key.data(), iv.data(), 3);
  EXPECT_EQ(Hex(iv_before), Hex(iv));
  EXPECT_EQ(Hex(plain.data() + 24, 5), Hex(data.data() + 24, 5));
  EXPECT_NE(Hex(plain.data(), 24), Hex(data.data(), 24));
  cipher.TdesCbcDecrypt(data.data(), key.data(), iv.data(), 3);
  EXPECT_EQ(Hex(iv_before), Hex(iv));
  EXPECT_EQ(Hex(plain), Hex(data));
}

TEST(TdesCipherTest, EcbLeavesTrailingBytesAlone) {
  const Bytes key = RandomBytes(16);
  const Bytes plain = RandomBytes(21);
  Bytes data = plain;
  TdesCipher cipher;
  cipher.TdesEncrypt(data.data(), key.data(), 2);
  EXPECT_EQ(Hex(plain.data() + 16, 5), Hex(data.data() + 16, 5));
  cipher.DesEncrypt(data.data(), key.data(), 2);
  EXPECT_EQ(Hex(plain.data() + 16, 5), Hex(data.data() + 16, 5));
}

TEST(TdesCipherTest, CbcWithNoBlocksDoesNothing) {
  const Bytes key = RandomBytes(16);
  const Bytes iv = RandomBytes(8);
  const Bytes plain = RandomBytes(16);
  for (bool triple : {false, true}) {
    Bytes data = plain;
    TdesCipher cipher;
    triple ? cipher.TdesCbcEncrypt(data.data(), key.data(), iv.data(), 0)
           : cipher.DesCbcEncrypt(data.data(), key.data(), iv.data(), 0);
    EXPECT_EQ(Hex(plain), Hex(data));
    triple ? cipher.TdesCbcDecrypt(data.data(), key.data(), iv.data(), 0)
           : cipher.DesCbcDecrypt(data.data(), key.data(), iv.data(), 0);
    EXPECT_EQ(Hex(plain), Hex(data));
  }
}

TEST(TdesCipherTest, CbcChainsFromTheIv) {
  // Second block equals ECB of (P1 XOR C0): checked against the ECB engine.
  const Bytes key = RandomBytes(16);
  const Bytes iv = RandomBytes(8);
  const Bytes plain = RandomBytes(16);
  Bytes cbc = plain;
  TdesCipher cipher;
  cipher.TdesCbcEncrypt(cbc.data(), key.data(), iv.data(), 2);
  Bytes manual = plain;
  XorBytes(manual.data(), iv.data(), manual.data(), 8);
  cipher.TdesEncrypt(manual.data(), key.data(), 1);
  XorBytes(manual.data() + 8, manual.data(), manual.data() + 8, 8);
  cipher.TdesEncrypt(manual.data() + 8, key.data(), 1);
  EXPECT_EQ(Hex(manual), Hex(cbc));
}

TEST(TdesCipherTest, SeparateObjectsRunConcurrently) {
  struct Job {
    Bytes key, plain, expected, result;
  };
  std::vector<Job> jobs(4);
  for (auto& job : jobs) {
    job.key = RandomBytes(16);
    job.plain = RandomBytes(8 * 64);
    job.expected = ref::Cipher("DES-EDE-ECB", job.key, {}, job.plain, true);
  }
  std::vector<std::thread> threads;
  for (auto& job : jobs) {
    threads.emplace_back([&job] {
      TdesCipher cipher;
      bool all_equal = true;
      for (int round = 0; round < 200 && all_equal; ++round) {
        Bytes data = job.plain;
        cipher.TdesEncrypt(data.data(), job.key.data(), 64);
        all_equal = data == job.expected;
        job.result = data;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& job : jobs) EXPECT_EQ(Hex(job.expected), Hex(job.result));
}

TEST(ComputeKcvTest, KnownValueOfTheTestBdk) {
  // ANSI X9.24-1 test BDK; its check value 08D7B4 is confirmed against
  // OpenSSL in MatchesOpenssl below.
  const Bytes bdk = FromHex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes bdk_before = bdk;
  uint8_t kcv[3] = {0xAA, 0xAA, 0xAA};
  ComputeKcv(bdk.data(), kcv, 16);
  EXPECT_EQ("08D7B4", Hex(kcv, 3));
  EXPECT_EQ(Hex(bdk_before), Hex(bdk));
}

TEST(ComputeKcvTest, MatchesOpenssl) {
  const Bytes zeros(8, 0);
  for (int trial = 0; trial < 16; ++trial) {
    const Bytes key16 = RandomBytes(16);
    const Bytes key8 = RandomBytes(8);
    uint8_t kcv[3];
    ComputeKcv(key16.data(), kcv, 16);
    EXPECT_EQ(Hex(ref::Cipher("DES-EDE-ECB", key16, {}, zeros, true)).substr(0, 6), Hex(kcv, 3));
    ComputeKcv(key8.data(), kcv, 8);
    EXPECT_EQ(Hex(ref::Cipher("DES-EDE3-ECB", OpensslKey(key8), {}, zeros, true)).substr(0, 6),
              Hex(kcv, 3));
  }
}

TEST(ComputeKcvTest, OtherLengthsGiveZero) {
  const Bytes key = RandomBytes(32);
  for (int length : {0, 7, 9, 15, 24, 32}) {
    uint8_t kcv[3] = {0xAA, 0xAA, 0xAA};
    ComputeKcv(key.data(), kcv, length);
    EXPECT_EQ("000000", Hex(kcv, 3)) << "length " << length;
  }
}

TEST(XorBytesTest, CombinesAndAliases) {
  const Bytes a = FromHex("00FF0F F0A55A");
  const Bytes b = FromHex("FFFF00 0F5AA5");
  struct Case {
    const char* name;
    int alias;  // 0 separate output, 1 output is a, 2 output is b
  };
  for (const Case& c : {Case{"separate", 0}, Case{"into a", 1}, Case{"into b", 2}}) {
    Bytes first = a;
    Bytes second = b;
    Bytes separate(a.size(), 0x11);
    uint8_t* out = c.alias == 1 ? first.data() : c.alias == 2 ? second.data() : separate.data();
    XorBytes(first.data(), second.data(), out, a.size());
    EXPECT_EQ("FF000FFFFFFF", Hex(out, a.size())) << c.name;
  }
  Bytes untouched(4, 0x11);
  XorBytes(a.data(), b.data(), untouched.data(), 0);
  EXPECT_EQ("11111111", Hex(untouched));
}

}  // namespace
}  // namespace decryptdll
