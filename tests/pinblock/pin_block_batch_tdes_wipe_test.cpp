// DecipherTdesPinBlocks (pin_block_batch.h) on the bitsliced DES, a run of
// 64 format 0 and 3 blocks under random Triple-DES keys made by the OpenSSL
// reference: right after it returns (read in the same asm block as the
// call) no AVX register, all 256 bits of each, holds a word of any key or
// plain PIN block; and where the dead stack is visible (support/wipe_check.h)
// none of the keys stands in the stack it leaves. x86 builds only; skipped
// without AVX2.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/ymm_registers.h"

#if defined(DECRYPTDLL_TEST_READS_YMM_REGISTERS)

#include "ciphers/des_bitslice.h"
#include "iso9564_reference.h"
#include "pinblock/iso9564.h"
#include "pinblock/pin_block_batch.h"
#include "support/test_util.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::isoref::PinOf;
using test::isoref::RandomInputs;

constexpr std::size_t kBlocks = 64;

// The run with arguments of a word each, for ReadYmmRegistersAfter.
void DecipherRun(const PinBlockJob* jobs, std::size_t count, ClearPin* pins,
                 PinBlockStatus* statuses) {
  DecipherTdesPinBlocks({jobs, count}, {pins, count}, {statuses, count});
}

struct BlockRun {
  BlockRun() {
    RandomInputs random(2027);
    for (std::size_t i = 0; i < kBlocks; ++i) {
      const int format = i % 2 == 0 ? 0 : 3;
      keys.push_back(random.RandomBytes(i % 3 == 0 ? 24 : 16));
      pans.push_back(random.Pan());
      pins.push_back(random.Pin());
      const std::string field =
          test::isoref::PinFieldText(format, pins.back(), random.FillText(format));
      blocks.push_back(test::isoref::EncipherField(format, keys.back(), field, pans.back()));
      plains.push_back(test::isoref::PlainBlock(format, field, pans.back()));
      formats.push_back(format);
    }
    for (std::size_t i = 0; i < kBlocks; ++i) {
      jobs.push_back({PinKeyAlgorithm::kTdes, keys[i], static_cast<PinBlockFormat>(formats[i]),
                      blocks[i], pans[i]});
    }
  }

  void ExpectPins(const std::vector<ClearPin>& clear,
                  const std::vector<PinBlockStatus>& statuses) const {
    for (std::size_t i = 0; i < kBlocks; ++i) {
      SCOPED_TRACE(testing::Message() << "block " << i);
      ASSERT_EQ(PinBlockStatus::kDone, statuses[i]);
      EXPECT_EQ(pins[i], PinOf(clear[i]));
    }
  }

  std::vector<Bytes> keys, blocks, plains;
  std::vector<std::string> pans, pins;
  std::vector<int> formats;
  std::vector<PinBlockJob> jobs;
};

class TdesPinBlockBitsliceWipe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DesBitsliceAvailable()) GTEST_SKIP() << "the processor has no AVX2";
  }
};

TEST_F(TdesPinBlockBitsliceWipe, LeavesNoKeyOrPlainBlockInTheYmmRegisters) {
  const BlockRun run;
  std::vector<ClearPin> clear(kBlocks);
  std::vector<PinBlockStatus> statuses(kBlocks);
  const test::YmmRegisters registers = test::ReadYmmRegistersAfter(
      &DecipherRun, run.jobs.data(), kBlocks, clear.data(), statuses.data());
  run.ExpectPins(clear, statuses);
  test::SecretWords words;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    words.Add("key " + std::to_string(i), run.keys[i]);
    words.Add("plain block " + std::to_string(i), run.plains[i]);
  }
  test::ExpectNoSecretInYmmRegisters(registers, words);
}

TEST_F(TdesPinBlockBitsliceWipe, LeavesNoKeyOnTheStack) {
  if (!test::kDeadStackVisible) GTEST_SKIP() << "the dead stack is not visible in this build";
  const BlockRun run;
  std::vector<ClearPin> clear(kBlocks);
  std::vector<PinBlockStatus> statuses(kBlocks);
  test::ScrubDeadStack();
  DecipherTdesPinBlocks(run.jobs, clear, statuses);
  const Bytes dead = test::DeadStack();
  run.ExpectPins(clear, statuses);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    for (std::size_t half = 0; half < run.keys[i].size(); half += 8) {
      const Bytes part(run.keys[i].begin() + half, run.keys[i].begin() + half + 8);
      EXPECT_FALSE(test::Contains(dead, part)) << "key " << i << " left on the stack";
    }
  }
}

}  // namespace
}  // namespace decryptdll

#endif  // DECRYPTDLL_TEST_READS_YMM_REGISTERS
