// The block modes over every key handle: SP 800-38A and FIPS 81 known
// answers, OpenSSL's ECB, CBC, CFB and OFB on random keys, IVs and data, in
// place and out of place, the IV each mode hands back to continue a chain,
// and the refusals.
#include "ciphers/block_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <type_traits>

#include "ciphers/aes_key.h"
#include "ciphers/key_handle_cases.h"
#include "ciphers/tdes_key.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::KeyHandleCase;
using test::RandomBytes;

const char* const kModes[] = {"ECB", "CBC", "CFB", "OFB"};

// The mode |mode| of block_modes.h over |length| bytes; |iv| (one block) is
// read and updated.
template <typename Key>
bool RunMode(const Key& key, const std::string& mode, bool encrypt, Bytes& iv, const uint8_t* in,
             uint8_t* out, std::size_t length) {
  constexpr std::size_t n = Key::kBlockSize;
  if (iv.size() != n) {
    ADD_FAILURE() << "IV of " << iv.size() << " bytes";
    return false;
  }
  const std::span<uint8_t, n> chain(iv.data(), n);
  const std::span<const uint8_t> from(in, length);
  const std::span<uint8_t> to(out, length);
  if (mode == "ECB") return encrypt ? EcbEncrypt(key, from, to) : EcbDecrypt(key, from, to);
  if (mode == "CBC") {
    return encrypt ? CbcEncrypt(key, chain, from, to) : CbcDecrypt(key, chain, from, to);
  }
  if (mode == "CFB") {
    return encrypt ? CfbEncrypt(key, chain, from, to) : CfbDecrypt(key, chain, from, to);
  }
  if (mode == "OFB") return OfbCrypt(key, chain, from, to);
  ADD_FAILURE() << "no mode " << mode;
  return false;
}

// The IV a mode leaves after the whole blocks |cipher| of |plain|: the last
// cipher block (CBC, CFB), the last key stream block (OFB); ECB leaves it.
Bytes ExpectedNextIv(const std::string& mode, const Bytes& iv, const Bytes& plain,
                     const Bytes& cipher) {
  const std::size_t n = iv.size();
  if (mode == "ECB" || cipher.empty()) return iv;
  const Bytes last = test::Slice(cipher, cipher.size() - n, n);
  if (mode == "OFB") return test::reference::Xor(last, test::Slice(plain, plain.size() - n, n));
  return last;
}

using BlockModesTest = test::KeyHandleTest;

// Lengths from none to past the two-block and eight-block groups engines
// like to use; encryption of random plain text and decryption of random
// cipher text, each out of place and in place, with the IV handed back.
TEST_P(BlockModesTest, MatchesOpensslOnRandomData) {
  const KeyHandleCase& c = GetParam();
  const std::size_t n = c.block_size();
  for (const std::string mode : kModes) {
    for (std::size_t blocks : {0u, 1u, 2u, 3u, 8u, 9u, 17u}) {
      SCOPED_TRACE(mode + " over " + std::to_string(blocks) + " blocks");
      const Bytes key_bytes = RandomBytes(c.key_size);
      const Bytes iv = RandomBytes(n);
      const Bytes plain = RandomBytes(n * blocks);
      const Bytes cipher = RandomBytes(n * blocks);
      const Bytes encrypted =
          blocks == 0 ? Bytes{} : test::OpensslCrypt(c, mode, key_bytes, iv, plain, true);
      const Bytes decrypted =
          blocks == 0 ? Bytes{} : test::OpensslCrypt(c, mode, key_bytes, iv, cipher, false);
      test::WithKeyHandle(c, key_bytes, [&](const auto& key) {
        for (bool in_place : {false, true}) {
          SCOPED_TRACE(in_place ? "in place" : "out of place");
          Bytes chain = iv;
          Bytes data = plain;
          Bytes out(plain.size(), 0xA5);
          uint8_t* to = in_place ? data.data() : out.data();
          ASSERT_TRUE(RunMode(key, mode, true, chain, data.data(), to, data.size()));
          EXPECT_EQ(Hex(encrypted), Hex(in_place ? data : out));
          EXPECT_EQ(Hex(ExpectedNextIv(mode, iv, plain, encrypted)), Hex(chain));
          if (!in_place) {
            EXPECT_EQ(Hex(plain), Hex(data)) << "the input was changed";
          }

          chain = iv;
          data = cipher;
          to = in_place ? data.data() : out.data();
          ASSERT_TRUE(RunMode(key, mode, false, chain, data.data(), to, data.size()));
          EXPECT_EQ(Hex(decrypted), Hex(in_place ? data : out));
          EXPECT_EQ(Hex(ExpectedNextIv(mode, iv, decrypted, cipher)), Hex(chain));
        }
      });
    }
  }
}

// A message run in pieces, the IV handed from one call to the next, gives
// the one-call result, both ways.
TEST_P(BlockModesTest, PiecesChainThroughTheIv) {
  const KeyHandleCase& c = GetParam();
  const std::size_t n = c.block_size();
  for (const std::string mode : kModes) {
    SCOPED_TRACE(mode);
    const Bytes key_bytes = RandomBytes(c.key_size);
    const Bytes iv = RandomBytes(n);
    const Bytes plain = RandomBytes(n * 7);
    const Bytes expected = test::OpensslCrypt(c, mode, key_bytes, iv, plain, true);
    test::WithKeyHandle(c, key_bytes, [&](const auto& key) {
      Bytes chain = iv;
      Bytes data = plain;
      for (std::size_t at = 0, piece = 1; at < data.size(); at += piece * n, ++piece) {
        const std::size_t length = std::min(piece * n, data.size() - at);
        ASSERT_TRUE(RunMode(key, mode, true, chain, data.data() + at, data.data() + at, length));
      }
      EXPECT_EQ(Hex(expected), Hex(data));
      chain = iv;
      for (std::size_t at = 0; at < data.size(); at += 3 * n) {
        const std::size_t length = std::min(3 * n, data.size() - at);
        ASSERT_TRUE(RunMode(key, mode, false, chain, data.data() + at, data.data() + at, length));
      }
      EXPECT_EQ(Hex(plain), Hex(data));
    });
  }
}

// Partial blocks, lengths that differ and unkeyed handles are refused with
// nothing written, the IV included.
TEST_P(BlockModesTest, RefusesWhatDoesNotFit) {
  const KeyHandleCase& c = GetParam();
  const std::size_t n = c.block_size();
  const Bytes iv = RandomBytes(n);
  const Bytes in = RandomBytes(4 * n);
  struct Shape {
    const char* what;
    std::size_t in_length;
    std::size_t out_length;
  };
  const Shape shapes[] = {{"partial block", 2 * n + 1, 2 * n + 1},
                          {"less than a block", n - 1, n - 1},
                          {"shorter output", 2 * n, n},
                          {"longer output", n, 2 * n}};
  test::WithKeyHandle(c, RandomBytes(c.key_size), [&](const auto& key) {
    using Key = std::remove_cvref_t<decltype(key)>;
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(shape.what);
      Bytes chain = iv;
      Bytes out(4 * n, 0x5C);
      const std::span<uint8_t, Key::kBlockSize> span_iv(chain.data(), Key::kBlockSize);
      const std::span<const uint8_t> from(in.data(), shape.in_length);
      const std::span<uint8_t> to(out.data(), shape.out_length);
      EXPECT_FALSE(EcbEncrypt(key, from, to));
      EXPECT_FALSE(EcbDecrypt(key, from, to));
      EXPECT_FALSE(CbcEncrypt(key, span_iv, from, to));
      EXPECT_FALSE(CbcDecrypt(key, span_iv, from, to));
      EXPECT_FALSE(CfbEncrypt(key, span_iv, from, to));
      EXPECT_FALSE(CfbDecrypt(key, span_iv, from, to));
      EXPECT_FALSE(OfbCrypt(key, span_iv, from, to));
      EXPECT_EQ(Hex(Bytes(4 * n, 0x5C)), Hex(out));
      EXPECT_EQ(Hex(iv), Hex(chain));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Handles, BlockModesTest, ::testing::ValuesIn(test::AllKeyHandleCases()),
                         test::CaseName);

template <typename Key>
void ExpectModeKnownAnswer(const test::TestVector& v, const std::string& mode, const Key& key) {
  const Bytes plain = v.Bytes("Plaintext");
  const Bytes cipher = v.Bytes("Ciphertext");
  const Bytes iv = v.Has("Iv") ? v.Bytes("Iv") : Bytes(Key::kBlockSize, 0);
  Bytes chain = iv;
  Bytes data = plain;
  ASSERT_TRUE(RunMode(key, mode, true, chain, data.data(), data.data(), data.size()));
  EXPECT_EQ(Hex(cipher), Hex(data));
  chain = iv;
  Bytes out(data.size());
  ASSERT_TRUE(RunMode(key, mode, false, chain, data.data(), out.data(), data.size()));
  EXPECT_EQ(Hex(plain), Hex(out));
}

// SP 800-38A F.1-F.4 (aes.txt) on both AES engines.
TEST(BlockModesKnownAnswerTest, Sp800_38aAes) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("ciphers/aes.txt")) {
    const std::string mode = v.Get("Mode");
    if (mode == "BLOCK") continue;
    for (AesImplementation implementation :
         {AesImplementation::kPortable, AesImplementation::kAesNi}) {
      SCOPED_TRACE(v.Where());
      AesKey key(implementation);
      ASSERT_TRUE(key.SetKey(v.Bytes("Key")));
      ExpectModeKnownAnswer(v, mode, key);
    }
    ++checked;
  }
  EXPECT_LT(0, checked);
}

// The DES and Triple-DES ECB and CBC examples of des.txt (FIPS 81 and
// others).
TEST(BlockModesKnownAnswerTest, DesAndTripleDes) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("ciphers/des.txt")) {
    SCOPED_TRACE(v.Where());
    TdesKey key;
    ASSERT_TRUE(key.SetKey(v.Bytes("Key")));
    ExpectModeKnownAnswer(v, v.Get("Mode"), key);
    ++checked;
  }
  EXPECT_LT(0, checked);
}

TEST(BlockModesKnownAnswerTest, UnkeyedHandlesAreRefused) {
  AesKey aes;
  TdesKey tdes;
  for (const std::string mode : kModes) {
    SCOPED_TRACE(mode);
    Bytes aes_iv(16, 0x33), tdes_iv(8, 0x33);
    Bytes data(32, 0x5C);
    EXPECT_FALSE(RunMode(aes, mode, true, aes_iv, data.data(), data.data(), data.size()));
    EXPECT_FALSE(RunMode(tdes, mode, false, tdes_iv, data.data(), data.data(), data.size()));
    EXPECT_EQ(Hex(Bytes(32, 0x5C)), Hex(data));
    EXPECT_EQ(Hex(Bytes(16, 0x33)), Hex(aes_iv));
    EXPECT_EQ(Hex(Bytes(8, 0x33)), Hex(tdes_iv));
  }
}

}  // namespace
}  // namespace decryptdll
