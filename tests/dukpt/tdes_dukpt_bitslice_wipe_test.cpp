// DeriveTdesDukptKeys (dukpt_batch.h) on the bitsliced DES, a batch of 64
// jobs: right after it returns (read in the same asm block as the call) no
// AVX register, all 256 bits of each, holds a word of any BDK, IPEK,
// transaction key or derived key; and where the dead stack is visible
// (support/wipe_check.h) none of those stands in the stack it leaves. Every
// key is checked against the single request and the IPEKs and transaction
// keys come from the OpenSSL reference derivation. x86 builds only; skipped
// without AVX2.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/ymm_registers.h"

#if defined(DECRYPTDLL_TEST_READS_YMM_REGISTERS)

#include "ciphers/des_bitslice.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_batch.h"
#include "dukpt/dukpt_request.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::RandomBytes;
namespace ref = test::reference;

constexpr std::size_t kJobs = 64;

Bytes ToBytes(const DukptKey& key) { return Bytes(key.bytes().begin(), key.bytes().end()); }

// The batch with arguments of a word each, for ReadYmmRegistersAfter.
void DeriveBatch(const TdesDukptJob* jobs, std::size_t count, DukptKey* keys,
                 DukptStatus* statuses) {
  DeriveTdesDukptKeys({jobs, count}, {keys, count}, {statuses, count});
}

// 64 jobs of two random BDKs (a quarter from their IPEKs), every variant,
// counters of 1 to 10 one-bits, and the secrets they make.
struct Batch {
  Batch() {
    const Bytes bdks[] = {RandomBytes(16), RandomBytes(16)};
    for (std::size_t i = 0; i < kJobs; ++i) {
      const Bytes& bdk = bdks[i % 2];
      Bytes ksn = RandomBytes(10);
      uint32_t counter = 0;
      for (std::size_t bit = i % 21; std::popcount(counter) < 1 + static_cast<int>(i % 10);
           bit = (bit + 8) % 21) {
        counter |= uint32_t{1} << bit;
      }
      WriteCounter(ksn.data(), counter);
      const Bytes ipek = ref::Ipek(bdk, ksn);
      const bool from_ipek = i % 4 == 3;
      bases.push_back(from_ipek ? ipek : bdk);
      ksns.push_back(ksn);
      requests.push_back({from_ipek ? DukptKeySource::kInitialKey : DukptKeySource::kBdk,
                          static_cast<TdesDukptVariant>(i % 8)});
      secrets.push_back({"BDK " + std::to_string(i % 2), bdk});
      secrets.push_back({"IPEK " + std::to_string(i), ipek});
      secrets.push_back({"transaction key " + std::to_string(i), ref::TransactionKey(bdk, ksn)});
    }
    for (std::size_t i = 0; i < kJobs; ++i) jobs.push_back({requests[i], bases[i], ksns[i]});
  }

  // Checks every job against the single request and adds the derived keys
  // to the secrets.
  void ExpectKeys(const std::vector<DukptKey>& keys, const std::vector<DukptStatus>& statuses) {
    for (std::size_t i = 0; i < kJobs; ++i) {
      SCOPED_TRACE("job " + std::to_string(i));
      DukptKey single;
      ASSERT_EQ(DukptStatus::kOk, DeriveTdesDukptKey(requests[i], bases[i], ksns[i], single));
      ASSERT_EQ(DukptStatus::kOk, statuses[i]);
      EXPECT_EQ(Hex(ToBytes(single)), Hex(ToBytes(keys[i])));
      secrets.push_back({"derived key " + std::to_string(i), ToBytes(keys[i])});
    }
  }

  std::vector<Bytes> bases, ksns;
  std::vector<TdesDukptRequest> requests;
  std::vector<TdesDukptJob> jobs;
  std::vector<test::Secret> secrets;
};

class TdesDukptBitsliceWipe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DesBitsliceAvailable()) GTEST_SKIP() << "the processor has no AVX2";
  }
};

TEST_F(TdesDukptBitsliceWipe, LeavesNoKeyInTheYmmRegisters) {
  Batch batch;
  std::vector<DukptKey> keys(kJobs);
  std::vector<DukptStatus> statuses(kJobs);
  const test::YmmRegisters registers = test::ReadYmmRegistersAfter(
      &DeriveBatch, batch.jobs.data(), kJobs, keys.data(), statuses.data());
  batch.ExpectKeys(keys, statuses);
  test::SecretWords words;
  for (const test::Secret& secret : batch.secrets) words.Add(secret.name, secret.bytes);
  test::ExpectNoSecretInYmmRegisters(registers, words);
}

TEST_F(TdesDukptBitsliceWipe, LeavesNoKeyOnTheStack) {
  if (!test::kDeadStackVisible) GTEST_SKIP() << "the dead stack is not visible in this build";
  Batch batch;
  std::vector<DukptKey> keys(kJobs);
  std::vector<DukptStatus> statuses(kJobs);
  test::ScrubDeadStack();
  DeriveTdesDukptKeys(batch.jobs, keys, statuses);
  const Bytes dead = test::DeadStack();
  batch.ExpectKeys(keys, statuses);
  for (const test::Secret& secret : batch.secrets) {
    EXPECT_FALSE(test::Contains(dead, secret.bytes)) << secret.name << " left on the stack";
    EXPECT_FALSE(test::Contains(dead, Bytes(secret.bytes.begin(), secret.bytes.begin() + 8)))
        << "the left half of " << secret.name << " left on the stack";
    EXPECT_FALSE(test::Contains(dead, Bytes(secret.bytes.begin() + 8, secret.bytes.end())))
        << "the right half of " << secret.name << " left on the stack";
  }
}

}  // namespace
}  // namespace decryptdll

#endif
