// The AES-NI lane engine (aes_lane_engine.h). Compiled with -maes -msse4.1
// -mssse3 like aes_cipher_aesni.cpp, and called only after the processor
// check said yes. Each lane's key schedule makes one round key from the one
// before (FIPS-197 5.2) on AESKEYGENASSIST, PSHUFD and SHUFPS, and the
// lanes' instructions are written one lane after the other within each
// round, so that the processor has several independent schedules and blocks
// in flight while each waits on its own. A lane's round keys stay in
// registers: each kernel runs only as many lanes as leave every lane's
// state in a register of its own (KernelLanes). Every entry point zeroes
// the vector registers before it returns.
#include "ciphers/aes_lane_engine.h"
#include "ciphers/aes_lanes_chains.h"

#if defined(__x86_64__) || defined(__i386__)
#define DECRYPTDLL_AES_NI_LANES 1
#include <immintrin.h>

#include <array>
#include <type_traits>
#include <utility>

#include "frame/vector_registers.h"
#endif

namespace decryptdll::aes_engine {

#if defined(DECRYPTDLL_AES_NI_LANES) && defined(__AES__)

namespace {

// FIPS-197 5.2 round constants.
constexpr int kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

inline __m128i LoadBlock(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void StoreBlock(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline __m128i LoadRoundKey(const uint32_t* schedule, int round) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(schedule + 4 * round));
}

inline void StoreRoundKey(uint32_t* schedule, int round, __m128i key) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(schedule + 4 * round), key);
}

// Column j of the result is the XOR of columns 0 to j of |x|: the running
// XOR by which each word of the next round key takes in the one before it.
// Two SHUFPS from a zero register build the shifted words without copies
// of |x|: (0, 0, x1, x0), then (0, x0, x0, x1 ^ x2).
inline __m128i PrefixXor(__m128i x) {
  __m128 words = _mm_castsi128_ps(x);
  __m128 shifted = _mm_shuffle_ps(_mm_setzero_ps(), words, 0x10);
  words = _mm_xor_ps(words, shifted);
  shifted = _mm_shuffle_ps(shifted, words, 0x8C);
  return _mm_castps_si128(_mm_xor_ps(words, shifted));
}

// AESKEYGENASSIST gives SubWord of words 1 and 3 of its operand (in its
// words 0 and 2) and RotWord of each XOR Rcon (in words 1 and 3); these
// spread one of them over every column.
//   SubWord(RotWord(word kWord of |x|)) XOR Rcon, kWord 1 or 3:
template <int kWord, int kRcon>
inline __m128i SubRotWord(__m128i x) {
  static_assert(kWord == 1 || kWord == 3);
  constexpr int kSpread = kWord == 1 ? 0x55 : 0xFF;
  return _mm_shuffle_epi32(_mm_aeskeygenassist_si128(x, kRcon), kSpread);
}
//   SubWord(word 3 of |x|):
inline __m128i SubLastWord(__m128i x) {
  return _mm_shuffle_epi32(_mm_aeskeygenassist_si128(x, 0), 0xAA);
}

// The schedules: RoundKey<r>() for r = 0 to kRounds, called in that order.

// A 16-byte key: each round key from the one before.
class Schedule128 {
 public:
  static constexpr int kRounds = 10;
  static constexpr std::size_t kRegisters = 1;
  void Load(const uint8_t* key) { k_ = LoadBlock(key); }
  void Set(__m128i key) { k_ = key; }
  template <int kRound>
  __m128i RoundKey() {
    if constexpr (kRound > 0) {
      k_ = _mm_xor_si128(PrefixXor(k_), SubRotWord<3, kRcon[kRound - 1]>(k_));
    }
    return k_;
  }

 private:
  __m128i k_;
};

// A 24-byte key: the schedule's words made six at a time, the first four in
// |a_| and the last two in the low half of |b_|; the round keys are those
// words four at a time, so three round keys come from two sixes.
class Schedule192 {
 public:
  static constexpr int kRounds = 12;
  static constexpr std::size_t kRegisters = 2;
  void Load(const uint8_t* key) {
    a_ = LoadBlock(key);
    b_ = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + 16));
  }
  template <int kRound>
  __m128i RoundKey() {
    if constexpr (kRound == 0) {
      return a_;
    } else if constexpr (kRound % 3 == 1) {
      // The two words before the next six, then the first two of them.
      const __m128i before = b_;
      NextSix<kRcon[2 * (kRound / 3)]>();
      return _mm_unpacklo_epi64(before, a_);
    } else if constexpr (kRound % 3 == 2) {
      return _mm_alignr_epi8(b_, a_, 8);
    } else {
      NextSix<kRcon[2 * (kRound / 3) - 1]>();
      return a_;
    }
  }

 private:
  template <int kRcon>
  void NextSix() {
    a_ = _mm_xor_si128(PrefixXor(a_), SubRotWord<1, kRcon>(b_));
    b_ = _mm_xor_si128(_mm_xor_si128(b_, _mm_slli_si128(b_, 4)), _mm_shuffle_epi32(a_, 0xFF));
  }

  __m128i a_;
  __m128i b_;  // the high half is not part of the schedule
};

// A 32-byte key: the schedule's words eight at a time, in |a_| and |b_|,
// which are the round keys in turn.
class Schedule256 {
 public:
  static constexpr int kRounds = 14;
  static constexpr std::size_t kRegisters = 2;
  void Load(const uint8_t* key) {
    a_ = LoadBlock(key);
    b_ = LoadBlock(key + 16);
  }
  template <int kRound>
  __m128i RoundKey() {
    if constexpr (kRound == 0) {
      return a_;
    } else if constexpr (kRound == 1) {
      return b_;
    } else if constexpr (kRound % 2 == 0) {
      a_ = _mm_xor_si128(PrefixXor(a_), SubRotWord<3, kRcon[kRound / 2 - 1]>(b_));
      return a_;
    } else {
      b_ = _mm_xor_si128(PrefixXor(b_), SubLastWord(a_));
      return b_;
    }
  }

 private:
  __m128i a_;
  __m128i b_;
};

// Calls |step| with each of 1 to kCount - 1 as a compile-time constant.
template <typename Step, int... kRounds>
[[gnu::always_inline]] inline void ForEachMiddleRound(Step&& step,
                                                      std::integer_sequence<int, kRounds...>) {
  (step(std::integral_constant<int, kRounds + 1>{}), ...);
}

// |kCount| lanes of |kBlocks| blocks each: every lane's round key used as
// soon as it is made, on every block of the lane, round by round across
// the lanes. Everything is read before the first store, so an output may
// be its lane's key or input.
template <typename Schedule, std::size_t kBlocks, std::size_t kCount>
[[gnu::noinline]] void EncryptLanesOf(const AesLane* lanes) {
  Schedule schedules[kCount];
  __m128i blocks[kCount][kBlocks];
#pragma GCC unroll 8
  for (std::size_t l = 0; l < kCount; ++l) {
    schedules[l].Load(lanes[l].key);
    const __m128i key = schedules[l].template RoundKey<0>();
#pragma GCC unroll 2
    for (std::size_t j = 0; j < kBlocks; ++j) {
      blocks[l][j] = _mm_xor_si128(LoadBlock(lanes[l].in + 16 * j), key);
    }
  }
  ForEachMiddleRound(
      [&](auto round) {
#pragma GCC unroll 8
        for (std::size_t l = 0; l < kCount; ++l) {
          const __m128i key = schedules[l].template RoundKey<decltype(round)::value>();
#pragma GCC unroll 2
          for (std::size_t j = 0; j < kBlocks; ++j) {
            blocks[l][j] = _mm_aesenc_si128(blocks[l][j], key);
          }
        }
      },
      std::make_integer_sequence<int, Schedule::kRounds - 1>{});
#pragma GCC unroll 8
  for (std::size_t l = 0; l < kCount; ++l) {
    const __m128i key = schedules[l].template RoundKey<Schedule::kRounds>();
#pragma GCC unroll 2
    for (std::size_t j = 0; j < kBlocks; ++j) {
      blocks[l][j] = _mm_aesenclast_si128(blocks[l][j], key);
    }
  }
#pragma GCC unroll 8
  for (std::size_t l = 0; l < kCount; ++l) {
#pragma GCC unroll 2
    for (std::size_t j = 0; j < kBlocks; ++j) StoreBlock(lanes[l].out + 16 * j, blocks[l][j]);
  }
}

// |kCount| chains of |steps| AES-128 steps: each step's result, the key of
// the lane's next step, stays in its register; only the last is stored.
// Within a step the lanes' rounds are interleaved as in EncryptLanesOf.
template <std::size_t kCount>
[[gnu::noinline]] void EncryptChainsOf(const AesChainLane* lanes, std::size_t steps) {
  __m128i keys[kCount];
  const uint8_t* data[kCount];
#pragma GCC unroll 8
  for (std::size_t l = 0; l < kCount; ++l) {
    keys[l] = LoadBlock(lanes[l].key);
    data[l] = lanes[l].data;
  }
  for (std::size_t step = 0; step < steps; ++step) {
    Schedule128 schedules[kCount];
    __m128i blocks[kCount];
#pragma GCC unroll 8
    for (std::size_t l = 0; l < kCount; ++l) {
      schedules[l].Set(keys[l]);
      blocks[l] = _mm_xor_si128(LoadBlock(data[l] + 16 * step), keys[l]);
    }
    ForEachMiddleRound(
        [&](auto round) {
#pragma GCC unroll 8
          for (std::size_t l = 0; l < kCount; ++l) {
            blocks[l] = _mm_aesenc_si128(blocks[l],
                                         schedules[l].template RoundKey<decltype(round)::value>());
          }
        },
        std::make_integer_sequence<int, Schedule128::kRounds - 1>{});
#pragma GCC unroll 8
    for (std::size_t l = 0; l < kCount; ++l) {
      keys[l] =
          _mm_aesenclast_si128(blocks[l], schedules[l].template RoundKey<Schedule128::kRounds>());
    }
  }
#pragma GCC unroll 8
  for (std::size_t l = 0; l < kCount; ++l) StoreBlock(lanes[l].out, keys[l]);
}

// The decryption round keys of |kCount| keys: each encryption round key as
// it is made, with InvMixColumns on all but the first and the last, into
// the place of the equivalent inverse cipher (the order reversed).
template <typename Schedule, std::size_t kCount>
[[gnu::noinline]] void ExpandDecryptOf(const uint8_t* const* keys, uint32_t (*schedules)[60]) {
  constexpr int kRounds = Schedule::kRounds;
  Schedule made[kCount];
#pragma GCC unroll 8
  for (std::size_t l = 0; l < kCount; ++l) {
    made[l].Load(keys[l]);
    StoreRoundKey(schedules[l], kRounds, made[l].template RoundKey<0>());
  }
  ForEachMiddleRound(
      [&](auto round) {
        constexpr int kRound = decltype(round)::value;
#pragma GCC unroll 8
        for (std::size_t l = 0; l < kCount; ++l) {
          const __m128i key = made[l].template RoundKey<kRound>();
          StoreRoundKey(schedules[l], kRounds - kRound, _mm_aesimc_si128(key));
        }
      },
      std::make_integer_sequence<int, kRounds - 1>{});
#pragma GCC unroll 8
  for (std::size_t l = 0; l < kCount; ++l) {
    StoreRoundKey(schedules[l], 0, made[l].template RoundKey<kRounds>());
  }
}

template <std::size_t kCount>
[[gnu::noinline]] void DecryptOf(const uint32_t (*schedules)[60], int rounds,
                                 uint8_t* const* blocks) {
  __m128i b[kCount];
#pragma GCC unroll 8
  for (std::size_t l = 0; l < kCount; ++l) {
    b[l] = _mm_xor_si128(LoadBlock(blocks[l]), LoadRoundKey(schedules[l], 0));
  }
  for (int round = 1; round < rounds; ++round) {
#pragma GCC unroll 8
    for (std::size_t l = 0; l < kCount; ++l) {
      b[l] = _mm_aesdec_si128(b[l], LoadRoundKey(schedules[l], round));
    }
  }
#pragma GCC unroll 8
  for (std::size_t l = 0; l < kCount; ++l) {
    StoreBlock(blocks[l], _mm_aesdeclast_si128(b[l], LoadRoundKey(schedules[l], rounds)));
  }
}

// How many lanes one kernel runs: as many as keep every lane's schedule
// and blocks in the XMM registers (sixteen on x86-64, eight on 32-bit x86)
// beside the few a round's steps need, so that no round key is spilled to
// the stack. A call with more lanes runs the kernel on groups of them.
#if defined(__x86_64__)
constexpr std::size_t kXmmRegisters = 16;
#else
constexpr std::size_t kXmmRegisters = 8;
#endif
constexpr std::size_t kStepRegisters = 4;

constexpr std::size_t KernelLanes(std::size_t registers_per_lane) {
  const std::size_t lanes = (kXmmRegisters - kStepRegisters) / registers_per_lane;
  return lanes < 1 ? 1 : lanes > kAesLanes ? kAesLanes : lanes;
}

// Runs |run|<kCount>() for the |count| given, 1 to kMax.
template <typename Run, std::size_t... kCounts>
void ForCount(std::size_t count, Run&& run, std::index_sequence<kCounts...>) {
  ((count == kCounts + 1 ? run(std::integral_constant<std::size_t, kCounts + 1>{}) : void()), ...);
}

// Runs |run|(first, lanes) on |count| lanes in groups of at most kMax, the
// groups as even as they come (six lanes, at most four: three and three).
template <std::size_t kMax, typename Run>
void InGroups(std::size_t count, Run&& run) {
  const auto group = [&](std::size_t first, std::size_t size) {
    ForCount(
        size, [&](auto lanes) { run(first, lanes); }, std::make_index_sequence<kMax>{});
  };
  if (count <= kMax) {
    group(0, count);
    return;
  }
  const std::size_t groups = (count + kMax - 1) / kMax;
  for (std::size_t first = 0, left = groups; first < count; --left) {
    const std::size_t size = (count - first + left - 1) / left;
    group(first, size);
    first += size;
  }
}

// Runs |run|(Schedule) for the schedule of |key_length| bytes.
template <typename Run>
void ForKeyLength(std::size_t key_length, Run&& run) {
  if (key_length == 16) run(Schedule128{});
  if (key_length == 24) run(Schedule192{});
  if (key_length == 32) run(Schedule256{});
}

// The kernels of one schedule and block count for every lane count a single
// kernel runs, indexed by the count (entry 0 unused): a derivation chain
// makes a lane call per step, and a call of up to KernelLanes lanes then
// costs one indexed call rather than the walk over the sizes.
using EncryptKernel = void (*)(const AesLane*);

template <typename Schedule, std::size_t kBlocks, std::size_t... kCounts>
constexpr auto EncryptKernelsOf(std::index_sequence<kCounts...>) {
  return std::array<EncryptKernel, sizeof...(kCounts) + 1>{
      nullptr, &EncryptLanesOf<Schedule, kBlocks, kCounts + 1>...};
}

template <typename Schedule, std::size_t kBlocks>
constexpr std::size_t kEncryptKernelLanes = KernelLanes(Schedule::kRegisters + kBlocks);

template <typename Schedule, std::size_t kBlocks>
constexpr auto kEncryptKernels = EncryptKernelsOf<Schedule, kBlocks>(
    std::make_index_sequence<kEncryptKernelLanes<Schedule, kBlocks>>{});

template <typename Schedule, std::size_t kBlocks>
void EncryptLanesWith(const AesLane* lanes, std::size_t count) {
  constexpr std::size_t kMax = kEncryptKernelLanes<Schedule, kBlocks>;
  if (count <= kMax) {
    kEncryptKernels<Schedule, kBlocks>[count](lanes);
    return;
  }
  InGroups<kMax>(count, [&](std::size_t first, auto lane_count) {
    EncryptLanesOf<Schedule, kBlocks, decltype(lane_count)::value>(lanes + first);
  });
}

void EncryptLanes(const AesLane* lanes, std::size_t count, std::size_t key_length,
                  std::size_t blocks) {
  // The AES-128 keys of a one-block step first: every step of an AES-128
  // BDK's chain.
  if (key_length == 16 && blocks == 1) {
    EncryptLanesWith<Schedule128, 1>(lanes, count);
  } else {
    ForKeyLength(key_length, [&](auto schedule) {
      using Schedule = decltype(schedule);
      if (blocks == 1) EncryptLanesWith<Schedule, 1>(lanes, count);
      if (blocks == 2) EncryptLanesWith<Schedule, 2>(lanes, count);
    });
  }
  ClearVectorRegisters();
}

using ChainKernel = void (*)(const AesChainLane*, std::size_t);

template <std::size_t... kCounts>
constexpr auto ChainKernelsOf(std::index_sequence<kCounts...>) {
  return std::array<ChainKernel, sizeof...(kCounts) + 1>{nullptr, &EncryptChainsOf<kCounts + 1>...};
}

// A chain lane holds its key and its block, as a one-block AES-128 lane does.
constexpr std::size_t kChainKernelLanes = KernelLanes(Schedule128::kRegisters + 1);
constexpr auto kChainKernels = ChainKernelsOf(std::make_index_sequence<kChainKernelLanes>{});

void EncryptChains(const AesChainLane* lanes, std::size_t count, std::size_t steps) {
  if (count <= kChainKernelLanes) {
    kChainKernels[count](lanes, steps);
  } else {
    InGroups<kChainKernelLanes>(count, [&](std::size_t first, auto lane_count) {
      EncryptChainsOf<decltype(lane_count)::value>(lanes + first, steps);
    });
  }
  ClearVectorRegisters();
}

int ExpandDecrypt(const uint8_t* const* keys, std::size_t count, std::size_t key_length,
                  uint32_t (*schedules)[60]) {
  int rounds = 0;
  ForKeyLength(key_length, [&](auto schedule) {
    using Schedule = decltype(schedule);
    rounds = Schedule::kRounds;
    InGroups<KernelLanes(Schedule::kRegisters)>(count, [&](std::size_t first, auto lane_count) {
      ExpandDecryptOf<Schedule, decltype(lane_count)::value>(keys + first, schedules + first);
    });
  });
  ClearVectorRegisters();
  return rounds;
}

void Decrypt(const uint32_t (*schedules)[60], int rounds, uint8_t* const* blocks,
             std::size_t count) {
  InGroups<KernelLanes(1)>(count, [&](std::size_t first, auto lane_count) {
    DecryptOf<decltype(lane_count)::value>(schedules + first, rounds, blocks + first);
  });
  ClearVectorRegisters();
}

constexpr LaneEngine kAesNiLaneEngine = {EncryptLanes, ExpandDecrypt, Decrypt};

}  // namespace

const LaneEngine* AesNiLaneEngine() noexcept { return &kAesNiLaneEngine; }

LaneChainEncrypt AesNiLaneChains() noexcept { return EncryptChains; }

#else

const LaneEngine* AesNiLaneEngine() noexcept { return nullptr; }

LaneChainEncrypt AesNiLaneChains() noexcept { return nullptr; }

#endif

}  // namespace decryptdll::aes_engine
