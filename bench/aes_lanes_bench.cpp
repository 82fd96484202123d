// The AES lanes against the single-key path: 256 AES DUKPT derivations
// through DeriveAesDukptKeys against 256 DeriveAesDukptKey calls, and 256
// format 4 PIN blocks derived and deciphered through the two batches
// against the single derivation and decipherment, for counters of 1, 8 and
// 16 one-bits and BDKs of 128 and 256 bits. The *_SingleOverBatch runs time
// both in the same iteration and report the ratio (the batch's speed-up).
// PinBlock_ApiSingleOverBatch times the host's single calls of the C
// interface (decryptdll_dukpt_aes_key, decryptdll_pin_block_decipher,
// decryptdll_key_destroy per block) against the two internal batches: the
// most a batch export built on them can gain.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "ciphers/aes_key.h"
#include "decryptdll/decryptdll.h"
#include "dukpt/dukpt_batch.h"
#include "dukpt/dukpt_request.h"
#include "pinblock/iso9564.h"
#include "pinblock/pin_block_batch.h"

namespace {

using decryptdll::AesDukptJob;
using decryptdll::AesDukptRequest;
using decryptdll::ClearPin;
using decryptdll::DukptKey;
using decryptdll::DukptStatus;
using decryptdll::PinBlockJob;
using decryptdll::PinBlockStatus;

constexpr std::size_t kJobs = 256;
constexpr std::string_view kPan = "4111111111111111";

// 256 jobs of one BDK (|bdk_bits| 128 or 256), PIN keys of AES-128, KSNs
// whose counters have |ones| one-bits each, and a format 4 block of PIN
// 1234 under each job's PIN key.
struct Workload {
  Workload(int ones, int bdk_bits) {
    std::mt19937 random(static_cast<unsigned>(ones * 1000 + bdk_bits));
    bdk.resize(static_cast<std::size_t>(bdk_bits / 8));
    for (auto& b : bdk) b = static_cast<uint8_t>(random());
    request.bdk_type = bdk_bits == 128 ? decryptdll::kAesKey128 : decryptdll::kAesKey256;
    ksns.resize(kJobs * 12);
    blocks.resize(kJobs * 16);
    for (auto& b : ksns) b = static_cast<uint8_t>(random());
    for (auto& b : blocks) b = static_cast<uint8_t>(random());
    for (std::size_t i = 0; i < kJobs; ++i) {
      uint32_t counter = 0;
      while (std::popcount(counter) < ones) counter |= 1u << (random() % 32);
      for (int k = 0; k < 4; ++k)
        ksns[12 * i + 8 + k] = static_cast<uint8_t>(counter >> (24 - 8 * k));
      jobs.push_back({request, bdk, {ksns.data() + 12 * i, 12}});
      DukptKey key;
      decryptdll::DeriveAesDukptKey(request, bdk, jobs.back().ksn, key);
      decryptdll::AesKey aes;
      aes.SetKey(key.bytes());
      std::size_t written = 0;
      decryptdll::EncipherPinBlock(aes, decryptdll::PinBlockFormat::k4, "1234", kPan,
                                   {blocks.data() + 16 * i, 16}, written);
    }
    decryptdll_key_create(&bdk_handle, DECRYPTDLL_ALGORITHM_AES, DECRYPTDLL_USAGE_BDK, bdk.data(),
                          bdk.size());
  }
  ~Workload() { decryptdll_key_destroy(bdk_handle); }
  Workload(const Workload&) = delete;
  Workload& operator=(const Workload&) = delete;

  // True when every block gave its PIN.
  bool AllDeciphered() const {
    for (std::size_t i = 0; i < kJobs; ++i) {
      if (pin_statuses[i] != PinBlockStatus::kDone || pins[i].length != 4) return false;
    }
    return true;
  }

  AesDukptRequest request;
  std::vector<uint8_t> bdk;
  std::vector<uint8_t> ksns;
  std::vector<uint8_t> blocks;
  std::vector<AesDukptJob> jobs;
  decryptdll_key_t bdk_handle = nullptr;
  std::vector<DukptKey> keys = std::vector<DukptKey>(kJobs);
  std::vector<DukptStatus> statuses = std::vector<DukptStatus>(kJobs);
  std::vector<ClearPin> pins = std::vector<ClearPin>(kJobs);
  std::vector<PinBlockStatus> pin_statuses = std::vector<PinBlockStatus>(kJobs);
};

void DeriveBatch(Workload& w) { decryptdll::DeriveAesDukptKeys(w.jobs, w.keys, w.statuses); }

void DeriveSingly(Workload& w) {
  for (std::size_t i = 0; i < kJobs; ++i) {
    w.statuses[i] = decryptdll::DeriveAesDukptKey(w.request, w.bdk, w.jobs[i].ksn, w.keys[i]);
  }
}

void PinBatch(Workload& w) {
  decryptdll::DeriveAesDukptKeys(w.jobs, w.keys, w.statuses);
  PinBlockJob pin_jobs[kJobs];
  for (std::size_t i = 0; i < kJobs; ++i) {
    pin_jobs[i] = {decryptdll::PinKeyAlgorithm::kAes,
                   w.keys[i].bytes(),
                   decryptdll::PinBlockFormat::k4,
                   {w.blocks.data() + 16 * i, 16},
                   kPan};
  }
  decryptdll::DecipherAesPinBlocks(pin_jobs, w.pins, w.pin_statuses);
}

void PinSingly(Workload& w) {
  for (std::size_t i = 0; i < kJobs; ++i) {
    DukptKey key;
    decryptdll::DeriveAesDukptKey(w.request, w.bdk, w.jobs[i].ksn, key);
    const PinBlockJob job{decryptdll::PinKeyAlgorithm::kAes,
                          key.bytes(),
                          decryptdll::PinBlockFormat::k4,
                          {w.blocks.data() + 16 * i, 16},
                          kPan};
    w.pin_statuses[i] = decryptdll::DecipherPinBlockJob(job, w.pins[i]);
  }
}

// The host's single calls of the C interface, per block.
void PinThroughApi(Workload& w) {
  for (std::size_t i = 0; i < kJobs; ++i) {
    decryptdll_key_t key = nullptr;
    decryptdll_dukpt_aes_key(&key, w.bdk_handle, DECRYPTDLL_DUKPT_FROM_BDK, w.jobs[i].ksn.data(),
                             12, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,
                             DECRYPTDLL_WORKING_KEY_AES128);
    std::size_t length = sizeof(w.pins[i].chars);
    const int status = decryptdll_pin_block_decipher(key, DECRYPTDLL_PIN_FORMAT_4, kPan.data(),
                                                     kPan.size(), w.blocks.data() + 16 * i, 16,
                                                     w.pins[i].chars.data(), &length);
    // |length| counts the PIN's NUL.
    w.pins[i].length = status == DECRYPTDLL_OK ? static_cast<uint32_t>(length - 1) : 0;
    w.pin_statuses[i] =
        status == DECRYPTDLL_OK ? PinBlockStatus::kDone : PinBlockStatus::kBadLength;
    decryptdll_key_destroy(key);
  }
}

template <void (*kRun)(Workload&)>
void BM_Run(benchmark::State& state) {
  Workload w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    kRun(w);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kJobs));
}

double Seconds(void (*run)(Workload&), Workload& w) {
  const auto start = std::chrono::steady_clock::now();
  run(w);
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both paths in each iteration, alternately, so that they see the same
// machine; the counter is the single path's time over the batch's.
template <void (*kBatch)(Workload&), void (*kSingle)(Workload&)>
void BM_SingleOverBatch(benchmark::State& state) {
  Workload w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  double batch = 0;
  double single = 0;
  for (auto _ : state) {
    batch += Seconds(kBatch, w);
    single += Seconds(kSingle, w);
  }
  if (!w.AllDeciphered() && kSingle != DeriveSingly) state.SkipWithError("a PIN block failed");
  state.counters["single_over_batch"] = single / batch;
  state.counters["batch_ns_per_job"] =
      1e9 * batch / static_cast<double>(state.iterations() * kJobs);
  state.counters["single_ns_per_job"] =
      1e9 * single / static_cast<double>(state.iterations() * kJobs);
}

void Counters(benchmark::internal::Benchmark* b) {
  for (const int bdk_bits : {128, 256}) {
    for (const int ones : {1, 8, 16}) b->Args({ones, bdk_bits});
  }
  b->ArgNames({"ones", "bdk_bits"});
}

BENCHMARK(BM_Run<DeriveBatch>)->Name("DeriveAesDukptKeys")->Apply(Counters);
BENCHMARK(BM_Run<DeriveSingly>)->Name("DeriveAesDukptKey_x256")->Apply(Counters);
BENCHMARK(BM_SingleOverBatch<DeriveBatch, DeriveSingly>)
    ->Name("Derive_SingleOverBatch")
    ->Apply(Counters);
BENCHMARK(BM_SingleOverBatch<PinBatch, PinSingly>)
    ->Name("PinBlock_SingleOverBatch")
    ->Apply(Counters);
BENCHMARK(BM_SingleOverBatch<PinBatch, PinThroughApi>)
    ->Name("PinBlock_ApiSingleOverBatch")
    ->Apply(Counters);

}  // namespace

BENCHMARK_MAIN();
