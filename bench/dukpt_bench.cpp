// DUKPT key derivation cost: the DecryptDLL export at the bottom and the top
// of the counter range, PIN_DecryptDLL mode 1, and the engines beneath them
// against the literal originator paths they replace.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "DecryptDLL.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_originator.h"

namespace {

using decryptdll::DukptOriginator;

// The same 16 bytes as kBdk, written as hex because DecryptDLL takes the key as text while the
// other calls take it in binary.
constexpr char kBdkText[] = "0123456789ABCDEFFEDCBA9876543210";
constexpr uint8_t kBdk[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
// The low 21 bits, which hold the transaction counter, are zero: 0xE0 leaves the low five bits of
// byte 7 clear and the last two bytes are 0.
constexpr uint8_t kInitialKsn[10] = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x00, 0x00};

struct Ksn {
  uint8_t bytes[10];
};

// Works on a copy, so the shared constant keeps its zero counter for the calls that need the
// initial KSN.
Ksn KsnWithCounter(uint32_t counter) {
  Ksn ksn;
  std::memcpy(ksn.bytes, kInitialKsn, 10);
  decryptdll::WriteCounter(ksn.bytes, counter);
  return ksn;
}

// Returns the time of all the calls together, not of one. Callers that divide two results must
// pass the same number of calls to both.
double SecondsOfDecryptDll(const Ksn& ksn, int calls) {
  uint8_t data[16] = {};
  const uint8_t iv[8] = {};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    benchmark::DoNotOptimize(DecryptDLL(1, kBdkText, ksn.bytes, sizeof(data), data, iv));
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The KSN is built before the loop, so only the export is timed, including its work on the key
// text.
void BM_DecryptDLL(benchmark::State& state) {
  const Ksn ksn = KsnWithCounter(static_cast<uint32_t>(state.range(0)));
  uint8_t data[16] = {};
  const uint8_t iv[8] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecryptDLL(1, kBdkText, ksn.bytes, sizeof(data), data, iv));
    benchmark::ClobberMemory();
  }
}
// 0x1FF800 is the largest 21-bit counter with ten one-bits (bits 11 to 20), and 0x1FFFFF has all
// 21 set. Counter 1 has a single one, the shortest derivation.
BENCHMARK(BM_DecryptDLL)->Arg(1)->Arg(0x1FF800)->Arg(0x1FFFFF);

// The top-counter call against the counter-1 call, timed side by side in
// the same iteration; the target is a ratio below 5.
void BM_DecryptDLL_TopOverCounter1(benchmark::State& state) {
  const Ksn bottom = KsnWithCounter(1);
  const Ksn top = KsnWithCounter(0x1FF800);
  // A block of 200 calls between two clock readings keeps the cost of reading the clock small
  // beside the work measured.
  constexpr int kCalls = 200;
  double bottom_seconds = 0;
  double top_seconds = 0;
  for (auto _ : state) {
    bottom_seconds += SecondsOfDecryptDll(bottom, kCalls);
    top_seconds += SecondsOfDecryptDll(top, kCalls);
  }
  state.counters["top_over_counter1"] = top_seconds / bottom_seconds;
}
BENCHMARK(BM_DecryptDLL_TopOverCounter1);

void BM_PIN_DecryptDLL_Mode1(benchmark::State& state) {
  const Ksn ksn = KsnWithCounter(static_cast<uint32_t>(state.range(0)));
  uint8_t block[8] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(PIN_DecryptDLL(1, ksn.bytes, kBdk, block, sizeof(block)));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PIN_DecryptDLL_Mode1)->Arg(1)->Arg(0x1FF800);

// Times the derivation alone, without the data decryption that the DecryptDLL benchmarks include.
void BM_DeriveDukptKey(benchmark::State& state) {
  const Ksn ksn = KsnWithCounter(static_cast<uint32_t>(state.range(0)));
  uint8_t key[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        decryptdll::DeriveDukptKey(kBdk, ksn.bytes, decryptdll::kDukptPin, key, nullptr));
    benchmark::ClobberMemory();
  }
}
// 0x1FFFFF has more than ten one-bits: the key the replay would end on.
BENCHMARK(BM_DeriveDukptKey)->Arg(1)->Arg(0x3FF)->Arg(0x1FF800)->Arg(0x1FFFFF);

// The literal replay of a counter (a fresh originator, one KeyForCounter per
// prefix), the reference the direct derivation replaces.
void LiteralReplay(uint32_t counter, uint8_t key[16]) {
  uint8_t ipek[16];
  decryptdll::DeriveIpek(kInitialKsn, kBdk, ipek);
  uint8_t ksn[10];
  std::memcpy(ksn, kInitialKsn, 10);
  DukptOriginator originator;
  originator.LoadInitialKey(ipek, ksn);
  // One pass per one-bit of the counter, with i starting at 1: counter 1 takes one pass, while
  // 0x3FF and 0x1FF800 take ten each. Every pass overwrites key, so the caller is left with the
  // key of the last prefix, the full counter.
  for (int i = 1; i <= decryptdll::CountOneBits(counter); ++i) {
    originator.KeyForCounter(decryptdll::CounterPrefix(counter, static_cast<uint8_t>(i)), ksn, key,
                             decryptdll::kDukptPin);
  }
}

// Both paths start from the BDK, so the replay's time includes deriving the initial key and
// loading a fresh originator on each call. A result below 1 means that the direct derivation is
// faster.
void BM_DeriveDukptKey_DirectOverReplay(benchmark::State& state) {
  const uint32_t counter = static_cast<uint32_t>(state.range(0));
  const Ksn ksn = KsnWithCounter(counter);
  uint8_t key[16];
  constexpr int kCalls = 200;
  double direct_seconds = 0;
  double replay_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
      decryptdll::DeriveDukptKey(kBdk, ksn.bytes, decryptdll::kDukptPin, key, nullptr);
      benchmark::ClobberMemory();
    }
    direct_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The same variable is restarted here, after the direct time has been added, so neither
    // interval includes the other path.
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
      LiteralReplay(counter, key);
      benchmark::ClobberMemory();
    }
    replay_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["direct_over_replay"] = direct_seconds / replay_seconds;
}
BENCHMARK(BM_DeriveDukptKey_DirectOverReplay)->Arg(1)->Arg(0x3FF)->Arg(0x1FF800);

// Measures the direct counterpart of BM_LiteralForwardRun, which reaches its key by stepping
// through the counters.
void BM_ForwardRunDataKey(benchmark::State& state) {
  const Ksn ksn = KsnWithCounter(static_cast<uint32_t>(state.range(0)));
  uint8_t key[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(decryptdll::ForwardRunDataKey(kBdk, ksn.bytes, key));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ForwardRunDataKey)->Arg(1)->Arg(0x1FF800)->Arg(0x1FFFFF);

// The literal forward run to a counter: one NextDataKey per visited counter.
void BM_LiteralForwardRun(benchmark::State& state) {
  const uint32_t target = static_cast<uint32_t>(state.range(0));
  uint8_t ipek[16];
  // The initial key is derived once outside the loop, so the time covers the stepping and not this
  // setup.
  decryptdll::DeriveIpek(kInitialKsn, kBdk, ipek);
  uint8_t ksn[10];
  uint8_t key[16];
  for (auto _ : state) {
    // A new originator is needed in every iteration, because the loop below moves its counter past
    // the target. The test is inclusive, so the key for the target itself is still produced. The
    // loop ends only because NextDataKey advances the counter.
    DukptOriginator originator;
    originator.LoadInitialKey(ipek, kInitialKsn);
    while (originator.counter() <= target) originator.NextDataKey(ksn, key);
    benchmark::DoNotOptimize(key);
  }
}
// Reported in milliseconds because a single iteration walks through a long run of counters, not
// just one derivation.
BENCHMARK(BM_LiteralForwardRun)->Arg(0x3FF)->Arg(0x1FF800)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
