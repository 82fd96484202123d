// AesCipher on both engines: FIPS-197 and SP 800-38A known answers,
// cross-checks against OpenSSL's AES on random keys and data in every mode,
// the precondition rules, IV handling and the padded encryption.
#include "ciphers/aes_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ciphers/aes_key128.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::RandomBytes;

AesMode ModeNamed(const std::string& name) {
  if (name == "CBC") return kAesCbc;
  if (name == "CFB") return kAesCfb;
  if (name == "OFB") return kAesOfb;
  return kAesEcb;
}

const char* OpensslModeName(AesMode mode) {
  switch (mode) {
    case kAesCbc:
      return "CBC";
    case kAesCfb:
      return "CFB";
    case kAesOfb:
      return "OFB";
    default:
      return "ECB";
  }
}

// OpenSSL's AES of the same key size and mode.
Bytes OpensslAes(AesMode mode, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt) {
  const std::string name = "AES-" + std::to_string(key.size() * 8) + "-" + OpensslModeName(mode);
  return test::reference::Cipher(name, key, mode == kAesEcb ? Bytes{} : iv, data, encrypt);
}

class AesCipherTest : public ::testing::TestWithParam<AesImplementation> {
 protected:
  void SetUp() override {
    if (GetParam() == AesImplementation::kAesNi && !AesCipher::CpuHasAesNi()) {
      GTEST_SKIP() << "the processor has no AES-NI";
    }
  }
};

TEST_P(AesCipherTest, RunsTheRequestedEngine) {
  AesCipher cipher(GetParam());
  EXPECT_EQ(GetParam() == AesImplementation::kAesNi, cipher.UsesAesNi());
  AesCipher automatic;
  EXPECT_EQ(AesCipher::CpuHasAesNi(), automatic.UsesAesNi());
}

TEST_P(AesCipherTest, KnownAnswers) {
  const auto vectors = test::LoadTestVectors("ciphers/aes.txt");
  ASSERT_FALSE(vectors.empty());
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.Where());
    const Bytes key = v.Bytes("Key");
    const Bytes plain = v.Bytes("Plaintext");
    const Bytes expected = v.Bytes("Ciphertext");
    AesCipher cipher(GetParam());
    cipher.MakeKey(key.data(), static_cast<int>(key.size()));
    if (v.Get("Mode") == "BLOCK") {
      uint8_t out[16];
      cipher.EncryptBlock(plain.data(), out);
      EXPECT_EQ(Hex(expected), Hex(out, 16));
      cipher.DecryptBlock(expected.data(), out);
      EXPECT_EQ(Hex(plain), Hex(out, 16));
      continue;
    }
    const AesMode mode = ModeNamed(v.Get("Mode"));
    if (v.Has("Iv")) cipher.SetIv(v.Bytes("Iv").data());
    const auto length = static_cast<uint32_t>(plain.size());
    Bytes out(plain.size());
    cipher.Encrypt(plain.data(), out.data(), length, mode);
    EXPECT_EQ(Hex(expected), Hex(out));
    cipher.Decrypt(expected.data(), out.data(), length, mode);
    EXPECT_EQ(Hex(plain), Hex(out));
    // In place, both ways.
    Bytes data = plain;
    cipher.Encrypt(data.data(), data.data(), length, mode);
    EXPECT_EQ(Hex(expected), Hex(data));
    cipher.Decrypt(data.data(), data.data(), length, mode);
    EXPECT_EQ(Hex(plain), Hex(data));
  }
}

TEST_P(AesCipherTest, MatchesOpensslOnRandomKeysAndData) {
  // Lengths cover a single block, the eight-block groups of the AES-NI
  // engine and the single blocks that follow them.
  for (int key_size : {16, 24, 32}) {
    for (AesMode mode : {kAesEcb, kAesCbc, kAesCfb, kAesOfb}) {
      for (uint32_t blocks : {1u, 7u, 8u, 9u, 16u, 37u}) {
        SCOPED_TRACE(std::to_string(key_size) + " " + OpensslModeName(mode) + " " +
                     std::to_string(blocks));
        const Bytes key = RandomBytes(static_cast<std::size_t>(key_size));
        const Bytes iv = RandomBytes(16);
        const Bytes plain = RandomBytes(16 * blocks);
        AesCipher cipher(GetParam());
        cipher.MakeKey(key.data(), key_size);
        cipher.SetIv(iv.data());
        Bytes data = plain;
        cipher.Encrypt(data.data(), data.data(), 16 * blocks, mode);
        ASSERT_EQ(Hex(OpensslAes(mode, key, iv, plain, true)), Hex(data));
        const Bytes cipher_text = RandomBytes(16 * blocks);
        Bytes out(cipher_text.size());
        cipher.Decrypt(cipher_text.data(), out.data(), 16 * blocks, mode);
        ASSERT_EQ(Hex(OpensslAes(mode, key, iv, cipher_text, false)), Hex(out));
        cipher.Decrypt(data.data(), data.data(), 16 * blocks, mode);
        ASSERT_EQ(Hex(plain), Hex(data));
      }
    }
  }
}

// The one-block encryption without an object: the FIPS-197 AES-128 example,
// OpenSSL on random keys and blocks, and output aliasing the key (as a key
// derivation chain runs it) or the input.
TEST_P(AesCipherTest, EncryptOneBlockMatchesOpenssl) {
  Bytes out(16);
  AesCipher::EncryptOneBlock(FromHex("000102030405060708090A0B0C0D0E0F").data(),
                             FromHex("00112233445566778899AABBCCDDEEFF").data(), out.data(),
                             GetParam());
  EXPECT_EQ("69C4E0D86A7B0430D8CDB78070B4C55A", Hex(out));
  for (int i = 0; i < 64; ++i) {
    const Bytes key = RandomBytes(16);
    const Bytes block = RandomBytes(16);
    const std::string expected = Hex(OpensslAes(kAesEcb, key, {}, block, true));
    AesCipher::EncryptOneBlock(key.data(), block.data(), out.data(), GetParam());
    EXPECT_EQ(expected, Hex(out));
    Bytes in_key = key;
    AesCipher::EncryptOneBlock(in_key.data(), block.data(), in_key.data(), GetParam());
    EXPECT_EQ(expected, Hex(in_key));
    Bytes in_block = block;
    AesCipher::EncryptOneBlock(key.data(), in_block.data(), in_block.data(), GetParam());
    EXPECT_EQ(expected, Hex(in_block));
  }
}

// The one-block decryption without an object: the FIPS-197 AES-128 example
// backwards, OpenSSL on random keys and blocks, in place and out of place.
TEST_P(AesCipherTest, DecryptOneBlockMatchesOpenssl) {
  Bytes out(16);
  AesCipher::DecryptOneBlock(FromHex("000102030405060708090A0B0C0D0E0F").data(),
                             FromHex("69C4E0D86A7B0430D8CDB78070B4C55A").data(), out.data(),
                             GetParam());
  EXPECT_EQ("00112233445566778899AABBCCDDEEFF", Hex(out));
  for (int i = 0; i < 64; ++i) {
    const Bytes key = RandomBytes(16);
    const Bytes block = RandomBytes(16);
    const std::string expected = Hex(OpensslAes(kAesEcb, key, {}, block, false));
    AesCipher::DecryptOneBlock(key.data(), block.data(), out.data(), GetParam());
    EXPECT_EQ(expected, Hex(out));
    Bytes in_block = block;
    AesCipher::DecryptOneBlock(key.data(), in_block.data(), in_block.data(), GetParam());
    EXPECT_EQ(expected, Hex(in_block));
  }
}

// The chain of one-block encryptions against the same chain on OpenSSL, for
// chains of 0 to 34 steps (the longest AES DUKPT derivation), into a separate
// buffer and over the starting key.
TEST_P(AesCipherTest, EncryptChainMatchesOpensslStepByStep) {
  for (std::size_t steps : {0u, 1u, 2u, 3u, 16u, 34u}) {
    SCOPED_TRACE(steps);
    const Bytes key = RandomBytes(16);
    const Bytes data = RandomBytes(16 * steps);
    Bytes expected = key;
    for (std::size_t i = 0; i < steps; ++i) {
      expected = OpensslAes(kAesEcb, expected, {},
                            Bytes(data.begin() + 16 * i, data.begin() + 16 * (i + 1)), true);
    }
    Bytes out(16, 0x5C);
    AesCipher::EncryptChain(key.data(), data.data(), steps, out.data(), GetParam());
    EXPECT_EQ(Hex(expected), Hex(out));
    Bytes in_key = key;
    AesCipher::EncryptChain(in_key.data(), data.data(), steps, in_key.data(), GetParam());
    EXPECT_EQ(Hex(expected), Hex(in_key));
  }
}

// AesKey128 keyed by a chain, against OpenSSL's chain step by step: its key
// is the chain's last, and its blocks are OpenSSL's encryptions and
// decryptions under that key, out of place and in place, including a
// decryption, an exclusive-or and a second decryption (ISO 9564-1 format 4).
// SetKey keys it with the key itself; unkeyed, it writes nothing.
TEST_P(AesCipherTest, AesKey128ByChainMatchesOpensslChainThenBlocks) {
  for (std::size_t steps : {0u, 1u, 3u, 18u, 34u}) {
    SCOPED_TRACE(steps);
    const Bytes key = RandomBytes(16);
    const Bytes data = RandomBytes(16 * steps);
    const Bytes block = RandomBytes(16);
    const Bytes mask = RandomBytes(16);
    Bytes last = key;
    for (std::size_t i = 0; i < steps; ++i) {
      last = OpensslAes(kAesEcb, last, {},
                        Bytes(data.begin() + 16 * i, data.begin() + 16 * (i + 1)), true);
    }
    const Bytes once = OpensslAes(kAesEcb, last, {}, block, false);
    Bytes middle = once;
    for (int j = 0; j < 16; ++j) middle[j] ^= mask[j];
    const std::string twice = Hex(OpensslAes(kAesEcb, last, {}, middle, false));
    const std::string encrypted = Hex(OpensslAes(kAesEcb, last, {}, block, true));

    AesKey128 chained(GetParam());
    Bytes out(16, 0x5C);
    chained.DecryptBlock(block.data(), out.data());
    EXPECT_EQ(Bytes(16, 0x5C), out) << "unkeyed";
    EXPECT_FALSE(chained.keyed());
    chained.SetByChain(key.data(), data.data(), steps);
    ASSERT_TRUE(chained.keyed());
    chained.CopyKey(out.data());
    EXPECT_EQ(Hex(last), Hex(out));
    chained.DecryptBlock(block.data(), out.data());
    EXPECT_EQ(Hex(once), Hex(out));
    chained.EncryptBlock(block.data(), out.data());
    EXPECT_EQ(encrypted, Hex(out));
    Bytes in_place = block;
    chained.DecryptBlock(in_place.data(), in_place.data());
    for (int j = 0; j < 16; ++j) in_place[j] ^= mask[j];
    chained.DecryptBlock(in_place.data(), in_place.data());
    EXPECT_EQ(twice, Hex(in_place));

    AesKey128 direct(GetParam());
    direct.SetKey(last.data());
    direct.DecryptBlock(block.data(), out.data());
    EXPECT_EQ(Hex(once), Hex(out));
  }
}

TEST_P(AesCipherTest, RefusedOperationsLeaveTheOutputUntouched) {
  const Bytes key = RandomBytes(16);
  const Bytes iv = RandomBytes(16);
  const Bytes plain = RandomBytes(48);
  struct Case {
    const char* name;
    bool keyed;
    bool with_iv;
    uint32_t length;
    int mode;
    bool null_in;
    bool null_out;
    bool padded_refused;  // EncryptPadded has the same reason to refuse
  };
  const Case cases[] = {
      {"unkeyed", false, true, 32, kAesCbc, false, false, true},
      {"unkeyed ECB", false, false, 32, kAesEcb, false, false, true},
      {"length 24", true, true, 24, kAesCbc, false, false, false},
      {"length 15", true, true, 15, kAesEcb, false, false, false},
      {"length 0", true, true, 0, kAesCbc, false, false, false},
      {"CBC without IV", true, false, 32, kAesCbc, false, false, true},
      {"CFB without IV", true, false, 32, kAesCfb, false, false, true},
      {"OFB without IV", true, false, 32, kAesOfb, false, false, true},
      {"mode 4", true, true, 32, 4, false, false, true},
      {"mode -1", true, true, 32, -1, false, false, true},
      {"null input", true, true, 32, kAesCbc, true, false, false},
      {"null output", true, true, 32, kAesCbc, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AesCipher cipher(GetParam());
    if (c.keyed) cipher.MakeKey(key.data(), 16);
    if (c.with_iv) cipher.SetIv(iv.data());
    for (bool encrypt : {true, false}) {
      Bytes out(48, 0x5C);
      const uint8_t* in = c.null_in ? nullptr : plain.data();
      uint8_t* target = c.null_out ? nullptr : out.data();
      const auto mode = static_cast<AesMode>(c.mode);
      if (encrypt) {
        cipher.Encrypt(in, target, c.length, mode);
        if (c.padded_refused) cipher.EncryptPadded(plain.data(), target, 16, mode);
      } else {
        cipher.Decrypt(in, target, c.length, mode);
      }
      EXPECT_EQ(Hex(Bytes(48, 0x5C)), Hex(out)) << (encrypt ? "encrypt" : "decrypt");
    }
  }
}

TEST_P(AesCipherTest, MakeKeyRefusesOtherLengths) {
  const Bytes key = RandomBytes(32);
  const Bytes plain = RandomBytes(16);
  for (int length : {0, 8, 15, 20, 31, 33}) {
    AesCipher fresh(GetParam());
    fresh.MakeKey(key.data(), length);
    Bytes out(16, 0x5C);
    fresh.Encrypt(plain.data(), out.data(), 16, kAesEcb);
    fresh.EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(Hex(Bytes(16, 0x5C)), Hex(out)) << "length " << length;
  }
  // A refused key keeps the key already set.
  AesCipher keyed(GetParam());
  keyed.MakeKey(key.data(), 16);
  keyed.MakeKey(key.data() + 16, 20);
  keyed.MakeKey(nullptr, 16);
  Bytes out(16);
  keyed.Encrypt(plain.data(), out.data(), 16, kAesEcb);
  EXPECT_EQ(Hex(OpensslAes(kAesEcb, Bytes(key.begin(), key.begin() + 16), {}, plain, true)),
            Hex(out));
}

TEST_P(AesCipherTest, EcbNeedsNoIvAndSetIvNullClearsIt) {
  const Bytes key = RandomBytes(16);
  const Bytes iv = RandomBytes(16);
  const Bytes plain = RandomBytes(32);
  AesCipher cipher(GetParam());
  cipher.MakeKey(key.data(), 16);
  Bytes out(32);
  cipher.Encrypt(plain.data(), out.data(), 32, kAesEcb);
  EXPECT_EQ(Hex(OpensslAes(kAesEcb, key, {}, plain, true)), Hex(out));
  cipher.SetIv(iv.data());
  cipher.SetIv(nullptr);
  Bytes untouched(32, 0x5C);
  cipher.Encrypt(plain.data(), untouched.data(), 32, kAesCbc);
  EXPECT_EQ(Hex(Bytes(32, 0x5C)), Hex(untouched));
}

TEST_P(AesCipherTest, StoredIvIsNotAdvanced) {
  const Bytes key = RandomBytes(24);
  const Bytes iv = RandomBytes(16);
  const Bytes plain = RandomBytes(64);
  for (AesMode mode : {kAesCbc, kAesCfb, kAesOfb}) {
    AesCipher cipher(GetParam());
    cipher.MakeKey(key.data(), 24);
    cipher.SetIv(iv.data());
    Bytes first(64);
    Bytes second(64);
    cipher.Encrypt(plain.data(), first.data(), 64, mode);
    cipher.Encrypt(plain.data(), second.data(), 64, mode);
    EXPECT_EQ(Hex(first), Hex(second)) << OpensslModeName(mode);
    Bytes back(64);
    cipher.Decrypt(first.data(), back.data(), 64, mode);
    cipher.Decrypt(first.data(), back.data(), 64, mode);
    EXPECT_EQ(Hex(plain), Hex(back)) << OpensslModeName(mode);
  }
}

// Every mode: the padded encryption streams the whole blocks and the tail,
// so each mode is checked against OpenSSL over the padded buffer.
TEST_P(AesCipherTest, EncryptPaddedAppendsTheLengthTrailer) {
  const Bytes key = RandomBytes(16);
  const Bytes iv = RandomBytes(16);
  struct Case {
    uint32_t length;
    uint32_t total;
    uint8_t trailer;
  };
  for (const AesMode mode : {kAesEcb, kAesCbc, kAesCfb, kAesOfb}) {
    for (const Case& c : {Case{0, 16, 16}, Case{1, 32, 1}, Case{15, 32, 15}, Case{16, 32, 16},
                          Case{20, 48, 4}, Case{32, 48, 16}, Case{33, 64, 1}, Case{47, 64, 15},
                          Case{48, 64, 16}, Case{100, 128, 4}}) {
      SCOPED_TRACE(std::string(OpensslModeName(mode)) + " length " + std::to_string(c.length));
      ASSERT_EQ(c.total, AesCipher::PaddedLength(c.length));
      const Bytes plain = RandomBytes(c.length);
      AesCipher cipher(GetParam());
      cipher.MakeKey(key.data(), 16);
      cipher.SetIv(iv.data());
      Bytes out(c.total + 8, 0x5C);  // eight guard bytes past the end
      cipher.EncryptPadded(plain.data(), out.data(), c.length, mode);
      EXPECT_EQ(Hex(Bytes(8, 0x5C)), Hex(out.data() + c.total, 8));
      // The expected clear buffer, built independently of the library.
      Bytes padded(c.total, 0);
      std::copy(plain.begin(), plain.end(), padded.begin());
      padded[c.total - 16] = c.trailer;
      EXPECT_EQ(Hex(OpensslAes(mode, key, iv, padded, true)), Hex(out.data(), c.total));
      Bytes decrypted(c.total);
      cipher.Decrypt(out.data(), decrypted.data(), c.total, mode);
      EXPECT_EQ(Hex(padded), Hex(decrypted));
      // In place: the buffer holds the input and receives the whole output.
      Bytes in_place(c.total, 0x77);
      std::copy(plain.begin(), plain.end(), in_place.begin());
      cipher.EncryptPadded(in_place.data(), in_place.data(), c.length, mode);
      EXPECT_EQ(Hex(out.data(), c.total), Hex(in_place));
    }
  }
}

TEST_P(AesCipherTest, EncryptPaddedRefusesLengthsWithoutAPaddedSize) {
  const Bytes key = RandomBytes(16);
  AesCipher cipher(GetParam());
  cipher.MakeKey(key.data(), 16);
  Bytes out(16, 0x5C);
  const uint8_t in[1] = {0};
  try {
    cipher.EncryptPadded(in, out.data(), 0xFFFFFFF0u, kAesEcb);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ("Allocating memory failed.", error.what());
  }
  EXPECT_EQ(Hex(Bytes(16, 0x5C)), Hex(out));
}

INSTANTIATE_TEST_SUITE_P(Engines, AesCipherTest,
                         ::testing::Values(AesImplementation::kPortable, AesImplementation::kAesNi),
                         [](const auto& info) {
                           return info.param == AesImplementation::kAesNi ? "AesNi" : "Portable";
                         });

}  // namespace
}  // namespace decryptdll
