// CMAC over AesKey and TdesKey: the NIST SP 800-38B, NIST CSRC and RFC 4493
// examples, OpenSSL's EVP_MAC "CMAC" on random keys and messages of every
// length around the block boundaries, and the truncated-tag verification.
#include "ciphers/cmac.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <type_traits>

#include "ciphers/aes_key.h"
#include "ciphers/key_handle_cases.h"
#include "ciphers/tdes_key.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::KeyHandleCase;
using test::RandomBytes;

// The full tag of |message|, or empty when Cmac refuses.
template <typename Key>
Bytes TagOf(const Key& key, const Bytes& message) {
  Bytes tag(Key::kBlockSize, 0xA5);
  if (!Cmac(key, message, std::span<uint8_t, Key::kBlockSize>(tag.data(), Key::kBlockSize))) {
    return {};
  }
  return tag;
}

// The key handle of an example's Algorithm, on each AES engine.
template <typename F>
void WithExampleKey(const test::TestVector& v, F&& f) {
  const std::string algorithm = v.Get("Algorithm");
  const Bytes key_bytes = v.Bytes("Key");
  if (algorithm.rfind("CMAC-AES", 0) == 0) {
    for (AesImplementation implementation :
         {AesImplementation::kPortable, AesImplementation::kAesNi}) {
      AesKey key(implementation);
      ASSERT_TRUE(key.SetKey(key_bytes));
      f(key);
    }
  } else {
    ASSERT_EQ(algorithm == "CMAC-TDES2" ? 16u : 24u, key_bytes.size());
    TdesKey key;
    ASSERT_TRUE(key.SetKey(key_bytes));
    f(key);
  }
}

TEST(CmacTest, PublishedExamples) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("ciphers/cmac.txt")) {
    if (v.Get("Algorithm") == "CMAC-AES128-SUBKEYS") continue;
    SCOPED_TRACE(v.Where());
    const Bytes message = v.Has("Message") ? v.Bytes("Message") : Bytes{};
    ASSERT_EQ(v.Int("Mlen"), static_cast<long long>(8 * message.size()));
    const Bytes tag = v.Bytes("Tag");
    WithExampleKey(v, [&](const auto& key) {
      EXPECT_EQ(Hex(tag), Hex(TagOf(key, message)));
      EXPECT_TRUE(CmacVerify(key, message, tag));
      if (v.Has("ReportedPublishedTag")) {
        EXPECT_FALSE(CmacVerify(key, message, v.Bytes("ReportedPublishedTag")));
      }
    });
    ++checked;
  }
  EXPECT_LE(30, checked);
}

// RFC 4493 section 4: L = E(0), K1 and K2 of the AES-128 example key.
TEST(CmacTest, SubkeysOfRfc4493) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("ciphers/cmac.txt")) {
    if (v.Get("Algorithm") != "CMAC-AES128-SUBKEYS") continue;
    SCOPED_TRACE(v.Where());
    WithExampleKey(v, [&](const auto& key) {
      constexpr std::size_t n = std::remove_cvref_t<decltype(key)>::kBlockSize;
      Bytes k1(n), k2(n);
      ASSERT_TRUE(CmacSubkeys(key, std::span<uint8_t, n>(k1.data(), n),
                              std::span<uint8_t, n>(k2.data(), n)));
      EXPECT_EQ(Hex(v.Bytes("K1")), Hex(k1));
      EXPECT_EQ(Hex(v.Bytes("K2")), Hex(k2));
      const Bytes zero(n, 0);
      Bytes l(n);
      key.EncryptBlock(zero.data(), l.data());
      EXPECT_EQ(Hex(v.Bytes("L")), Hex(l));
    });
    ++checked;
  }
  EXPECT_EQ(1, checked);
}

using CmacOpensslTest = test::KeyHandleTest;

// Every length from the empty message to past three blocks, where the last
// block is whole, partial or absent, and a long message.
TEST_P(CmacOpensslTest, MatchesOpensslOnRandomMessages) {
  const KeyHandleCase& c = GetParam();
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 3 * c.block_size() + 1; ++length)
    lengths.push_back(length);
  lengths.push_back(1000);
  for (std::size_t length : lengths) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    const Bytes key_bytes = RandomBytes(c.key_size);
    const Bytes message = RandomBytes(length);
    const Bytes expected = test::OpensslCmac(c, key_bytes, message);
    test::WithKeyHandle(
        c, key_bytes, [&](const auto& key) { EXPECT_EQ(Hex(expected), Hex(TagOf(key, message))); });
  }
}

// The subkeys against their definition on OpenSSL's block: K1 = dbl(E(0)),
// K2 = dbl(K1), with R_b 0x87 (128-bit block) or 0x1B (64-bit). Keys are
// drawn until both values of the carried-out bit were seen for each.
TEST_P(CmacOpensslTest, SubkeysDoubleInTheBlockField) {
  const KeyHandleCase& c = GetParam();
  const std::size_t n = c.block_size();
  const uint8_t rb = n == 16 ? 0x87 : 0x1B;
  const auto doubled = [&](const Bytes& x) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = static_cast<uint8_t>(x[i] << 1);
      if (i + 1 < n) out[i] = static_cast<uint8_t>(out[i] | (x[i + 1] >> 7));
    }
    if ((x[0] & 0x80) != 0) out[n - 1] ^= rb;
    return out;
  };
  bool carries[2][2] = {};
  for (int i = 0; i < 200 && !(carries[0][0] && carries[0][1] && carries[1][0] && carries[1][1]);
       ++i) {
    const Bytes key_bytes = RandomBytes(c.key_size);
    const Bytes l = test::OpensslCrypt(c, "ECB", key_bytes, {}, Bytes(n, 0), true);
    const Bytes k1 = doubled(l);
    const Bytes k2 = doubled(k1);
    carries[0][l[0] >> 7] = true;
    carries[1][k1[0] >> 7] = true;
    test::WithKeyHandle(c, key_bytes, [&](const auto& key) {
      using Key = std::remove_cvref_t<decltype(key)>;
      Bytes got1(n), got2(n);
      ASSERT_TRUE(CmacSubkeys(key, std::span<uint8_t, Key::kBlockSize>(got1.data(), n),
                              std::span<uint8_t, Key::kBlockSize>(got2.data(), n)));
      EXPECT_EQ(Hex(k1), Hex(got1));
      EXPECT_EQ(Hex(k2), Hex(got2));
    });
  }
  EXPECT_TRUE(carries[0][0] && carries[0][1] && carries[1][0] && carries[1][1]);
}

// Verification takes the leftmost 4 to block-size bytes of the tag, and
// fails for a tag with any one bit changed, for another message and for a
// length outside that range.
TEST_P(CmacOpensslTest, VerifiesTruncatedTags) {
  const KeyHandleCase& c = GetParam();
  const std::size_t n = c.block_size();
  const Bytes key_bytes = RandomBytes(c.key_size);
  const Bytes message = RandomBytes(2 * n + 3);
  const Bytes tag = test::OpensslCmac(c, key_bytes, message);
  ASSERT_EQ(n, tag.size());
  test::WithKeyHandle(c, key_bytes, [&](const auto& key) {
    for (std::size_t length = kCmacMinimumTagLength; length <= n; ++length) {
      SCOPED_TRACE(length);
      const Bytes truncated = test::Slice(tag, 0, length);
      EXPECT_TRUE(CmacVerify(key, message, truncated));
      for (std::size_t bit = 0; bit < 8 * length; ++bit) {
        Bytes changed = truncated;
        changed[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        ASSERT_FALSE(CmacVerify(key, message, changed)) << "bit " << bit;
      }
      Bytes other_message = message;
      other_message.back() ^= 1;
      EXPECT_FALSE(CmacVerify(key, other_message, truncated));
    }
    EXPECT_FALSE(CmacVerify(key, message, test::Slice(tag, 0, kCmacMinimumTagLength - 1)));
    EXPECT_FALSE(CmacVerify(key, message, Bytes{}));
    Bytes longer = tag;
    longer.push_back(0);
    EXPECT_FALSE(CmacVerify(key, message, longer));
  });
}

INSTANTIATE_TEST_SUITE_P(Handles, CmacOpensslTest, ::testing::ValuesIn(test::CmacKeyHandleCases()),
                         test::CaseName);

TEST(CmacTest, UnkeyedHandlesAreRefused) {
  const AesKey aes;
  const TdesKey tdes;
  const Bytes message = RandomBytes(20);
  Bytes aes_tag(16, 0x5C), tdes_tag(8, 0x5C);
  EXPECT_FALSE(Cmac(aes, message, std::span<uint8_t, 16>(aes_tag.data(), 16)));
  EXPECT_FALSE(Cmac(tdes, message, std::span<uint8_t, 8>(tdes_tag.data(), 8)));
  EXPECT_EQ(Hex(Bytes(16, 0x5C)), Hex(aes_tag));
  EXPECT_EQ(Hex(Bytes(8, 0x5C)), Hex(tdes_tag));
  EXPECT_FALSE(CmacVerify(aes, message, aes_tag));
  EXPECT_FALSE(CmacVerify(tdes, message, tdes_tag));
}

}  // namespace
}  // namespace decryptdll
