// AesKey and TdesKey: the FIPS-197 and DES known answers, OpenSSL's ECB on
// random keys and blocks of every key size (AES on both engines), in place
// and out of place, and the key-size rules of SetKey.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ciphers/aes_key.h"
#include "ciphers/key_handle_cases.h"
#include "ciphers/tdes_key.h"
#include "frame/test_seam.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::KeyHandleCase;
using test::RandomBytes;

// One block each way through the handle, out of place and in place.
template <typename Key>
void ExpectBlockBothWays(const Key& key, const Bytes& plain, const Bytes& cipher) {
  Bytes out(plain.size(), 0xA5);
  key.EncryptBlock(plain.data(), out.data());
  EXPECT_EQ(Hex(cipher), Hex(out));
  key.DecryptBlock(cipher.data(), out.data());
  EXPECT_EQ(Hex(plain), Hex(out));
  Bytes in_place = plain;
  key.EncryptBlock(in_place.data(), in_place.data());
  EXPECT_EQ(Hex(cipher), Hex(in_place));
  key.DecryptBlock(in_place.data(), in_place.data());
  EXPECT_EQ(Hex(plain), Hex(in_place));
}

class AesKeyTest : public ::testing::TestWithParam<AesImplementation> {
 protected:
  void SetUp() override {
    if (GetParam() == AesImplementation::kAesNi && !AesCipher::CpuHasAesNi()) {
      GTEST_SKIP() << "the processor has no AES-NI";
    }
  }
};

// The FIPS-197 appendix C examples of aes.txt (Mode = BLOCK), each size.
TEST_P(AesKeyTest, Fips197KnownAnswers) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("ciphers/aes.txt")) {
    if (v.Get("Mode") != "BLOCK") continue;
    SCOPED_TRACE(v.Where());
    AesKey key(GetParam());
    ASSERT_TRUE(key.SetKey(v.Bytes("Key")));
    EXPECT_EQ(v.Bytes("Key").size(), key.key_size());
    ExpectBlockBothWays(key, v.Bytes("Plaintext"), v.Bytes("Ciphertext"));
    ++checked;
  }
  EXPECT_EQ(3, checked) << "one FIPS-197 example per key size";
}

TEST_P(AesKeyTest, MatchesOpensslOnRandomKeysAndBlocks) {
  for (std::size_t size : {16u, 24u, 32u}) {
    for (int i = 0; i < 32; ++i) {
      SCOPED_TRACE(std::to_string(size) + "-byte key, round " + std::to_string(i));
      const Bytes key_bytes = RandomBytes(size);
      const Bytes plain = RandomBytes(16);
      AesKey key(GetParam());
      ASSERT_TRUE(key.SetKey(key_bytes));
      ASSERT_EQ(GetParam() == AesImplementation::kAesNi, key.UsesAesNi());
      ExpectBlockBothWays(key, plain, test::reference::AesEcb(key_bytes, plain));
    }
  }
}

// Re-keying replaces the schedule, across key sizes.
TEST_P(AesKeyTest, ReKeyingReplacesTheSchedule) {
  AesKey key(GetParam());
  const Bytes plain = RandomBytes(16);
  for (std::size_t size : {32u, 16u, 24u, 16u}) {
    const Bytes key_bytes = RandomBytes(size);
    ASSERT_TRUE(key.SetKey(key_bytes));
    EXPECT_EQ(size, key.key_size());
    ExpectBlockBothWays(key, plain, test::reference::AesEcb(key_bytes, plain));
  }
}

// Other sizes leave the handle unkeyed, even one keyed before, and an
// unkeyed handle leaves the output as it was.
TEST_P(AesKeyTest, OtherKeySizesLeaveTheHandleUnkeyed) {
  AesKey key(GetParam());
  EXPECT_FALSE(key.keyed());
  EXPECT_EQ(0u, key.key_size());
  for (std::size_t size : {0u, 8u, 15u, 17u, 20u, 31u, 33u, 64u}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(key.SetKey(RandomBytes(16)));
    ASSERT_TRUE(key.keyed());
    EXPECT_FALSE(key.SetKey(Bytes(size, 0x11)));
    EXPECT_FALSE(key.keyed());
    EXPECT_EQ(0u, key.key_size());
    const Bytes in = RandomBytes(16);
    Bytes out(16, 0x5C);
    key.EncryptBlock(in.data(), out.data());
    EXPECT_EQ(Hex(Bytes(16, 0x5C)), Hex(out));
    key.DecryptBlock(in.data(), out.data());
    EXPECT_EQ(Hex(Bytes(16, 0x5C)), Hex(out));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, AesKeyTest,
                         ::testing::Values(AesImplementation::kPortable, AesImplementation::kAesNi),
                         [](const ::testing::TestParamInfo<AesImplementation>& info) {
                           return info.param == AesImplementation::kAesNi ? "AesNi" : "Portable";
                         });

// The first round keys of an AES schedule are the key itself: the handle
// wipes them when re-keyed, when a refused size unkeys it and when
// destroyed.
TEST_P(AesKeyTest, WipesTheScheduleOnReKeyAndDestruction) {
  for (std::size_t size : {16u, 24u, 32u}) {
    SCOPED_TRACE(size);
    const Bytes first = RandomBytes(size);
    const Bytes second = RandomBytes(size);
    const Bytes third = RandomBytes(size);
    test::WipeRecorder recorder;
    {
      AesKey key(GetParam());
      ASSERT_TRUE(key.SetKey(first));
      EXPECT_FALSE(recorder.Wiped(first));
      ASSERT_TRUE(key.SetKey(second));
      EXPECT_TRUE(recorder.Wiped(first));
      EXPECT_FALSE(key.SetKey(Bytes(size + 1, 0)));
      EXPECT_TRUE(recorder.Wiped(second));
      ASSERT_TRUE(key.SetKey(third));
      EXPECT_FALSE(recorder.Wiped(third));
    }
    EXPECT_TRUE(recorder.Wiped(third));
  }
}

TEST(AesKeyTest, DefaultHandleRunsTheAutomaticEngine) {
  AesKey key;
  EXPECT_EQ(AesCipher::CpuHasAesNi(), key.UsesAesNi());
  EXPECT_FALSE(key.keyed());
}

// The single-block ECB examples of des.txt, DES and two-key Triple-DES.
TEST(TdesKeyTest, DesKnownAnswers) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("ciphers/des.txt")) {
    if (v.Get("Mode") != "ECB") continue;
    SCOPED_TRACE(v.Where());
    TdesKey key;
    ASSERT_TRUE(key.SetKey(v.Bytes("Key")));
    const Bytes plain = v.Bytes("Plaintext");
    const Bytes cipher = v.Bytes("Ciphertext");
    for (std::size_t at = 0; at < plain.size(); at += 8) {
      ExpectBlockBothWays(key, test::Slice(plain, at, 8), test::Slice(cipher, at, 8));
      ++checked;
    }
  }
  EXPECT_LT(0, checked);
}

// OpenSSL's DES-EDE-ECB, DES-EDE3-ECB and single DES (DES-EDE3 with one key
// three times) on random keys and blocks; parity bits do not matter.
TEST(TdesKeyTest, MatchesOpensslOnRandomKeysAndBlocks) {
  for (const KeyHandleCase& c : test::AllKeyHandleCases()) {
    if (c.aes) continue;
    for (int i = 0; i < 32; ++i) {
      SCOPED_TRACE(c.name + " round " + std::to_string(i));
      const Bytes key_bytes = RandomBytes(c.key_size);
      const Bytes plain = RandomBytes(8);
      TdesKey key;
      ASSERT_TRUE(key.SetKey(key_bytes));
      EXPECT_EQ(c.key_size, key.key_size());
      ExpectBlockBothWays(key, plain, test::OpensslCrypt(c, "ECB", key_bytes, {}, plain, true));
      Bytes flipped_parity = key_bytes;
      for (auto& b : flipped_parity) b ^= 0x01;
      TdesKey other;
      ASSERT_TRUE(other.SetKey(flipped_parity));
      ExpectBlockBothWays(other, plain, test::OpensslCrypt(c, "ECB", key_bytes, {}, plain, true));
    }
  }
}

// A two-key key is the three-key key K1 K2 K1, and an 8-byte key the
// three-key key K K K.
TEST(TdesKeyTest, ShortKeysRepeatTheFirstKey) {
  const Bytes k = RandomBytes(16);
  const std::string k1 = Hex(test::Slice(k, 0, 8));
  const Bytes k1k2k1 = test::FromHex(Hex(k) + k1);
  const Bytes kkk = test::FromHex(k1 + k1 + k1);
  const Bytes plain = RandomBytes(8);
  TdesKey two, three, single, triple_single;
  ASSERT_TRUE(two.SetKey(k));
  ASSERT_TRUE(three.SetKey(k1k2k1));
  ASSERT_TRUE(single.SetKey(test::Slice(k, 0, 8)));
  ASSERT_TRUE(triple_single.SetKey(kkk));
  Bytes a(8), b(8);
  two.EncryptBlock(plain.data(), a.data());
  three.EncryptBlock(plain.data(), b.data());
  EXPECT_EQ(Hex(a), Hex(b));
  single.EncryptBlock(plain.data(), a.data());
  triple_single.EncryptBlock(plain.data(), b.data());
  EXPECT_EQ(Hex(a), Hex(b));
}

TEST(TdesKeyTest, ReKeyingReplacesTheSchedules) {
  TdesKey key;
  const Bytes plain = RandomBytes(8);
  for (const KeyHandleCase& c : test::AllKeyHandleCases()) {
    if (c.aes) continue;
    SCOPED_TRACE(c.name);
    const Bytes key_bytes = RandomBytes(c.key_size);
    ASSERT_TRUE(key.SetKey(key_bytes));
    ExpectBlockBothWays(key, plain, test::OpensslCrypt(c, "ECB", key_bytes, {}, plain, true));
  }
}

// The schedules of a key are wiped when the handle is re-keyed and when it
// is destroyed: the same non-zero area both times.
TEST(TdesKeyTest, WipesTheSchedulesOnReKeyAndDestruction) {
  struct Wipes {
    std::vector<Bytes> areas;
    static void Record(const void* data, std::size_t length, void* self) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      static_cast<Wipes*>(self)->areas.emplace_back(bytes, bytes + length);
    }
  };
  for (std::size_t size : {8u, 16u, 24u}) {
    SCOPED_TRACE(size);
    const Bytes key_bytes = RandomBytes(size);
    Wipes wipes;
    test_seam::SetWipeObserver(&Wipes::Record, &wipes);
    {
      TdesKey key;
      wipes.areas.clear();
      ASSERT_TRUE(key.SetKey(key_bytes));
      ASSERT_TRUE(key.SetKey(RandomBytes(size)));  // wipes the schedules of key_bytes
      ASSERT_TRUE(key.SetKey(key_bytes));
    }
    test_seam::SetWipeObserver(nullptr, nullptr);
    // One wipe per SetKey, then the destructor's.
    ASSERT_EQ(4u, wipes.areas.size());
    const Bytes& on_rekey = wipes.areas[1];
    const Bytes& on_destruction = wipes.areas[3];
    EXPECT_EQ(on_rekey, on_destruction);
    EXPECT_NE(Bytes(on_rekey.size(), 0), on_rekey);
    EXPECT_GE(on_rekey.size(), 3 * sizeof(DesSchedule));
  }
}

TEST(TdesKeyTest, OtherKeySizesLeaveTheHandleUnkeyed) {
  TdesKey key;
  EXPECT_FALSE(key.keyed());
  EXPECT_EQ(0u, key.key_size());
  for (std::size_t size : {0u, 7u, 9u, 15u, 17u, 23u, 25u, 32u}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(key.SetKey(RandomBytes(24)));
    EXPECT_FALSE(key.SetKey(Bytes(size, 0x11)));
    EXPECT_FALSE(key.keyed());
    EXPECT_EQ(0u, key.key_size());
    const Bytes in = RandomBytes(8);
    Bytes out(8, 0x5C);
    key.EncryptBlock(in.data(), out.data());
    EXPECT_EQ(Hex(Bytes(8, 0x5C)), Hex(out));
    key.DecryptBlock(in.data(), out.data());
    EXPECT_EQ(Hex(Bytes(8, 0x5C)), Hex(out));
  }
}

}  // namespace
}  // namespace decryptdll
