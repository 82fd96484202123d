// The DUKPT PIN batch against the same work as single calls, in one run:
// for 1, 4, 16 and 256 items, Triple-DES DUKPT with format 0 blocks and AES
// DUKPT (AES-128 BDK, AES-128 PIN keys) with format 4 blocks, each item's
// counter with the same number of one-bits (Triple-DES 1, 5 and 10; AES 1,
// 8 and 16), so that every derivation chain has that length. Each iteration
// runs decryptdll_dukpt_pin_decipher_batch over the items on the calling
// thread, then per item decryptdll_dukpt_tdes_key or decryptdll_dukpt_aes_key,
// decryptdll_pin_block_decipher and decryptdll_key_destroy, as a host does
// without the batch. "ratio" is single-call time / batch time (above 1: the
// batch is faster), the median of the iterations' ratios; "batch_ns" and
// "single_ns" are per item.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decryptdll/decryptdll.h"

namespace {

// The ANSI X9.24-1-2009 Annex A BDK and KSN, the ANSI X9.24-3-2017
// supplement's AES-128 BDK and initial key ID.
constexpr uint8_t kTdesBdk[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                  0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
constexpr uint8_t kTdesKsn[10] = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x00, 0x00};
constexpr uint8_t kAesBdk[16] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
                                 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1};
constexpr uint8_t kAesKsnId[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56};
constexpr char kPin[] = "1234";
constexpr char kTdesPan[] = "4012345678909";
constexpr char kAesPan[] = "4111111111111111";

enum Kind : int64_t { kTdes = 0, kAes = 1 };

// The items of one benchmark: their KSNs, blocks enciphered under each
// item's own PIN key, and the items that point at them.
struct Workload {
  decryptdll_key_t bdk = nullptr;
  std::vector<std::vector<uint8_t>> ksns, blocks;
  std::vector<decryptdll_dukpt_pin_item> items;
  bool ok = true;

  ~Workload() { decryptdll_key_destroy(bdk); }
};

// The counter of item |index| with |bits| one-bits: |bits| adjacent bits,
// moved along the counter's |width| bits from one item to the next.
uint32_t CounterOf(std::size_t index, int bits, int width) {
  const uint32_t run = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
  return run << (index % static_cast<std::size_t>(width - bits + 1));
}

int DerivePinKey(Kind kind, decryptdll_key_t bdk, const std::vector<uint8_t>& ksn,
                 decryptdll_key_t* key) {
  return kind == kTdes ? decryptdll_dukpt_tdes_key(key, bdk, DECRYPTDLL_DUKPT_FROM_BDK, ksn.data(),
                                                   ksn.size(), DECRYPTDLL_TDES_DUKPT_PIN)
                       : decryptdll_dukpt_aes_key(key, bdk, DECRYPTDLL_DUKPT_FROM_BDK, ksn.data(),
                                                  ksn.size(), DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,
                                                  DECRYPTDLL_WORKING_KEY_AES128);
}

void Build(Workload& w, Kind kind, std::size_t count, int bits) {
  const bool tdes = kind == kTdes;
  w.ok =
      decryptdll_key_create(&w.bdk, tdes ? DECRYPTDLL_ALGORITHM_TDES : DECRYPTDLL_ALGORITHM_AES,
                            DECRYPTDLL_USAGE_BDK, tdes ? kTdesBdk : kAesBdk, 16) == DECRYPTDLL_OK;
  const char* pan = tdes ? kTdesPan : kAesPan;
  for (std::size_t i = 0; i < count && w.ok; ++i) {
    std::vector<uint8_t> ksn;
    if (tdes) {
      const uint32_t counter = CounterOf(i, bits, 21);
      ksn.assign(kTdesKsn, kTdesKsn + 10);
      ksn[7] = static_cast<uint8_t>((ksn[7] & 0xE0) | ((counter >> 16) & 0x1F));
      ksn[8] = static_cast<uint8_t>(counter >> 8);
      ksn[9] = static_cast<uint8_t>(counter);
    } else {
      const uint32_t counter = CounterOf(i, bits, 32);
      ksn.assign(kAesKsnId, kAesKsnId + 8);
      for (int shift = 24; shift >= 0; shift -= 8)
        ksn.push_back(static_cast<uint8_t>(counter >> shift));
    }
    decryptdll_key_t key = nullptr;
    std::vector<uint8_t> block(16);
    std::size_t length = block.size();
    w.ok = DerivePinKey(kind, w.bdk, ksn, &key) == DECRYPTDLL_OK &&
           decryptdll_pin_block_encipher(key, tdes ? 0 : 4, kPin, 4, pan, std::strlen(pan), nullptr,
                                         0, block.data(), &length) == DECRYPTDLL_OK;
    decryptdll_key_destroy(key);
    block.resize(length);
    w.ksns.push_back(std::move(ksn));
    w.blocks.push_back(std::move(block));
  }
  for (std::size_t i = 0; i < count && w.ok; ++i) {
    decryptdll_dukpt_pin_item item{};
    item.request = {w.bdk, DECRYPTDLL_DUKPT_FROM_BDK,    w.ksns[i].data(), w.ksns[i].size(),
                    0,     DECRYPTDLL_WORKING_KEY_AES128};
    item.format = tdes ? 0 : 4;
    item.pan = pan;
    item.pan_len = std::strlen(pan);
    item.block = w.blocks[i].data();
    item.block_len = w.blocks[i].size();
    w.items.push_back(item);
  }
}

void BM_PinBatch(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const auto count = static_cast<std::size_t>(state.range(1));
  const int bits = static_cast<int>(state.range(2));
  Workload w;
  Build(w, kind, count, bits);
  // Both paths must give the PIN of every item before anything is timed.
  if (w.ok) {
    w.ok = decryptdll_dukpt_pin_decipher_batch(w.items.data(), count, 0) == DECRYPTDLL_OK;
    for (const decryptdll_dukpt_pin_item& item : w.items) {
      w.ok = w.ok && item.status == DECRYPTDLL_OK && std::strcmp(item.pin, kPin) == 0;
    }
  }
  if (!w.ok) {
    state.SkipWithError("the batch does not give the enciphered PINs");
    return;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration batch_time{0}, single_time{0};
  std::vector<double> ratios;
  int failures = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    decryptdll_dukpt_pin_decipher_batch(w.items.data(), count, 0);
    benchmark::ClobberMemory();
    const auto middle = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      const decryptdll_dukpt_pin_item& item = w.items[i];
      decryptdll_key_t key = nullptr;
      char pin[16];
      std::size_t pin_len = sizeof pin;
      failures += DerivePinKey(kind, w.bdk, w.ksns[i], &key) != DECRYPTDLL_OK;
      failures +=
          decryptdll_pin_block_decipher(key, item.format, item.pan, item.pan_len, item.block,
                                        item.block_len, pin, &pin_len) != DECRYPTDLL_OK;
      decryptdll_key_destroy(key);
      benchmark::ClobberMemory();
    }
    const auto end = Clock::now();
    batch_time += middle - start;
    single_time += end - middle;
    if (middle > start) {
      ratios.push_back(std::chrono::duration<double>(end - middle).count() /
                       std::chrono::duration<double>(middle - start).count());
    }
  }
  if (failures != 0) state.SkipWithError("a single call failed");
  if (!ratios.empty()) {
    const auto median = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
    std::nth_element(ratios.begin(), median, ratios.end());
    state.counters["ratio"] = *median;
  }
  const double items = static_cast<double>(state.iterations()) * static_cast<double>(count);
  state.counters["batch_ns"] = std::chrono::duration<double, std::nano>(batch_time).count() / items;
  state.counters["single_ns"] =
      std::chrono::duration<double, std::nano>(single_time).count() / items;
  state.SetItemsProcessed(static_cast<int64_t>(items));
}

void PinBatchArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"aes", "items", "one_bits"});
  for (const int64_t items : {1, 4, 16, 256}) {
    for (const int64_t bits : {1, 5, 10}) b->Args({kTdes, items, bits});
    for (const int64_t bits : {1, 8, 16}) b->Args({kAes, items, bits});
  }
}
BENCHMARK(BM_PinBatch)->Apply(PinBatchArguments);

}  // namespace

BENCHMARK_MAIN();
