// Triple-DES lanes: the DES rounds of 1, 2, 4 and 8 blocks in lockstep (the
// choice of kDesLaneWidth), and the batch Triple-DES DUKPT derivations and
// PIN decipherments against the single calls they replace, 256 jobs with
// counters of 1, 5 and 10 one-bits. Every job has its own device (initial
// key ID) under one BDK, as a host's batch does. The ratios time both sides
// in the same iteration and are counters (single time over batch time).
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ciphers/des_lanes.h"
#include "ciphers/tdes_cipher.h"
#include "ciphers/tdes_key.h"
#include "decryptdll/decryptdll.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_batch.h"
#include "dukpt/dukpt_request.h"
#include "pinblock/iso9564.h"
#include "pinblock/pin_block_batch.h"

namespace {

using decryptdll::DukptKey;
using decryptdll::DukptStatus;
using decryptdll::TdesDukptJob;
using decryptdll::TdesDukptVariant;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kJobs = 256;
constexpr uint8_t kBdk[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
constexpr char kPan[] = "4012345678909";

// ---- The rounds of several blocks in lockstep ------------------------------

template <int kCount>
void BM_DesLanes(benchmark::State& state) {
  decryptdll::DesRoundKeys keys[kCount];
  decryptdll::DesHalves blocks[kCount];
  const uint32_t* key_pointers[kCount];
  // The fixed seed gives every run the same keys and blocks.
  std::mt19937 engine(1);
  for (int i = 0; i < kCount; ++i) {
    uint8_t bytes[8];
    for (auto& b : bytes) b = static_cast<uint8_t>(engine());
    // The same eight random bytes serve as lane i's key and as its block. Both are permuted here,
    // before the loop, so that only the rounds are timed.
    decryptdll::ExpandDesEncryptKey(decryptdll::DesPermuteIn(bytes), keys[i].words);
    blocks[i] = decryptdll::DesPermuteIn(bytes);
    key_pointers[i] = keys[i].words;
  }
  for (auto _ : state) {
    decryptdll::DesRoundsPermuted<kCount>(blocks, key_pointers);
    benchmark::DoNotOptimize(blocks);
  }
  // An item is one block, not one call, which makes the rates of the different lane counts
  // directly comparable.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}
BENCHMARK(BM_DesLanes<1>);
BENCHMARK(BM_DesLanes<2>);
BENCHMARK(BM_DesLanes<4>);
BENCHMARK(BM_DesLanes<8>);

// ---- The jobs --------------------------------------------------------------

// 256 devices' KSNs with counters of |bits| one-bits at varied places, and
// each one's format 0 PIN block of a PIN of 4 to 12 digits under its PIN key.
struct Jobs {
  // The jobs refer to the bytes in |ksns| and |kBdk| through spans. |ksns| gets its full size in
  // the constructor and must not be resized afterwards, or the spans would dangle.
  std::vector<std::array<uint8_t, 10>> ksns;
  std::vector<std::array<uint8_t, 8>> blocks;
  std::vector<TdesDukptJob> key_jobs;

  explicit Jobs(int bits) : ksns(kJobs), blocks(kJobs) {
    // Seeding with |bits| gives the single, batch and ratio benchmarks of the same argument
    // identical jobs.
    std::mt19937 engine(static_cast<unsigned>(bits));
    for (std::size_t i = 0; i < kJobs; ++i) {
      for (auto& b : ksns[i]) b = static_cast<uint8_t>(engine());
      // Sets random bits among the low 21 until |bits| of them are one. A position drawn twice
      // changes nothing and is drawn again: for two bits, the draws 3, 3, 20 give 0x8, 0x8,
      // 0x100008. Each draw adds at most one bit, so the count cannot overshoot, but |bits| must
      // not exceed 21 or the loop would not end.
      uint32_t counter = 0;
      while (std::popcount(counter) < bits) counter |= uint32_t{1} << (engine() % 21);
      // Must follow the random fill of the KSN, which would otherwise overwrite the chosen
      // counter.
      decryptdll::WriteCounter(ksns[i].data(), counter);
      key_jobs.push_back({{decryptdll::DukptKeySource::kBdk, TdesDukptVariant::kPin},
                          std::span<const uint8_t>(kBdk),
                          std::span<const uint8_t>(ksns[i])});
      // The PIN key comes from the single derivation, the reference that the batch is later
      // compared with.
      DukptKey key;
      (void)decryptdll::DeriveTdesDukptKey(key_jobs.back().request, kBdk, ksns[i], key);
      decryptdll::TdesKey handle;
      (void)handle.SetKey(key.bytes());
      std::size_t written = 0;
      // Four digits from 1000 to 9999 are followed by i % 9 sevens, so the length cycles through 4
      // to 12: job 0 has 4 digits, job 8 has 12 and job 9 has 4 again.
      const std::string pin = std::to_string(1000 + engine() % 9000) + std::string(i % 9, '7');
      (void)decryptdll::EncipherPinBlock(handle, decryptdll::PinBlockFormat::k0, pin, kPan,
                                         blocks[i], written);
    }
  }

  // Call it only once |keys| holds the derived keys, because each job takes keys[i].bytes() as it
  // stands at that moment. |keys| and this object must stay alive and unchanged while the jobs are
  // in use.
  std::vector<decryptdll::PinBlockJob> PinJobs(const std::vector<DukptKey>& keys) const {
    std::vector<decryptdll::PinBlockJob> jobs;
    for (std::size_t i = 0; i < kJobs; ++i) {
      jobs.push_back({decryptdll::PinKeyAlgorithm::kTdes, keys[i].bytes(),
                      decryptdll::PinBlockFormat::k0, blocks[i], kPan});
    }
    return jobs;
  }
};

// ---- Keys: DeriveTdesDukptKeys against DeriveTdesDukptKey ------------------

double SingleKeys(const Jobs& jobs, std::vector<DukptKey>& keys) {
  // Returns the seconds taken by one pass over all jobs, so that a caller can add up the passes of
  // each side separately.
  const auto start = Clock::now();
  for (std::size_t i = 0; i < kJobs; ++i) {
    const TdesDukptJob& job = jobs.key_jobs[i];
    benchmark::DoNotOptimize(
        decryptdll::DeriveTdesDukptKey(job.request, job.base_key, job.ksn, keys[i]));
  }
  // Makes the compiler treat the written keys as observed before the clock is read, so the stores
  // cannot be dropped or moved past the end of the timing.
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The caller sizes |keys| and |statuses| to kJobs beforehand, which keeps their allocation out of
// the timed span.
double BatchKeys(const Jobs& jobs, std::vector<DukptKey>& keys,
                 std::vector<DukptStatus>& statuses) {
  const auto start = Clock::now();
  decryptdll::DeriveTdesDukptKeys(jobs.key_jobs, keys, statuses);
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_TdesDukptKeys_Single(benchmark::State& state) {
  const Jobs jobs(static_cast<int>(state.range(0)));
  std::vector<DukptKey> keys(kJobs);
  // The returned seconds are ignored here, as the benchmark's own timer supplies the item rate.
  for (auto _ : state) SingleKeys(jobs, keys);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kJobs));
}
// The argument is the number of one-bits in the counter. Triple-DES DUKPT derives a further key
// for each one-bit on the way from the initial key, so the work per job grows with it.
BENCHMARK(BM_TdesDukptKeys_Single)->Arg(1)->Arg(5)->Arg(10);

void BM_TdesDukptKeys_Batch(benchmark::State& state) {
  const Jobs jobs(static_cast<int>(state.range(0)));
  std::vector<DukptKey> keys(kJobs);
  std::vector<DukptStatus> statuses(kJobs);
  for (auto _ : state) BatchKeys(jobs, keys, statuses);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kJobs));
}
BENCHMARK(BM_TdesDukptKeys_Batch)->Arg(1)->Arg(5)->Arg(10);

// Both sides in each iteration; the batch's keys must be the single ones.
void BM_TdesDukptKeys_BatchOverSingle(benchmark::State& state) {
  const Jobs jobs(static_cast<int>(state.range(0)));
  std::vector<DukptKey> single_keys(kJobs), batch_keys(kJobs);
  std::vector<DukptStatus> statuses(kJobs);
  // Seconds summed over all iterations. Alternating the two sides within an iteration spreads a
  // change in clock speed or machine load over both.
  double single = 0, batch = 0;
  for (auto _ : state) {
    single += SingleKeys(jobs, single_keys);
    batch += BatchKeys(jobs, batch_keys, statuses);
  }
  // Runs after the loop, so the comparison costs no measured time. It sees the results of the last
  // iteration, which has the same inputs as every other.
  for (std::size_t i = 0; i < kJobs; ++i) {
    if (statuses[i] != DukptStatus::kOk ||
        std::memcmp(single_keys[i].bytes().data(), batch_keys[i].bytes().data(), 16) != 0) {
      state.SkipWithError("the batch's keys differ from the single ones");
      return;
    }
  }
  // Above 1 the batch is faster: 0.6 s for the single calls against 0.2 s for the batch gives 3.
  // After a mismatch the counter is not set.
  state.counters["speedup"] = single / batch;
}
BENCHMARK(BM_TdesDukptKeys_BatchOverSingle)->Arg(1)->Arg(5)->Arg(10);

// ---- PIN blocks: key and decipherment per job against both batches ---------

double SinglePins(const Jobs& jobs, std::vector<decryptdll::ClearPin>& pins) {
  const auto start = Clock::now();
  for (std::size_t i = 0; i < kJobs; ++i) {
    const TdesDukptJob& job = jobs.key_jobs[i];
    // A fresh key object per job keeps its construction and destruction within the measured cost
    // of the single path.
    DukptKey key;
    (void)decryptdll::DeriveTdesDukptKey(job.request, job.base_key, job.ksn, key);
    const decryptdll::PinBlockJob pin_job{decryptdll::PinKeyAlgorithm::kTdes, key.bytes(),
                                          decryptdll::PinBlockFormat::k0, jobs.blocks[i], kPan};
    benchmark::DoNotOptimize(decryptdll::DecipherPinBlockJob(pin_job, pins[i]));
  }
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double BatchPins(const Jobs& jobs, std::vector<DukptKey>& keys,
                 std::vector<DukptStatus>& key_statuses, std::vector<decryptdll::ClearPin>& pins,
                 std::vector<decryptdll::PinBlockStatus>& statuses) {
  const auto start = Clock::now();
  decryptdll::DeriveTdesDukptKeys(jobs.key_jobs, keys, key_statuses);
  // The job list can only be built once the keys are derived, and building it is timed too, so its
  // allocations count against the batch.
  const std::vector<decryptdll::PinBlockJob> pin_jobs = jobs.PinJobs(keys);
  decryptdll::DecipherTdesPinBlocks(pin_jobs, pins, statuses);
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_TdesDukptPins_BatchOverSingle(benchmark::State& state) {
  const Jobs jobs(static_cast<int>(state.range(0)));
  std::vector<DukptKey> keys(kJobs);
  std::vector<DukptStatus> key_statuses(kJobs);
  std::vector<decryptdll::ClearPin> single_pins(kJobs), batch_pins(kJobs);
  std::vector<decryptdll::PinBlockStatus> statuses(kJobs);
  double single = 0, batch = 0;
  for (auto _ : state) {
    single += SinglePins(jobs, single_pins);
    batch += BatchPins(jobs, keys, key_statuses, batch_pins, statuses);
  }
  for (std::size_t i = 0; i < kJobs; ++i) {
    // SinglePins keeps no statuses, so the length check stands in for them: the shortest PIN made
    // by Jobs has 4 digits, and anything shorter means the single side failed. Without it, two
    // equally empty results could pass as a match.
    if (statuses[i] != decryptdll::PinBlockStatus::kDone || single_pins[i].length < 4 ||
        single_pins[i].chars != batch_pins[i].chars) {
      state.SkipWithError("the batch's PINs differ from the single ones");
      return;
    }
  }
  state.counters["speedup"] = single / batch;
  // Converts the summed seconds to microseconds per PIN: 0.0512 s over 100 iterations is 51200 us
  // for 25600 items, or 2 us each.
  state.counters["batch_us_per_item"] = 1e6 * batch / (state.iterations() * kJobs);
}
BENCHMARK(BM_TdesDukptPins_BatchOverSingle)->Arg(1)->Arg(5)->Arg(10);

// ---- The C interface: 256 single calls against one batch call --------------

struct Interface {
  decryptdll_key_t bdk = nullptr;
  std::vector<decryptdll_dukpt_pin_item> items;

  explicit Interface(const Jobs& jobs) : items(kJobs) {
    (void)decryptdll_key_create(&bdk, DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_BDK, kBdk, 16);
    for (std::size_t i = 0; i < kJobs; ++i) {
      decryptdll_dukpt_pin_item& item = items[i];
      // Clears the whole item first, so that the fields not assigned below, among them the results
      // |status| and |pin|, start at zero.
      std::memset(&item, 0, sizeof(item));
      // In order: base key, source, KSN and its length, key variant, and the working key type,
      // which is left at 0 for Triple-DES.
      item.request = {bdk, DECRYPTDLL_DUKPT_FROM_BDK, jobs.ksns[i].data(),
                      10,  DECRYPTDLL_TDES_DUKPT_PIN, 0};
      item.format = DECRYPTDLL_PIN_FORMAT_0;
      item.pan = kPan;
      // Leaves out the terminating NUL: the array has 14 bytes, the PAN 13 digits.
      item.pan_len = sizeof(kPan) - 1;
      item.block = jobs.blocks[i].data();
      item.block_len = 8;
    }
  }
  ~Interface() { decryptdll_key_destroy(bdk); }
  // A copy would hold the same BDK handle, and the two destructors would destroy it twice.
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;

  // The single calls; the PINs go to |pins|.
  double Single(std::vector<std::array<char, 16>>& pins) const {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kJobs; ++i) {
      decryptdll_key_t pin_key = nullptr;
      // Passes in the capacity of the buffer, 16 bytes. It is set anew for each job because the
      // call takes it by pointer.
      size_t pin_len = pins[i].size();
      const decryptdll_dukpt_pin_item& item = items[i];
      if (decryptdll_dukpt_tdes_key(&pin_key, bdk, DECRYPTDLL_DUKPT_FROM_BDK, item.request.ksn, 10,
                                    DECRYPTDLL_TDES_DUKPT_PIN) == DECRYPTDLL_OK) {
        benchmark::DoNotOptimize(
            decryptdll_pin_block_decipher(pin_key, item.format, item.pan, item.pan_len, item.block,
                                          item.block_len, pins[i].data(), &pin_len));
      }
      // Inside the timed span on purpose: a handle per transaction is part of what the single
      // calls cost.
      decryptdll_key_destroy(pin_key);
    }
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Not const, since the call writes each PIN and status into |items|. The next iteration
  // overwrites them with the same inputs still in place.
  double Batch() {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(decryptdll_dukpt_pin_decipher_batch(items.data(), kJobs, 1));
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
};

// The target: the batch call on one thread against 256 single calls.
void BM_InterfacePins_BatchOverSingle(benchmark::State& state) {
  const Jobs jobs(static_cast<int>(state.range(0)));
  // Declared after |jobs| and therefore destroyed before it, which keeps the pointers in the items
  // valid throughout.
  Interface interface(jobs);
  std::vector<std::array<char, 16>> pins(kJobs);
  double single = 0, batch = 0;
  for (auto _ : state) {
    single += interface.Single(pins);
    batch += interface.Batch();
  }
  for (std::size_t i = 0; i < kJobs; ++i) {
    const decryptdll_dukpt_pin_item& item = interface.items[i];
    // The PINs are compared as NUL-terminated strings. |pins| starts zeroed, so a single call that
    // never delivered a PIN leaves an empty string, which differs from any PIN of 4 to 12 digits.
    if (item.status != DECRYPTDLL_OK || std::strcmp(item.pin, pins[i].data()) != 0) {
      state.SkipWithError("the batch call's PINs differ from the single calls'");
      return;
    }
  }
  state.counters["speedup"] = single / batch;
}
BENCHMARK(BM_InterfacePins_BatchOverSingle)->Arg(1)->Arg(5)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
