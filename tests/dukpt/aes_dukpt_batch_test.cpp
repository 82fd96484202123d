// AES DUKPT derivations of many jobs at once (DeriveAesDukptKeys): each
// job's status and key equal what DeriveAesDukptKey gives it, on a shuffled
// table of good and refused jobs (every BDK type, both sources, both
// derivations, every working type and usage, counters of 1, 8, 16 and 17
// one-bits and 0, bad selectors and lengths) and on the published ANSI
// X9.24-3 supplement values run through one batch; a refused job's key is
// left as it was; no key of a chain nor its round keys stands in the dead
// stack afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ciphers/aes_engine.h"
#include "dukpt/dukpt_batch.h"
#include "dukpt/dukpt_request.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::RandomBytes;
using test::Slice;

Bytes ToBytes(const DukptKey& key) { return Bytes(key.bytes().begin(), key.bytes().end()); }

Bytes WithCounter(Bytes ksn, uint32_t counter) {
  for (int i = 0; i < 4; ++i) ksn[8 + i] = static_cast<uint8_t>(counter >> (24 - 8 * i));
  return ksn;
}

// A random counter with exactly |ones| one-bits.
uint32_t RandomCounter(int ones, std::mt19937& random) {
  uint32_t counter = 0;
  while (std::popcount(counter) < ones) counter |= 1u << (random() % 32);
  return counter;
}

std::size_t KeyLength(AesKeyType type) {
  switch (type) {
    case kAesKey192:
      return 24;
    case kAesKey256:
      return 32;
    default:
      return 16;
  }
}

// A job with its inputs owned here, and the name of what it shows.
struct Case {
  std::string name;
  AesDukptRequest request;
  Bytes base_key;
  Bytes ksn;
};

const AesKeyType kAllTypes[] = {kAesKeyTdes2, kAesKeyTdes3, kAesKey128, kAesKey192, kAesKey256};
const AesKeyUsage kWorkingUsages[] = {
    kUsageKeyEncryption, kUsagePinEncryption, kUsageMacGeneration, kUsageMacVerification,
    kUsageMacBoth,       kUsageDataEncrypt,   kUsageDataDecrypt,   kUsageDataBoth};

// Every good combination once per counter of 1, 8 and 16 one-bits, and the
// refusals: each one-bit count a device or only a tool takes, counter 0,
// bad selectors and lengths.
std::vector<Case> MixedCases(std::mt19937& random) {
  std::vector<Case> cases;
  for (const AesKeyType bdk_type : {kAesKey128, kAesKey192, kAesKey256}) {
    const std::string bdk_name = "BDK AES-" + std::to_string(8 * KeyLength(bdk_type));
    for (const DukptKeySource source : {DukptKeySource::kBdk, DukptKeySource::kInitialKey}) {
      for (const AesDukptDerivation derivation :
           {AesDukptDerivation::kStandard, AesDukptDerivation::kLibraryLegacy}) {
        for (const AesKeyType working_type : kAllTypes) {
          if (working_type > bdk_type) continue;
          for (const AesKeyUsage usage : kWorkingUsages) {
            for (const int ones : {1, 8, 16}) {
              const AesDukptRequest request{source, bdk_type, usage, working_type, derivation};
              cases.push_back({bdk_name + ", working type " + std::to_string(working_type) +
                                   ", usage " + std::to_string(usage) + ", " +
                                   std::to_string(ones) + " one-bits",
                               request, RandomBytes(KeyLength(bdk_type)),
                               WithCounter(RandomBytes(12), RandomCounter(ones, random))});
            }
          }
        }
      }
    }
    const AesDukptRequest pin{DukptKeySource::kBdk, bdk_type};
    const Bytes bdk = RandomBytes(KeyLength(bdk_type));
    const Bytes ksn = RandomBytes(12);
    AesDukptRequest any = pin;
    any.counters = AesDukptCounters::kAnyNonZeroCounter;
    cases.push_back({bdk_name + ", 17 one-bits refused", pin, bdk,
                     WithCounter(ksn, RandomCounter(17, random))});
    cases.push_back({bdk_name + ", 17 one-bits, any counter", any, bdk,
                     WithCounter(ksn, RandomCounter(17, random))});
    cases.push_back({bdk_name + ", 32 one-bits, any counter", any, bdk, WithCounter(ksn, ~0u)});
    cases.push_back({bdk_name + ", counter 0", pin, bdk, WithCounter(ksn, 0)});
    cases.push_back({bdk_name + ", counter 0, any counter", any, bdk, WithCounter(ksn, 0)});
    cases.push_back({bdk_name + ", short BDK", pin, Slice(bdk, 0, bdk.size() - 1), ksn});
    cases.push_back({bdk_name + ", long BDK", pin, RandomBytes(bdk.size() + 8), ksn});
    cases.push_back({bdk_name + ", KSN of 10 bytes", pin, bdk, Slice(ksn, 0, 10)});
    cases.push_back({bdk_name + ", KSN of 13 bytes", pin, bdk, RandomBytes(13)});
    cases.push_back({bdk_name + ", empty KSN", pin, bdk, {}});
    for (const AesKeyType stronger : kAllTypes) {
      if (stronger <= bdk_type) continue;
      AesDukptRequest strong = pin;
      strong.working_type = stronger;
      cases.push_back({bdk_name + ", stronger working key", strong, bdk, ksn});
    }
    for (const uint32_t usage : {8u, 9u, 10u, 0xFFFFFFFFu}) {
      AesDukptRequest bad = pin;
      bad.usage = static_cast<AesKeyUsage>(usage);
      cases.push_back({bdk_name + ", usage " + std::to_string(usage), bad, bdk, ksn});
    }
    AesDukptRequest bad = pin;
    bad.source = static_cast<DukptKeySource>(2);
    cases.push_back({bdk_name + ", source 2", bad, bdk, ksn});
    bad = pin;
    bad.derivation = static_cast<AesDukptDerivation>(2);
    cases.push_back({bdk_name + ", derivation 2", bad, bdk, ksn});
    bad = pin;
    bad.counters = static_cast<AesDukptCounters>(2);
    cases.push_back({bdk_name + ", counters 2", bad, bdk, ksn});
    bad = pin;
    bad.working_type = static_cast<AesKeyType>(5);
    cases.push_back({bdk_name + ", working type 5", bad, bdk, ksn});
  }
  for (const AesKeyType tdes : {kAesKeyTdes2, kAesKeyTdes3}) {
    const AesDukptRequest request{DukptKeySource::kBdk, tdes, kUsagePinEncryption, kAesKeyTdes2};
    cases.push_back({"Triple-DES BDK " + std::to_string(tdes), request,
                     RandomBytes(tdes == kAesKeyTdes2 ? 16 : 24), RandomBytes(12)});
  }
  const AesDukptRequest bad_bdk{DukptKeySource::kBdk, static_cast<AesKeyType>(7)};
  cases.push_back({"BDK type 7", bad_bdk, RandomBytes(16), RandomBytes(12)});
  std::shuffle(cases.begin(), cases.end(), random);
  return cases;
}

// Runs |cases| through one batch and expects of each what the single
// request gives; keys start as |sentinel| so that a refused job is seen to
// leave its key alone. Returns the number of jobs derived.
int ExpectBatchMatchesSingle(const std::vector<Case>& cases) {
  const Bytes sentinel = FromHex("5E17E15E17E15E17");
  std::vector<AesDukptJob> jobs;
  for (const Case& c : cases) jobs.push_back({c.request, c.base_key, c.ksn});
  std::vector<DukptKey> keys(cases.size());
  for (DukptKey& key : keys) key.Assign(sentinel);
  std::vector<DukptStatus> statuses(cases.size(), DukptStatus::kOk);
  DeriveAesDukptKeys(jobs, keys, statuses);
  int derived = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    DukptKey single;
    const DukptStatus expected =
        DeriveAesDukptKey(cases[i].request, cases[i].base_key, cases[i].ksn, single);
    EXPECT_EQ(statuses[i], expected);
    if (expected == DukptStatus::kOk) {
      EXPECT_EQ(Hex(ToBytes(keys[i])), Hex(ToBytes(single)));
      ++derived;
    } else {
      EXPECT_EQ(Hex(ToBytes(keys[i])), Hex(sentinel));
    }
  }
  return derived;
}

TEST(DeriveAesDukptKeys, MixedJobsMatchTheSingleRequest) {
  std::mt19937 random(20240601);
  const std::vector<Case> cases = MixedCases(random);
  // 1152 good combinations and the six counters of 17 and 32 one-bits.
  EXPECT_EQ(ExpectBatchMatchesSingle(cases), 1158);
  // The same jobs in batches of every size up to two lane calls' worth, so
  // that a lane runs out of jobs at every point of a chain.
  for (std::size_t size = 1; size <= 9; ++size) {
    // Streamed: GCC 12 for 32-bit targets takes "text" + std::string for an
    // overlapping copy (-Wrestrict).
    SCOPED_TRACE(testing::Message() << "batches of " << size);
    for (std::size_t at = 0; at + size <= cases.size() && at < 60; at += size) {
      ExpectBatchMatchesSingle(std::vector<Case>(cases.begin() + at, cases.begin() + at + size));
    }
  }
}

TEST(DeriveAesDukptKeys, EmptyBatchDoesNothing) {
  DeriveAesDukptKeys({}, {}, {});
  SUCCEED();
}

// ---- The published values ----------------------------------------------------

Case PublishedCase(const test::TestVector& head, const test::TestVector& v, DukptKeySource source,
                   AesKeyUsage usage, const char* name) {
  const Bytes bdk = head.Bytes("Bdk");
  const AesKeyType bdk_type = bdk.size() == 16 ? kAesKey128 : kAesKey256;
  const std::string type_name = v.Has("WorkingKeyType") ? v.Get("WorkingKeyType") : "AES128";
  const AesKeyType working_type = type_name == "AES256" ? kAesKey256 : kAesKey128;
  const AesDukptRequest request{source, bdk_type, usage, working_type};
  const Bytes ksn = FromHex(head.Get("InitialKeyId") + v.Get("Counter"));
  return {v.Where() + " " + name, request,
          source == DukptKeySource::kBdk ? bdk : head.Bytes("InitialKey"), ksn};
}

TEST(DeriveAesDukptKeys, PublishedWorkingKeysInOneBatch) {
  const struct {
    const char* name;
    AesKeyUsage usage;
  } kWorkingNames[] = {{"PinKey", kUsagePinEncryption},
                       {"MacKey", kUsageMacGeneration},
                       {"DataKey", kUsageDataEncrypt}};
  std::vector<Case> cases;
  std::vector<std::string> expected;
  for (const char* path : {"dukpt/x9_24_3_aes128.txt", "dukpt/x9_24_3_aes256.txt"}) {
    const auto vectors = test::LoadTestVectors(path);
    const test::TestVector& head = vectors.front();
    for (std::size_t i = 1; i < vectors.size(); ++i) {
      for (const auto& w : kWorkingNames) {
        if (!vectors[i].Has(w.name)) continue;
        for (const DukptKeySource source : {DukptKeySource::kBdk, DukptKeySource::kInitialKey}) {
          cases.push_back(PublishedCase(head, vectors[i], source, w.usage, w.name));
          expected.push_back(vectors[i].Get(w.name));
        }
      }
    }
  }
  // 24 AES-128 and 48 AES-256 working keys, each from the BDK and from the
  // initial key.
  ASSERT_EQ(cases.size(), 2u * (24 + 48));
  std::vector<AesDukptJob> jobs;
  for (const Case& c : cases) jobs.push_back({c.request, c.base_key, c.ksn});
  std::vector<DukptKey> keys(cases.size());
  std::vector<DukptStatus> statuses(cases.size());
  DeriveAesDukptKeys(jobs, keys, statuses);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(statuses[i], DukptStatus::kOk);
    EXPECT_EQ(Hex(ToBytes(keys[i])), expected[i]);
  }
}

// ---- What the batch leaves behind -------------------------------------------

// The dead stack after a batch holds none of its jobs' initial keys, last
// intermediate derivation keys or their round keys, nor any working key
// but in the outputs.
[[gnu::noinline]] Bytes DeadStackAfterBatch(std::vector<AesDukptJob>& jobs,
                                            std::vector<DukptKey>& keys,
                                            std::vector<DukptStatus>& statuses) {
  test::ScrubDeadStack();
  DeriveAesDukptKeys(jobs, keys, statuses);
  return test::DeadStack();
}

TEST(DeriveAesDukptKeys, LeavesNoKeyOnTheStack) {
  if (!test::kDeadStackVisible) GTEST_SKIP() << "the dead stack is not visible in this build";
  std::mt19937 random(7);
  std::vector<Case> cases;
  for (const AesKeyType bdk_type : {kAesKey128, kAesKey192, kAesKey256}) {
    for (int i = 0; i < 5; ++i) {
      cases.push_back({"job",
                       {DukptKeySource::kBdk, bdk_type},
                       RandomBytes(KeyLength(bdk_type)),
                       WithCounter(RandomBytes(12), RandomCounter(1 + 3 * i, random))});
    }
  }
  std::vector<AesDukptJob> jobs;
  for (const Case& c : cases) jobs.push_back({c.request, c.base_key, c.ksn});
  std::vector<DukptKey> keys(cases.size());
  std::vector<DukptStatus> statuses(cases.size());
  const Bytes dead = DeadStackAfterBatch(jobs, keys, statuses);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(statuses[i], DukptStatus::kOk);
    DukptKey working;
    AesDukptTrace trace;
    ASSERT_EQ(DeriveAesDukptKey(cases[i].request, cases[i].base_key, cases[i].ksn, working, &trace),
              DukptStatus::kOk);
    EXPECT_FALSE(test::Contains(dead, ToBytes(working))) << "working key " << i;
    // The keys the job's steps ran under, and every eight bytes of their
    // round keys, which the lanes make in registers.
    for (const DukptKey* key : {&trace.initial_key, &trace.derivation_key}) {
      const Bytes bytes = ToBytes(*key);
      EXPECT_FALSE(test::Contains(dead, bytes)) << "key of job " << i;
      uint32_t encrypt[60], decrypt[60];
      const int rounds = aes_engine::PortableEngine().expand_key(
          bytes.data(), static_cast<int>(bytes.size()), encrypt, decrypt);
      const auto* schedule = reinterpret_cast<const uint8_t*>(encrypt);
      for (int at = 0; at < 16 * (rounds + 1); at += 8) {
        EXPECT_FALSE(test::Contains(dead, Bytes(schedule + at, schedule + at + 8)))
            << "round key bytes " << at << " of a key of job " << i;
      }
    }
  }
}

}  // namespace
}  // namespace decryptdll
