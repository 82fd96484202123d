// EncryptAesLaneChains (aes_lanes.h): every lane's chain of AES-128 steps
// against one written with OpenSSL's EVP AES-128-ECB, step by step, on random
// keys and data, for every lane count a call takes and more, chains of one
// to 34 steps (a DUKPT chain's most), results apart from and over the keys;
// and the stack and (on AES-NI) the XMM registers a call leaves without the
// lanes' keys, round keys or the keys between steps.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ciphers/aes_cipher.h"
#include "ciphers/aes_lanes.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/vector_registers.h"
#include "support/wipe_check.h"

#if defined(DECRYPTDLL_TEST_READS_VECTOR_REGISTERS)
#include "support/aes_register_secrets.h"
#endif

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::RandomBytes;
namespace ref = test::reference;

// The chain of |steps| steps from |key| over the blocks of |data|, each step
// one EVP AES-128-ECB encryption under the key the step before gave.
Bytes ReferenceChain(Bytes key, const Bytes& data, std::size_t steps) {
  for (std::size_t step = 0; step < steps; ++step) {
    key = ref::Cipher("AES-128-ECB", key, {},
                      Bytes(data.begin() + 16 * step, data.begin() + 16 * (step + 1)), true);
  }
  return key;
}

class AesLaneChains : public ::testing::TestWithParam<AesImplementation> {
 protected:
  void SetUp() override {
    if (GetParam() == AesImplementation::kAesNi && !AesCipher::CpuHasAesNi()) {
      GTEST_SKIP() << "the processor has no AES-NI";
    }
  }
};

TEST_P(AesLaneChains, EveryLaneMatchesOpenSslStepByStep) {
  std::vector<std::size_t> counts;
  for (std::size_t n = 1; n <= kAesLanes + 1; ++n) counts.push_back(n);
  counts.push_back(2 * kAesLanes + 1);
  for (const std::size_t count : counts) {
    for (const std::size_t steps : {1u, 2u, 3u, 17u, 34u}) {
      for (const bool over_key : {false, true}) {
        SCOPED_TRACE(std::to_string(count) + " lane(s), " + std::to_string(steps) +
                     " step(s), result " + (over_key ? "over the key" : "apart"));
        std::vector<Bytes> keys, data, outs(count, Bytes(16));
        for (std::size_t i = 0; i < count; ++i) {
          keys.push_back(RandomBytes(16));
          data.push_back(RandomBytes(16 * steps));
        }
        const std::vector<Bytes> given_keys = keys;
        std::vector<AesChainLane> lanes;
        for (std::size_t i = 0; i < count; ++i) {
          lanes.push_back(
              {keys[i].data(), data[i].data(), over_key ? keys[i].data() : outs[i].data()});
        }
        ASSERT_TRUE(EncryptAesLaneChains(lanes, steps, GetParam()));
        for (std::size_t i = 0; i < count; ++i) {
          const Bytes got(lanes[i].out, lanes[i].out + 16);
          EXPECT_EQ(Hex(got), Hex(ReferenceChain(given_keys[i], data[i], steps))) << "lane " << i;
          if (!over_key) {
            EXPECT_EQ(Hex(keys[i]), Hex(given_keys[i])) << "lane " << i;
          }
        }
      }
    }
  }
}

TEST_P(AesLaneChains, MatchesTheSingleKeyChain) {
  // Lanes of different keys and data, one call, against AesCipher::EncryptChain
  // on each lane alone.
  const std::size_t steps = 18;
  std::vector<Bytes> keys, data, outs(kAesLanes, Bytes(16));
  std::vector<AesChainLane> lanes;
  for (std::size_t i = 0; i < kAesLanes; ++i) {
    keys.push_back(RandomBytes(16));
    data.push_back(RandomBytes(16 * steps));
  }
  for (std::size_t i = 0; i < kAesLanes; ++i) {
    lanes.push_back({keys[i].data(), data[i].data(), outs[i].data()});
  }
  ASSERT_TRUE(EncryptAesLaneChains(lanes, steps, GetParam()));
  for (std::size_t i = 0; i < kAesLanes; ++i) {
    Bytes single(16);
    AesCipher::EncryptChain(keys[i].data(), data[i].data(), steps, single.data(), GetParam());
    EXPECT_EQ(Hex(outs[i]), Hex(single)) << "lane " << i;
  }
}

TEST_P(AesLaneChains, RefusesNoStepsAndWritesNothing) {
  Bytes key = RandomBytes(16), data = RandomBytes(16), out(16, 0x5A);
  const AesChainLane lane{key.data(), data.data(), out.data()};
  EXPECT_FALSE(EncryptAesLaneChains({&lane, 1}, 0, GetParam()));
  EXPECT_EQ(Hex(out), Hex(Bytes(16, 0x5A)));
  EXPECT_TRUE(EncryptAesLaneChains({}, 1, GetParam()));
}

// The stack a chain call leaves holds no eight bytes of any lane's first
// key, its last step's key or a key between.
[[gnu::noinline]] Bytes DeadStackAfterChains(const std::vector<AesChainLane>& lanes,
                                             std::size_t steps, AesImplementation implementation) {
  test::ScrubDeadStack();
  EncryptAesLaneChains(lanes, steps, implementation);
  return test::DeadStack();
}

TEST_P(AesLaneChains, LeavesNoKeyOnTheStack) {
  if (!test::kDeadStackVisible) GTEST_SKIP() << "the dead stack is not visible in this build";
  const std::size_t steps = 4;
  std::vector<Bytes> keys, data, outs(kAesLanes, Bytes(16));
  std::vector<AesChainLane> lanes;
  for (std::size_t i = 0; i < kAesLanes; ++i) {
    keys.push_back(RandomBytes(16));
    data.push_back(RandomBytes(16 * steps));
  }
  for (std::size_t i = 0; i < kAesLanes; ++i) {
    lanes.push_back({keys[i].data(), data[i].data(), outs[i].data()});
  }
  const Bytes dead = DeadStackAfterChains(lanes, steps, GetParam());
  for (std::size_t i = 0; i < kAesLanes; ++i) {
    for (std::size_t step = 0; step <= steps; ++step) {
      const Bytes key = ReferenceChain(keys[i], data[i], step);
      for (std::size_t at = 0; at < 16; at += 8) {
        EXPECT_FALSE(test::Contains(dead, Bytes(key.begin() + at, key.begin() + at + 8)))
            << "lane " << i << ", key after step " << step;
      }
    }
  }
}

#if defined(DECRYPTDLL_TEST_READS_VECTOR_REGISTERS)

// The chain call on the AES-NI engine with arguments of a word each, for
// ReadVectorRegistersAfter.
void ChainsOnAesNi(const AesChainLane* lanes, std::size_t count, std::size_t steps) {
  EncryptAesLaneChains({lanes, count}, steps, AesImplementation::kAesNi);
}

TEST(AesLaneChainsRegisters, LeaveNoKeyRoundKeyOrDataInTheRegisters) {
  if (!AesCipher::CpuHasAesNi()) GTEST_SKIP() << "the processor has no AES-NI";
  const std::size_t steps = 3;
  for (const std::size_t count : {std::size_t{1}, kAesLanes, kAesLanes + 1}) {
    SCOPED_TRACE(std::to_string(count) + " lane(s)");
    std::vector<Bytes> keys, data, outs(count, Bytes(16));
    std::vector<AesChainLane> lanes;
    for (std::size_t i = 0; i < count; ++i) {
      keys.push_back(RandomBytes(16));
      data.push_back(RandomBytes(16 * steps));
    }
    for (std::size_t i = 0; i < count; ++i) {
      lanes.push_back({keys[i].data(), data[i].data(), outs[i].data()});
    }
    const test::VectorRegisters registers =
        test::ReadVectorRegistersAfter(&ChainsOnAesNi, lanes.data(), count, steps);
    std::vector<test::RegisterSecret> secrets;
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(Hex(outs[i]), Hex(ReferenceChain(keys[i], data[i], steps))) << "lane " << i;
      // Every step's key with its round keys, and the result.
      for (std::size_t step = 0; step < steps; ++step) {
        test::AddAesKey(secrets, "lane " + std::to_string(i) + " key " + std::to_string(step),
                        ReferenceChain(keys[i], data[i], step));
      }
      secrets.push_back({"result " + std::to_string(i), outs[i]});
    }
    test::ExpectNoSecretInVectorRegisters(registers, secrets);
  }
}

#endif

INSTANTIATE_TEST_SUITE_P(Engines, AesLaneChains,
                         ::testing::Values(AesImplementation::kPortable, AesImplementation::kAesNi),
                         [](const auto& info) {
                           return std::string(info.param == AesImplementation::kAesNi ? "AesNi"
                                                                                      : "Portable");
                         });

}  // namespace
}  // namespace decryptdll
