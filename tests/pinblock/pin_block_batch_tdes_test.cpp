// DecipherTdesPinBlocks (pin_block_batch.h): every job's status and PIN
// equal those of the single decipherment (DecipherPinBlockJob) on a table of
// good and refused jobs of formats 0-3 mixed (two- and three-key keys, blocks
// under another key, bad key, block and PAN lengths, format 4 and unknown
// formats, an AES job), for every batch size around the lanes' groups; the
// blocks are made by the OpenSSL reference of iso9564_reference.h. The
// published ANSI X9.24-1 format 0 blocks under the batch-derived DUKPT PIN
// keys give PIN 1234.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ciphers/des_lanes.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_batch.h"
#include "iso9564_reference.h"
#include "pinblock/iso9564.h"
#include "pinblock/pin_block_batch.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::isoref::IsWiped;
using test::isoref::PinOf;
using test::isoref::Prefill;
using test::isoref::RandomInputs;

// A job with its own copies of the inputs.
struct Case {
  std::string name;
  PinKeyAlgorithm algorithm = PinKeyAlgorithm::kTdes;
  Bytes key;
  int format = 0;
  Bytes block;
  std::string pan;
  std::string pin;  // the PIN enciphered, when the block is a good one
};

// A good block of |format| under a random key of |key_size| bytes, made by
// the OpenSSL reference.
Case GoodCase(RandomInputs& random, int format, std::size_t key_size) {
  Case c;
  c.name = "format " + std::to_string(format) + ", key of " + std::to_string(key_size);
  c.key = random.RandomBytes(key_size);
  c.format = format;
  c.pan = random.Pan();
  c.pin = random.Pin();
  const std::string field = test::isoref::PinFieldText(format, c.pin, random.FillText(format));
  c.block = test::isoref::EncipherField(format, c.key, field, c.pan);
  return c;
}

std::vector<Case> MixedCases() {
  RandomInputs random(4711);
  std::vector<Case> cases;
  for (int format = 0; format <= 3; ++format) {
    for (std::size_t key_size : {16u, 24u}) {
      for (int repeat = 0; repeat < 3; ++repeat)
        cases.push_back(GoodCase(random, format, key_size));
    }
  }
  // Refusals before the decipherment, each of its own kind.
  Case c = GoodCase(random, 0, 16);
  const auto with = [&cases](Case changed, const std::string& name) {
    changed.name = name;
    cases.push_back(std::move(changed));
  };
  Case bad = c;
  bad.key = random.RandomBytes(8);
  with(bad, "single-DES key");
  bad = c;
  bad.key = random.RandomBytes(32);
  with(bad, "key of 32 bytes");
  bad = c;
  bad.key.clear();
  with(bad, "no key");
  bad = c;
  bad.block.pop_back();
  with(bad, "block of 7 bytes");
  bad = c;
  bad.block.resize(16);
  with(bad, "block of 16 bytes");
  bad = c;
  bad.pan.back() = static_cast<char>('0' + (bad.pan.back() - '0' + 1) % 10);
  with(bad, "PAN with a wrong check digit");
  bad = c;
  bad.pan = "";
  with(bad, "no PAN in format 0");
  bad = GoodCase(random, 3, 24);
  bad.pan = "12A45";
  with(bad, "PAN with a letter in format 3");
  bad = GoodCase(random, 1, 16);
  bad.pan = "not a PAN";
  with(bad, "format 1 reads no PAN");
  bad = c;
  bad.format = 4;
  with(bad, "format 4 under a Triple-DES key");
  bad = c;
  bad.format = 5;
  with(bad, "format 5");
  bad = c;
  bad.format = 5;
  bad.key = random.RandomBytes(8);
  with(bad, "format 5 under a single-DES key");
  bad = c;
  bad.algorithm = PinKeyAlgorithm::kAes;
  with(bad, "an AES key for format 0");
  // Refusals after it: blocks under another key, PAN or format.
  for (int format = 0; format <= 3; ++format) {
    bad = GoodCase(random, format, 16);
    bad.key = random.RandomBytes(16);
    with(bad, "format " + std::to_string(format) + " under another key");
  }
  bad = GoodCase(random, 0, 24);
  bad.pan = random.Pan();
  with(bad, "format 0 with another PAN");
  bad = GoodCase(random, 2, 16);
  bad.format = 0;
  with(bad, "format 2 block read as format 0");
  return cases;
}

// Runs |cases| through the batch and through the single path, PIN outputs
// prefilled so that a refusal shows it wiped its PIN.
void ExpectBatchEqualsSingle(const std::vector<Case>& cases) {
  std::vector<PinBlockJob> jobs;
  for (const Case& c : cases) {
    jobs.push_back({c.algorithm, c.key, static_cast<PinBlockFormat>(c.format), c.block, c.pan});
  }
  std::vector<ClearPin> pins(cases.size());
  for (ClearPin& pin : pins) Prefill(pin);
  std::vector<PinBlockStatus> statuses(cases.size(), static_cast<PinBlockStatus>(0x7F));
  DecipherTdesPinBlocks(jobs, pins, statuses);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ClearPin single;
    Prefill(single);
    const PinBlockStatus expected = DecipherPinBlockJob(jobs[i], single);
    EXPECT_EQ(static_cast<int>(expected), static_cast<int>(statuses[i]));
    EXPECT_EQ(PinOf(single), PinOf(pins[i]));
    if (expected == PinBlockStatus::kDone) {
      EXPECT_EQ(cases[i].pin, PinOf(pins[i]));
    } else {
      EXPECT_TRUE(IsWiped(pins[i]));
    }
  }
}

TEST(TdesPinBlockBatch, MixedJobsEqualTheSinglePath) {
  const std::vector<Case> cases = MixedCases();
  std::size_t good = 0;
  for (const Case& c : cases) good += c.pin.empty() ? 0 : 1;
  ASSERT_GE(good, 24u);
  ExpectBatchEqualsSingle(cases);
  ExpectBatchEqualsSingle(std::vector<Case>(cases.rbegin(), cases.rend()));
}

TEST(TdesPinBlockBatch, EveryBatchSizeAroundTheLanes) {
  const std::vector<Case> cases = MixedCases();
  for (std::size_t count = 0; count <= 8 * kDesLaneWidth + 3; ++count) {
    SCOPED_TRACE(count);
    std::vector<Case> some;
    for (std::size_t i = 0; i < count; ++i) some.push_back(cases[(i * 5) % cases.size()]);
    ExpectBatchEqualsSingle(some);
  }
}

TEST(TdesPinBlockBatch, RandomGoodBlocksGiveTheirPins) {
  RandomInputs random(99);
  std::vector<Case> cases;
  for (int i = 0; i < 200; ++i) cases.push_back(GoodCase(random, i % 4, i % 3 == 0 ? 24 : 16));
  ExpectBatchEqualsSingle(cases);
}

// Batches big enough for the bitsliced passes (256 blocks each, where the
// processor has AVX2), of sizes around the smallest pass the planes take
// and around whole passes: good blocks of every format and both key sizes
// with every kind of refusal interleaved.
TEST(TdesPinBlockBatch, BitslicedPassesWithRefusalsBetween) {
  const std::vector<Case> mixed = MixedCases();
  RandomInputs random(31337);
  for (std::size_t count : {47u, 48u, 49u, 255u, 256u, 257u, 300u, 600u}) {
    SCOPED_TRACE(count);
    std::vector<Case> cases;
    for (std::size_t i = 0; i < count; ++i) {
      if (i % 3 == 0) {
        cases.push_back(mixed[(i / 3 * 7) % mixed.size()]);
      } else {
        cases.push_back(GoodCase(random, static_cast<int>(i % 4), i % 5 == 0 ? 24 : 16));
      }
    }
    ExpectBatchEqualsSingle(cases);
  }
}

// ANSI X9.24-1 format 0 blocks: PIN 1234, PAN 4012345678909, under the PIN
// keys of the first counters, the keys from the DUKPT batch.
TEST(TdesPinBlockBatch, PublishedDukptBlocksThroughBothBatches) {
  const Bytes bdk = FromHex("0123456789ABCDEFFEDCBA9876543210");
  const auto vectors = test::LoadTestVectors("pinblock/pin_block_format0.txt");
  ASSERT_FALSE(vectors.empty());
  std::vector<Bytes> ksns, blocks;
  for (const auto& v : vectors) {
    ksns.push_back(v.Bytes("KSN"));
    blocks.push_back(v.Bytes("Block"));
  }
  std::vector<TdesDukptJob> key_jobs;
  for (const Bytes& ksn : ksns)
    key_jobs.push_back({{DukptKeySource::kBdk, TdesDukptVariant::kPin}, bdk, ksn});
  std::vector<DukptKey> keys(key_jobs.size());
  std::vector<DukptStatus> key_statuses(key_jobs.size());
  DeriveTdesDukptKeys(key_jobs, keys, key_statuses);
  std::vector<PinBlockJob> jobs;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_EQ(DukptStatus::kOk, key_statuses[i]);
    jobs.push_back(
        {PinKeyAlgorithm::kTdes, keys[i].bytes(), PinBlockFormat::k0, blocks[i], "4012345678909"});
  }
  std::vector<ClearPin> pins(jobs.size());
  std::vector<PinBlockStatus> statuses(jobs.size());
  DecipherTdesPinBlocks(jobs, pins, statuses);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(vectors[i].Where());
    EXPECT_EQ(PinBlockStatus::kDone, statuses[i]);
    EXPECT_EQ("1234", PinOf(pins[i]));
  }
}

}  // namespace
}  // namespace decryptdll
