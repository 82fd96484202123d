// AES lanes (aes_lanes.h) against OpenSSL: AES-128, -192 and -256 ECB on
// random keys and blocks, every lane count from 1 to two calls' worth, one
// and two blocks per lane, outputs in place over the key or the input, the
// decryption lanes the same way and as the inverse of the encryption lanes,
// and the refusals. Each case runs on the portable lane engine and, where
// the processor has it, on the AES-NI one.
#include "ciphers/aes_lanes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ciphers/aes_cipher.h"
#include "ciphers/aes_engine.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::RandomBytes;
namespace ref = test::reference;

std::string EcbName(std::size_t key_length) {
  return "AES-" + std::to_string(8 * key_length) + "-ECB";
}

// The lane counts: each from one to one more than a call takes, and a
// count that needs three calls.
std::vector<std::size_t> LaneCounts() {
  std::vector<std::size_t> counts;
  for (std::size_t n = 1; n <= kAesLanes + 1; ++n) counts.push_back(n);
  counts.push_back(2 * kAesLanes + 1);
  return counts;
}

class AesLanes : public ::testing::TestWithParam<AesImplementation> {
 protected:
  void SetUp() override {
    if (GetParam() == AesImplementation::kAesNi && !AesCipher::CpuHasAesNi()) {
      GTEST_SKIP() << "the processor has no AES-NI";
    }
  }
};

// Where a lane writes its result.
enum class Output { kApart, kOverInput, kOverKey };

TEST_P(AesLanes, EncryptionMatchesOpenSsl) {
  for (const std::size_t key_length : {16u, 24u, 32u}) {
    for (std::size_t blocks = 1; blocks <= kAesLaneBlocks; ++blocks) {
      for (const std::size_t count : LaneCounts()) {
        for (const Output output : {Output::kApart, Output::kOverInput, Output::kOverKey}) {
          SCOPED_TRACE(EcbName(key_length) + ", " + std::to_string(blocks) + " block(s), " +
                       std::to_string(count) + " lane(s), output " +
                       std::to_string(static_cast<int>(output)));
          // A key buffer holds at least the output, for the output over it.
          const std::size_t size = 16 * blocks;
          std::vector<Bytes> keys, ins, outs(count, Bytes(size));
          std::vector<AesLane> lanes;
          for (std::size_t i = 0; i < count; ++i) {
            keys.push_back(RandomBytes(key_length));
            keys.back().resize(std::max(key_length, size));
            ins.push_back(RandomBytes(size));
          }
          const std::vector<Bytes> given_keys = keys, given_ins = ins;
          for (std::size_t i = 0; i < count; ++i) {
            uint8_t* out = output == Output::kOverInput ? ins[i].data()
                           : output == Output::kOverKey ? keys[i].data()
                                                        : outs[i].data();
            lanes.push_back({keys[i].data(), ins[i].data(), out});
          }
          ASSERT_TRUE(EncryptAesLanes(lanes, key_length, blocks, GetParam()));
          for (std::size_t i = 0; i < count; ++i) {
            const Bytes key(given_keys[i].begin(), given_keys[i].begin() + key_length);
            const Bytes expected = ref::Cipher(EcbName(key_length), key, {}, given_ins[i], true);
            const Bytes got(lanes[i].out, lanes[i].out + size);
            EXPECT_EQ(Hex(got), Hex(expected)) << "lane " << i;
          }
        }
      }
    }
  }
}

TEST_P(AesLanes, DecryptionMatchesOpenSslAndUndoesEncryption) {
  for (const std::size_t key_length : {16u, 24u, 32u}) {
    for (std::size_t count = 1; count <= kAesLanes; ++count) {
      SCOPED_TRACE(EcbName(key_length) + ", " + std::to_string(count) + " lane(s)");
      std::vector<Bytes> keys, blocks;
      std::vector<const uint8_t*> key_pointers;
      std::vector<uint8_t*> block_pointers;
      for (std::size_t i = 0; i < count; ++i) {
        keys.push_back(RandomBytes(key_length));
        blocks.push_back(RandomBytes(16));
      }
      const std::vector<Bytes> given = blocks;
      for (std::size_t i = 0; i < count; ++i) {
        key_pointers.push_back(keys[i].data());
        block_pointers.push_back(blocks[i].data());
      }
      AesDecryptLanes lanes(GetParam());
      EXPECT_EQ(lanes.UsesAesNi(), GetParam() == AesImplementation::kAesNi);
      ASSERT_TRUE(lanes.SetKeys(key_pointers, key_length));
      EXPECT_EQ(lanes.lanes(), count);
      lanes.DecryptBlocks(block_pointers);
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(Hex(blocks[i]),
                  Hex(ref::Cipher(EcbName(key_length), keys[i], {}, given[i], false)))
            << "lane " << i;
      }
      // The schedules stay for a second block under each key (ISO 9564-1
      // format 4 deciphers twice); the encryption lanes undo both.
      lanes.DecryptBlocks(block_pointers);
      std::vector<AesLane> encrypt;
      for (std::size_t i = 0; i < count; ++i) {
        encrypt.push_back({keys[i].data(), blocks[i].data(), blocks[i].data()});
      }
      ASSERT_TRUE(EncryptAesLanes(encrypt, key_length, 1, GetParam()));
      ASSERT_TRUE(EncryptAesLanes(encrypt, key_length, 1, GetParam()));
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(Hex(blocks[i]), Hex(given[i]));
    }
  }
}

TEST_P(AesLanes, ReKeyingReplacesEverySchedule) {
  // Four AES-256 lanes, then fewer AES-128 lanes on the same object.
  const std::size_t first = kAesLanes, second = kAesLanes > 1 ? kAesLanes - 1 : 1;
  std::vector<Bytes> keys;
  std::vector<const uint8_t*> pointers;
  for (std::size_t i = 0; i < first; ++i) keys.push_back(RandomBytes(32));
  for (const Bytes& k : keys) pointers.push_back(k.data());
  AesDecryptLanes lanes(GetParam());
  ASSERT_TRUE(lanes.SetKeys(pointers, 32));
  std::vector<Bytes> short_keys;
  std::vector<const uint8_t*> short_pointers;
  for (std::size_t i = 0; i < second; ++i) short_keys.push_back(RandomBytes(16));
  for (const Bytes& k : short_keys) short_pointers.push_back(k.data());
  ASSERT_TRUE(lanes.SetKeys(short_pointers, 16));
  EXPECT_EQ(lanes.lanes(), second);
  std::vector<Bytes> blocks;
  std::vector<uint8_t*> block_pointers;
  for (std::size_t i = 0; i < second; ++i) blocks.push_back(RandomBytes(16));
  const std::vector<Bytes> given = blocks;
  for (Bytes& b : blocks) block_pointers.push_back(b.data());
  lanes.DecryptBlocks(block_pointers);
  for (std::size_t i = 0; i < second; ++i) {
    EXPECT_EQ(Hex(blocks[i]), Hex(ref::AesEcb(short_keys[i], given[i], false)));
  }
}

// The decryption schedule of |key| as the portable engine makes it, the
// round keys of the equivalent inverse cipher one after the other.
Bytes DecryptionSchedule(const Bytes& key) {
  uint32_t encrypt[60], decrypt[60];
  const int rounds = aes_engine::PortableEngine().expand_key(
      key.data(), static_cast<int>(key.size()), encrypt, decrypt);
  const auto* bytes = reinterpret_cast<const uint8_t*>(decrypt);
  return Bytes(bytes, bytes + 16 * (rounds + 1));
}

TEST_P(AesLanes, SchedulesAreWipedOrOverwritten) {
  // Every lane of AES-256, then two of AES-128 (which overwrite the first
  // eleven round keys of the first two lanes), then the object goes.
  std::vector<Bytes> long_keys, short_keys;
  std::vector<const uint8_t*> long_pointers, short_pointers;
  for (std::size_t i = 0; i < kAesLanes; ++i) long_keys.push_back(RandomBytes(32));
  for (std::size_t i = 0; i < 2; ++i) short_keys.push_back(RandomBytes(16));
  for (const Bytes& k : long_keys) long_pointers.push_back(k.data());
  for (const Bytes& k : short_keys) short_pointers.push_back(k.data());
  test::WipeRecorder recorder;
  {
    AesDecryptLanes lanes(GetParam());
    ASSERT_TRUE(lanes.SetKeys(long_pointers, 32));
    ASSERT_TRUE(lanes.SetKeys(short_pointers, 16));
    for (std::size_t i = 0; i < kAesLanes; ++i) {
      const Bytes schedule = DecryptionSchedule(long_keys[i]);
      // Round keys 11 to 14 of the first two lanes; all of the others.
      const std::size_t from = i < 2 ? 11 * 16 : 0;
      EXPECT_TRUE(recorder.Wiped(Bytes(schedule.begin() + from, schedule.end())))
          << "AES-256 lane " << i;
    }
  }
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(recorder.Wiped(DecryptionSchedule(short_keys[i]))) << "AES-128 lane " << i;
  }
}

// The stack a lane call leaves holds no eight bytes of any lane's round
// keys: those the compiler spills (the 24-byte schedules need the most
// registers) are wiped.
[[gnu::noinline]] Bytes DeadStackAfterLanes(const std::vector<AesLane>& lanes,
                                            std::size_t key_length, std::size_t blocks,
                                            AesImplementation implementation) {
  test::ScrubDeadStack();
  EncryptAesLanes(lanes, key_length, blocks, implementation);
  return test::DeadStack();
}

TEST_P(AesLanes, LeavesNoRoundKeyOnTheStack) {
  if (!test::kDeadStackVisible) GTEST_SKIP() << "the dead stack is not visible in this build";
  for (const std::size_t key_length : {16u, 24u, 32u}) {
    for (std::size_t blocks = 1; blocks <= kAesLaneBlocks; ++blocks) {
      SCOPED_TRACE(EcbName(key_length) + ", " + std::to_string(blocks) + " block(s)");
      std::vector<Bytes> keys, ins, outs(kAesLanes, Bytes(16 * blocks));
      std::vector<AesLane> lanes;
      for (std::size_t i = 0; i < kAesLanes; ++i) {
        keys.push_back(RandomBytes(key_length));
        ins.push_back(RandomBytes(16 * blocks));
      }
      for (std::size_t i = 0; i < kAesLanes; ++i) {
        lanes.push_back({keys[i].data(), ins[i].data(), outs[i].data()});
      }
      const Bytes dead = DeadStackAfterLanes(lanes, key_length, blocks, GetParam());
      for (std::size_t i = 0; i < kAesLanes; ++i) {
        uint32_t encrypt[60], decrypt[60];
        const int rounds = aes_engine::PortableEngine().expand_key(
            keys[i].data(), static_cast<int>(key_length), encrypt, decrypt);
        const auto* schedule = reinterpret_cast<const uint8_t*>(encrypt);
        for (int at = 0; at < 16 * (rounds + 1); at += 8) {
          EXPECT_FALSE(test::Contains(dead, Bytes(schedule + at, schedule + at + 8)))
              << "lane " << i << ", round key bytes " << at;
        }
      }
    }
  }
}

struct Refusal {
  const char* name;
  std::size_t key_length;
  std::size_t blocks;
};

constexpr Refusal kEncryptionRefusals[] = {
    {"key of 15 bytes", 15, 1}, {"key of 20 bytes", 20, 1}, {"key of 0 bytes", 0, 1},
    {"no block", 16, 0},        {"three blocks", 16, 3},
};

TEST_P(AesLanes, EncryptionRefusesOtherSizesAndWritesNothing) {
  const Bytes key = RandomBytes(32), in = RandomBytes(48);
  for (const Refusal& refusal : kEncryptionRefusals) {
    SCOPED_TRACE(refusal.name);
    Bytes out(48, 0xA5);
    const AesLane lane{key.data(), in.data(), out.data()};
    EXPECT_FALSE(EncryptAesLanes({&lane, 1}, refusal.key_length, refusal.blocks, GetParam()));
    EXPECT_EQ(out, Bytes(48, 0xA5));
  }
  // No lanes at all is not an error: nothing to do.
  EXPECT_TRUE(EncryptAesLanes({}, 16, 1, GetParam()));
}

TEST_P(AesLanes, DecryptionRefusesOtherCountsAndLengths) {
  std::vector<Bytes> keys;
  std::vector<const uint8_t*> pointers;
  for (std::size_t i = 0; i <= kAesLanes; ++i) keys.push_back(RandomBytes(32));
  for (const Bytes& k : keys) pointers.push_back(k.data());
  const std::span<const uint8_t* const> all(pointers);
  AesDecryptLanes lanes(GetParam());
  ASSERT_TRUE(lanes.SetKeys(all.first(1), 16));
  EXPECT_FALSE(lanes.SetKeys(all.first(0), 16));
  EXPECT_EQ(lanes.lanes(), 0u);
  ASSERT_TRUE(lanes.SetKeys(all.first(1), 16));
  EXPECT_FALSE(lanes.SetKeys(all, 16)) << "one more than a call takes";
  EXPECT_EQ(lanes.lanes(), 0u);
  EXPECT_FALSE(lanes.SetKeys(all.first(1), 20));
  EXPECT_EQ(lanes.lanes(), 0u);
  // Unkeyed, or given another number of blocks than keys: nothing happens.
  Bytes block = RandomBytes(16);
  const Bytes given = block;
  uint8_t* block_pointer = block.data();
  lanes.DecryptBlocks({&block_pointer, 1});
  EXPECT_EQ(block, given);
  ASSERT_TRUE(lanes.SetKeys(all.first(1), 16));
  uint8_t* two[2] = {block.data(), block.data()};
  lanes.DecryptBlocks(two);
  EXPECT_EQ(block, given);
}

INSTANTIATE_TEST_SUITE_P(Engines, AesLanes,
                         ::testing::Values(AesImplementation::kPortable, AesImplementation::kAesNi),
                         [](const ::testing::TestParamInfo<AesImplementation>& info) {
                           return info.param == AesImplementation::kPortable ? "Portable" : "AesNi";
                         });

}  // namespace
}  // namespace decryptdll
