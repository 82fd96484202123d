// DeriveTdesDukptKeys (dukpt_batch.h): the status and key of every job equal
// those of DeriveTdesDukptKey, on a table of good and refused jobs mixed
// (both sources, every variant, counters of 1, 5 and 10 one-bits, counter
// 0, 11 one-bits, bad lengths and selectors, several BDKs interleaved),
// for every batch size around the lanes' groups; the ANSI X9.24-1 published
// keys through the batch; and many random jobs against the OpenSSL
// reference derivation.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ciphers/des_lanes.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_batch.h"
#include "dukpt/dukpt_request.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
namespace ref = test::reference;

Bytes ToBytes(const DukptKey& key) { return Bytes(key.bytes().begin(), key.bytes().end()); }

// A job with its own copies of the inputs.
struct Case {
  std::string name;
  TdesDukptRequest request;
  Bytes base_key;
  Bytes ksn;
};

Bytes KsnWithCounter(const std::string& initial, uint32_t counter) {
  Bytes ksn = FromHex(initial);
  WriteCounter(ksn.data(), counter);
  return ksn;
}

// A counter with |bits| one-bits spread over the 21 bits.
uint32_t CounterWithBits(int bits, uint32_t seed) {
  uint32_t counter = 0;
  // Steps of 8 visit all 21 bits, 8 and 21 having no common factor.
  for (int i = 0; std::popcount(counter) < bits; ++i) {
    counter |= uint32_t{1} << ((seed + 8u * static_cast<uint32_t>(i)) % 21u);
  }
  return counter;
}

const Bytes kBdkA = FromHex("0123456789ABCDEFFEDCBA9876543210");
const Bytes kBdkB = FromHex("F1E2D3C4B5A6978811223344556677AA");

// The table: every variant (and one past the last) from both sources, with
// counters of 1, 5 and 10 one-bits, the refused counters and lengths, BDKs
// alternating so that no two neighbouring jobs need share a schedule.
std::vector<Case> MixedCases() {
  std::vector<Case> cases;
  DukptKey ipek;
  const Bytes ksn_a = KsnWithCounter("FFFF9876543210E00000", 0);
  const Bytes ksn_b = KsnWithCounter("1234567890ABCDE00000", 0);
  EXPECT_EQ(DukptStatus::kOk, DeriveTdesDukptInitialKey(kBdkB, ksn_b, ipek));
  const Bytes ipek_b = ToBytes(ipek);
  uint32_t seed = 0;
  int bdk_turn = 0;
  for (int variant = 0; variant <= 8; ++variant) {
    for (int bits : {1, 5, 10}) {
      for (const bool from_ipek : {false, true}) {
        const uint32_t counter = CounterWithBits(bits, seed++);
        EXPECT_EQ(bits, std::popcount(counter));
        const auto v = static_cast<TdesDukptVariant>(variant);
        const std::string name = "variant " + std::to_string(variant) + ", " +
                                 std::to_string(bits) + " bits, " + (from_ipek ? "IPEK" : "BDK");
        if (from_ipek) {
          cases.push_back({name,
                           {DukptKeySource::kInitialKey, v},
                           ipek_b,
                           KsnWithCounter("1234567890ABCDE00000", counter)});
        } else {
          const bool first_bdk = bdk_turn++ % 2 == 0;
          cases.push_back(
              {name,
               {DukptKeySource::kBdk, v},
               first_bdk ? kBdkA : kBdkB,
               KsnWithCounter(first_bdk ? "FFFF9876543210E00000" : "1234567890ABCDE00000",
                              counter)});
        }
      }
    }
  }
  const TdesDukptRequest pin{DukptKeySource::kBdk, TdesDukptVariant::kPin};
  cases.push_back({"counter 0", pin, kBdkA, ksn_a});
  cases.push_back({"11 one-bits", pin, kBdkA, KsnWithCounter("FFFF9876543210E00000", 0x7FF)});
  cases.push_back({"12 one-bits from the IPEK",
                   {DukptKeySource::kInitialKey, TdesDukptVariant::kPin},
                   ipek_b,
                   KsnWithCounter("1234567890ABCDE00000", 0x1FFC00 | 0x1)});
  cases.push_back({"21 one-bits", pin, kBdkA, KsnWithCounter("FFFF9876543210E00000", 0x1FFFFF)});
  cases.push_back({"BDK of 15 bytes", pin, Bytes(kBdkA.begin(), kBdkA.end() - 1), ksn_a});
  cases.push_back({"BDK of 24 bytes", pin,
                   FromHex("0123456789ABCDEFFEDCBA98765432100123456789ABCDEF"),
                   KsnWithCounter("FFFF9876543210E00000", 1)});
  cases.push_back({"KSN of 9 bytes", pin, kBdkA, FromHex("FFFF9876543210E000")});
  cases.push_back({"KSN of 12 bytes", pin, kBdkA, FromHex("FFFF9876543210E000000001")});
  cases.push_back({"empty KSN", pin, kBdkA, {}});
  cases.push_back({"source 2",
                   {static_cast<DukptKeySource>(2), TdesDukptVariant::kPin},
                   kBdkA,
                   KsnWithCounter("FFFF9876543210E00000", 1)});
  cases.push_back({"variant 8 with a bad length",
                   {DukptKeySource::kBdk, static_cast<TdesDukptVariant>(8)},
                   kBdkA,
                   FromHex("FFFF")});
  cases.push_back({"highest counter of ten bits", pin, kBdkB,
                   KsnWithCounter("1234567890ABCDE00000", 0x1FF800)});
  cases.push_back({"counter 1", pin, kBdkB, KsnWithCounter("1234567890ABCDE00000", 1)});
  return cases;
}

// Runs |cases| through the batch and through the single request, key
// outputs prefilled so that a refused job shows it left its key alone.
void ExpectBatchEqualsSingle(const std::vector<Case>& cases) {
  std::vector<TdesDukptJob> jobs;
  for (const Case& c : cases) jobs.push_back({c.request, c.base_key, c.ksn});
  const Bytes prefill(16, 0xA5);
  std::vector<DukptKey> keys(cases.size());
  for (DukptKey& key : keys) ASSERT_TRUE(key.Assign(prefill));
  std::vector<DukptStatus> statuses(cases.size(), static_cast<DukptStatus>(0x7F));
  DeriveTdesDukptKeys(jobs, keys, statuses);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    DukptKey single;
    ASSERT_TRUE(single.Assign(prefill));
    const DukptStatus expected =
        DeriveTdesDukptKey(cases[i].request, cases[i].base_key, cases[i].ksn, single);
    EXPECT_EQ(static_cast<int>(expected), static_cast<int>(statuses[i]));
    EXPECT_EQ(Hex(ToBytes(single)), Hex(ToBytes(keys[i])));
  }
}

TEST(TdesDukptBatch, MixedJobsEqualSingleRequests) {
  const std::vector<Case> cases = MixedCases();
  // Each kind of refusal appears, and so do good jobs.
  ExpectBatchEqualsSingle(cases);
  // The same jobs in reverse order, so that each lane slot sees others.
  ExpectBatchEqualsSingle(std::vector<Case>(cases.rbegin(), cases.rend()));
}

TEST(TdesDukptBatch, EveryBatchSizeAroundTheLanes) {
  const std::vector<Case> cases = MixedCases();
  for (std::size_t count = 0; count <= 2 * kDesLaneWidth + 3; ++count) {
    SCOPED_TRACE(count);
    // Runs of good jobs of different chain lengths, some refused between.
    std::vector<Case> some;
    for (std::size_t i = 0; i < count; ++i) some.push_back(cases[(i * 7) % cases.size()]);
    ExpectBatchEqualsSingle(some);
  }
}

TEST(TdesDukptBatch, RefusedJobsOnlyLeaveKeysAlone) {
  std::vector<Case> refused;
  for (const Case& c : MixedCases()) {
    DukptKey key;
    if (DeriveTdesDukptKey(c.request, c.base_key, c.ksn, key) != DukptStatus::kOk) {
      refused.push_back(c);
    }
  }
  ASSERT_GE(refused.size(), 8u);
  ExpectBatchEqualsSingle(refused);
}

// The variant codes of x9_24_1_keys.txt are DukptVariant codes (255: none).
TdesDukptVariant RequestVariantOf(long long code) {
  switch (code) {
    case 255:
      return TdesDukptVariant::kTransactionKey;
    case kDukptPin:
      return TdesDukptVariant::kPin;
    case kDukptMac:
      return TdesDukptVariant::kMacRequest;
    case kDukptData:
      return TdesDukptVariant::kDataRequestOneWay;
    default:
      ADD_FAILURE() << "no variant " << code;
      return TdesDukptVariant::kTransactionKey;
  }
}

TEST(TdesDukptBatch, PublishedKeysThroughTheBatch) {
  const auto vectors = test::LoadTestVectors("dukpt/x9_24_1_keys.txt");
  const auto ipek_vectors = test::LoadTestVectors("dukpt/x9_24_1_ipek.txt");
  ASSERT_FALSE(vectors.empty());
  // Each published key twice: from the BDK and from the published IPEK.
  std::vector<Bytes> bdks, ksns;
  std::vector<TdesDukptJob> jobs;
  const Bytes ipek = ipek_vectors.front().Bytes("Ipek");
  for (const auto& v : vectors) {
    bdks.push_back(v.Bytes("Bdk"));
    ksns.push_back(v.Bytes("Ksn"));
  }
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const TdesDukptVariant variant = RequestVariantOf(vectors[i].Int("Variant"));
    ASSERT_EQ(Hex(bdks[i]), Hex(ipek_vectors.front().Bytes("Bdk")));
    jobs.push_back({{DukptKeySource::kBdk, variant}, bdks[i], ksns[i]});
    jobs.push_back({{DukptKeySource::kInitialKey, variant}, ipek, ksns[i]});
  }
  std::vector<DukptKey> keys(jobs.size());
  std::vector<DukptStatus> statuses(jobs.size());
  DeriveTdesDukptKeys(jobs, keys, statuses);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(vectors[i / 2].Where());
    EXPECT_EQ(DukptStatus::kOk, statuses[i]);
    EXPECT_EQ(vectors[i / 2].Get("Key"), Hex(ToBytes(keys[i])));
  }
}

// The PIN keys of the published PIN blocks: the block deciphered under the
// batch's key is the published plain block.
TEST(TdesDukptBatch, PublishedPinBlocksUnderBatchPinKeys) {
  const auto vectors = test::LoadTestVectors("dukpt/x9_24_1_pin_blocks.txt");
  std::vector<Bytes> ksns;
  for (const auto& v : vectors) ksns.push_back(v.Bytes("Ksn"));
  std::vector<TdesDukptJob> jobs;
  for (const Bytes& ksn : ksns)
    jobs.push_back({{DukptKeySource::kBdk, TdesDukptVariant::kPin}, kBdkA, ksn});
  std::vector<DukptKey> keys(jobs.size());
  std::vector<DukptStatus> statuses(jobs.size());
  DeriveTdesDukptKeys(jobs, keys, statuses);
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    SCOPED_TRACE(vectors[i].Where());
    ASSERT_EQ(DukptStatus::kOk, statuses[i]);
    EXPECT_EQ(vectors[i].Get("PinBlock"),
              Hex(ref::TdesEcb(ToBytes(keys[i]), vectors[i].Bytes("Encrypted"), false)));
  }
}

// Many jobs of random counters (up to ten one-bits), KSNs and BDKs against
// the OpenSSL reference: the PIN key, the transaction key and the one-way
// data key.
TEST(TdesDukptBatch, RandomJobsAgreeWithTheOpensslReference) {
  std::mt19937 engine(20240917);
  std::vector<Bytes> bdks, ksns;
  std::vector<TdesDukptVariant> variants;
  constexpr std::size_t kJobs = 150;
  for (std::size_t i = 0; i < kJobs; ++i) {
    bdks.push_back(i % 4 == 0 ? test::RandomBytes(16) : kBdkA);
    Bytes ksn = test::RandomBytes(10);
    uint32_t counter = 0;
    while (counter == 0 || std::popcount(counter) > 10) counter = engine() & 0x1FFFFF;
    if (i % 5 == 0) counter &= ~(counter - 1);  // some single one-bits
    WriteCounter(ksn.data(), counter);
    ksns.push_back(ksn);
    const TdesDukptVariant choices[] = {TdesDukptVariant::kPin, TdesDukptVariant::kTransactionKey,
                                        TdesDukptVariant::kDataRequestOneWay};
    variants.push_back(choices[i % 3]);
  }
  std::vector<TdesDukptJob> jobs;
  for (std::size_t i = 0; i < kJobs; ++i)
    jobs.push_back({{DukptKeySource::kBdk, variants[i]}, bdks[i], ksns[i]});
  std::vector<DukptKey> keys(kJobs);
  std::vector<DukptStatus> statuses(kJobs);
  DeriveTdesDukptKeys(jobs, keys, statuses);
  for (std::size_t i = 0; i < kJobs; ++i) {
    SCOPED_TRACE(testing::Message() << "job " << i << " KSN " << Hex(ksns[i]));
    ASSERT_EQ(DukptStatus::kOk, statuses[i]);
    Bytes expected;
    switch (variants[i]) {
      case TdesDukptVariant::kPin:
        expected = ref::PinKey(bdks[i], ksns[i]);
        break;
      case TdesDukptVariant::kTransactionKey:
        expected = ref::TransactionKey(bdks[i], ksns[i]);
        break;
      default:
        expected = ref::DataKey(bdks[i], ksns[i]);
    }
    EXPECT_EQ(Hex(expected), Hex(ToBytes(keys[i])));
  }
}

// Batches big enough for the bitsliced passes (256 jobs in lockstep where
// the processor has AVX2): counters of 1 to 10 one-bits mixed, both
// sources, every variant, several BDKs, and every refused job of the table
// interleaved, in sizes around the smallest pass and whole passes.
TEST(TdesDukptBatch, BitslicedPassesEqualSingleRequests) {
  const std::vector<Case> mixed = MixedCases();
  std::mt19937 engine(777);
  const Bytes bdks[] = {kBdkA, kBdkB, test::RandomBytes(16), test::RandomBytes(16)};
  DukptKey ipek;
  const Bytes ksn_base = KsnWithCounter("00112233445566E00000", 0);
  ASSERT_EQ(DukptStatus::kOk, DeriveTdesDukptInitialKey(bdks[2], ksn_base, ipek));
  const Bytes ipek_bytes = ToBytes(ipek);
  for (std::size_t count : {47u, 48u, 49u, 256u, 257u, 520u}) {
    SCOPED_TRACE(count);
    std::vector<Case> cases;
    for (std::size_t i = 0; i < count; ++i) {
      if (i % 9 == 4) {
        cases.push_back(mixed[(i * 5) % mixed.size()]);  // good or refused
        continue;
      }
      const int bits = 1 + static_cast<int>(engine() % 10);
      const auto variant = static_cast<TdesDukptVariant>(engine() % 8);
      const uint32_t counter = CounterWithBits(bits, engine());
      if (i % 4 == 1) {
        cases.push_back({"IPEK, " + std::to_string(bits) + " bits",
                         {DukptKeySource::kInitialKey, variant},
                         ipek_bytes,
                         KsnWithCounter("00112233445566E00000", counter)});
      } else {
        Bytes ksn = test::RandomBytes(10);
        WriteCounter(ksn.data(), counter);
        cases.push_back({"BDK " + std::to_string(i % 4) + ", " + std::to_string(bits) + " bits",
                         {DukptKeySource::kBdk, variant},
                         bdks[i % 4],
                         ksn});
      }
    }
    ExpectBatchEqualsSingle(cases);
  }
}

// The batch wipes every key it stores in byte form (the working keys on
// their way out) and leaves none of them, nor the transaction keys before
// their variants, on the stack.
TEST(TdesDukptBatch, LeavesNoKeyBehind) {
  const uint32_t counters[] = {1, 0x1A1, 0x1FF800 >> 1, 0x10, 0x3FF};
  const TdesDukptVariant variants[] = {TdesDukptVariant::kPin, TdesDukptVariant::kDataRequestOneWay,
                                       TdesDukptVariant::kMacRequest};
  std::vector<Bytes> ksns;
  std::vector<TdesDukptJob> jobs;
  for (uint32_t counter : counters) ksns.push_back(KsnWithCounter("FFFF9876543210E00000", counter));
  for (std::size_t i = 0; i < ksns.size(); ++i) {
    jobs.push_back({{DukptKeySource::kBdk, variants[i % 3]}, kBdkA, ksns[i]});
  }
  std::vector<DukptKey> keys(jobs.size());
  std::vector<DukptStatus> statuses(jobs.size());
  test::WipeRecorder recorder;
  test::ScrubDeadStack();
  DeriveTdesDukptKeys(jobs, keys, statuses);
  const Bytes dead = test::DeadStack();
  std::vector<test::Secret> secrets;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    ASSERT_EQ(DukptStatus::kOk, statuses[i]);
    secrets.push_back({"working key " + std::to_string(i), ToBytes(keys[i])});
    secrets.push_back(
        {"transaction key " + std::to_string(i), ref::TransactionKey(kBdkA, ksns[i]), false});
  }
  test::ExpectWipedAndGone(recorder, dead, secrets);
}

}  // namespace
}  // namespace decryptdll
