// SHA-256 compression with the x86 SHA extensions (SHA-NI). Built with
// -msha -msse4.1 -mssse3; only reached when CpuHasShaNi() is true.
#include "hash/hash.h"
#include "hash/sha256_constants.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <utility>

#include "frame/vector_registers.h"

namespace decryptdll {
namespace {

// Four rounds (group G of 16). The message words W[4G..4G+3] are in
// msg[G % 4]; the schedule for later groups is advanced alongside: sha256msg1
// starts W for group G + 3, sha256msg2 finishes W for group G + 1.
template <int G>
inline __attribute__((always_inline)) void FourRounds(__m128i& state0, __m128i& state1,
                                                      __m128i (&msg)[4], const uint8_t* data,
                                                      __m128i byte_swap) {
  __m128i& current = msg[G % 4];
  if constexpr (G < 4) {
    current = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * G)),
                               byte_swap);
  }
  __m128i k_plus_w = _mm_add_epi32(
      current, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * G)));
  state1 = _mm_sha256rnds2_epu32(state1, state0, k_plus_w);
  if constexpr (G >= 3 && G <= 14) {
    __m128i& next = msg[(G + 1) % 4];
    next = _mm_add_epi32(next, _mm_alignr_epi8(current, msg[(G + 3) % 4], 4));
    next = _mm_sha256msg2_epu32(next, current);
  }
  k_plus_w = _mm_shuffle_epi32(k_plus_w, 0x0E);
  state0 = _mm_sha256rnds2_epu32(state0, state1, k_plus_w);
  if constexpr (G >= 1 && G <= 12) {
    __m128i& previous = msg[(G + 3) % 4];
    previous = _mm_sha256msg1_epu32(previous, current);
  }
}

template <int... G>
inline __attribute__((always_inline)) void AllRounds(__m128i& state0, __m128i& state1,
                                                     __m128i (&msg)[4], const uint8_t* data,
                                                     __m128i byte_swap,
                                                     std::integer_sequence<int, G...>) {
  (FourRounds<G>(state0, state1, msg, data, byte_swap), ...);
}

}  // namespace

void Sha256CompressShaNi(uint32_t state[8], const uint8_t* data, std::size_t blocks) noexcept {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // The instructions keep the state as ABEF and CDGH.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i state1 =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);

  __m128i msg[4];
  for (; blocks != 0; --blocks, data += 64) {
    const __m128i abef = state0;
    const __m128i cdgh = state1;
    AllRounds(state0, state1, msg, data, byte_swap, std::make_integer_sequence<int, 16>{});
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }

  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(tmp, state1, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(state1, tmp, 8));

  // The schedule and working variables live in vector registers (and any
  // spill slots of |msg|): clear both, the registers last.
  for (__m128i& word : msg) word = _mm_setzero_si128();
  __asm__ __volatile__("" : : "m"(msg) : "memory");
  ClearVectorRegisters();
}

}  // namespace decryptdll

#else  // no SHA extensions on this processor family

namespace decryptdll {

void Sha256CompressShaNi(uint32_t state[8], const uint8_t* data, std::size_t blocks) noexcept {
  Sha256CompressPortable(state, data, blocks);
}

}  // namespace decryptdll

#endif
