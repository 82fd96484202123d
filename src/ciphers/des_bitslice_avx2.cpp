// The bitsliced DES rounds and transposes (des_bitslice.h) on AVX2, one
// __m256i per plane. The only file of the library built with -mavx2: it
// includes nothing of the library's but plain declarations and keeps every
// function of its own internal, so no inline function compiled here for
// AVX2 can stand in for the baseline one elsewhere. Each entry point ends by
// wiping its stack copies of the planes, the compiler's spills of them
// included, and clearing the vector registers (VZEROALL).
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>

#include "ciphers/des_bitslice.h"
#include "ciphers/des_sbox_circuits.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace decryptdll {

#if defined(__x86_64__) || defined(__i386__)

namespace {

using V = __m256i;

// FIPS 46-3 tables, 1-based as printed.
constexpr uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                            12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                            22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// The plane tables, 0-based: the block's bit for each bit of L0 || R0 (IP),
// the pre-output's bit for each bit of the result (IP^-1), the bit of L that
// each S-box output bit goes to (P inverted), and the key bit of every round
// key bit (PC-1, the shifts, PC-2).
struct Wiring {
  uint8_t ip[64];
  uint8_t fp[64];
  uint8_t sbox_to_l[32];
  uint8_t round_key[16][48];
};

constexpr Wiring MakeWiring() {
  Wiring w{};
  for (int i = 0; i < 64; ++i) {
    w.ip[i] = static_cast<uint8_t>(kIp[i] - 1);
    w.fp[kIp[i] - 1] = static_cast<uint8_t>(i);
  }
  for (int i = 0; i < 32; ++i) w.sbox_to_l[kP[i] - 1] = static_cast<uint8_t>(i);
  int shift = 0;
  for (int round = 0; round < 16; ++round) {
    shift += kShifts[round];
    for (int k = 0; k < 48; ++k) {
      const int cd = kPc2[k] - 1;  // 0-55: C then D, each rotated left
      const int half = cd / 28 * 28;
      const int at = half + (cd % 28 + shift) % 28;
      w.round_key[round][k] = static_cast<uint8_t>(kPc1[at] - 1);
    }
  }
  return w;
}

constexpr Wiring kWiring = MakeWiring();

// One S-box of one round: its six inputs E(R) XOR the round key, its four
// outputs through P into L.
template <int Box>
inline void SboxStep(V* l, const V* r, const V* key, const uint8_t* round_key) {
  V a[6];
  for (int k = 0; k < 6; ++k) a[k] = r[kE[6 * Box + k] - 1] ^ key[round_key[6 * Box + k]];
  V o[4];
  if constexpr (Box == 0) des_sbox::S1(a[0], a[1], a[2], a[3], a[4], a[5], o[0], o[1], o[2], o[3]);
  if constexpr (Box == 1) des_sbox::S2(a[0], a[1], a[2], a[3], a[4], a[5], o[0], o[1], o[2], o[3]);
  if constexpr (Box == 2) des_sbox::S3(a[0], a[1], a[2], a[3], a[4], a[5], o[0], o[1], o[2], o[3]);
  if constexpr (Box == 3) des_sbox::S4(a[0], a[1], a[2], a[3], a[4], a[5], o[0], o[1], o[2], o[3]);
  if constexpr (Box == 4) des_sbox::S5(a[0], a[1], a[2], a[3], a[4], a[5], o[0], o[1], o[2], o[3]);
  if constexpr (Box == 5) des_sbox::S6(a[0], a[1], a[2], a[3], a[4], a[5], o[0], o[1], o[2], o[3]);
  if constexpr (Box == 6) des_sbox::S7(a[0], a[1], a[2], a[3], a[4], a[5], o[0], o[1], o[2], o[3]);
  if constexpr (Box == 7) des_sbox::S8(a[0], a[1], a[2], a[3], a[4], a[5], o[0], o[1], o[2], o[3]);
  for (int j = 0; j < 4; ++j) {
    V& target = l[kWiring.sbox_to_l[4 * Box + j]];
    target = target ^ o[j];
  }
}

// l ^= f(r, round key |round| of |key|).
inline void Round(V* l, const V* r, const V* key, int round) {
  const uint8_t* round_key = kWiring.round_key[round];
  SboxStep<0>(l, r, key, round_key);
  SboxStep<1>(l, r, key, round_key);
  SboxStep<2>(l, r, key, round_key);
  SboxStep<3>(l, r, key, round_key);
  SboxStep<4>(l, r, key, round_key);
  SboxStep<5>(l, r, key, round_key);
  SboxStep<6>(l, r, key, round_key);
  SboxStep<7>(l, r, key, round_key);
}

// DES of every lane: IP as the choice of planes, sixteen rounds in the
// order of |decrypt|, the halves exchanged and IP^-1 as the choice back.
[[gnu::noinline]] void Des(const DesPlanes& key_planes, const DesPlanes& in, DesPlanes& out,
                           bool decrypt) {
  const V* key = reinterpret_cast<const V*>(key_planes.bit);
  const V* source = reinterpret_cast<const V*>(in.bit);
  V state[64];  // L then R
  for (int i = 0; i < 64; ++i) state[i] = _mm256_load_si256(source + kWiring.ip[i]);
  V* l = state;
  V* r = state + 32;
  for (int round = 0; round < 16; round += 2) {
    Round(l, r, key, decrypt ? 15 - round : round);
    Round(r, l, key, decrypt ? 14 - round : round + 1);
  }
  // Written in place, the rounds leave L16 in the first half of |state| and
  // R16 in the second; the pre-output is R16 || L16.
  V* target = reinterpret_cast<V*>(out.bit);
  for (int i = 0; i < 64; ++i) {
    const int from = kWiring.fp[i];
    _mm256_store_si256(target + i, from < 32 ? state[32 + from] : state[from - 32]);
  }
  OPENSSL_cleanse(state, sizeof(state));
}

// Des's frame holds, besides |state|, the compiler's spills of the planes
// of keys and of every value of the rounds (about 4.5 KiB with GCC on
// x86-64), which no wipe of ours names. Called right after Des from the same
// caller, this frame lies where Des's did and zeroes it with room to spare.
constexpr std::size_t kDesStackBytes = 8192;

[[gnu::noinline]] void WipeDesStack() noexcept {
  V area[kDesStackBytes / sizeof(V)];
  OPENSSL_cleanse(area, sizeof(area));
}

}  // namespace

void DesBitsliceEncrypt(const DesPlanes& key, const DesPlanes& in, DesPlanes& out) noexcept {
  Des(key, in, out, false);
  WipeDesStack();
  _mm256_zeroall();
}

void DesBitsliceDecrypt(const DesPlanes& key, const DesPlanes& in, DesPlanes& out) noexcept {
  Des(key, in, out, true);
  WipeDesStack();
  _mm256_zeroall();
}

void DesPlanesFromBlocks(const uint8_t* blocks, std::size_t count, DesPlanes& planes) noexcept {
  alignas(32) uint8_t column[32];
  uint8_t* target = reinterpret_cast<uint8_t*>(planes.bit);
  for (std::size_t group = 0; group < kDesBitsliceLanes / 32; ++group) {
    for (int byte = 0; byte < 8; ++byte) {
      // Byte |byte| of the group's 32 lanes; bit 7 of each is the plane's.
      for (std::size_t j = 0; j < 32; ++j) {
        const std::size_t lane = 32 * group + j;
        column[j] = lane < count ? blocks[8 * lane + static_cast<std::size_t>(byte)] : 0;
      }
      V bits = _mm256_load_si256(reinterpret_cast<const V*>(column));
      for (int k = 0; k < 8; ++k) {
        const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(bits));
        uint8_t* at = target + 32 * (8 * byte + k) + 4 * group;
        at[0] = static_cast<uint8_t>(mask);
        at[1] = static_cast<uint8_t>(mask >> 8);
        at[2] = static_cast<uint8_t>(mask >> 16);
        at[3] = static_cast<uint8_t>(mask >> 24);
        bits = _mm256_slli_epi16(bits, 1);
      }
    }
  }
  OPENSSL_cleanse(column, sizeof(column));
  _mm256_zeroall();
}

void DesPlanesToBlocks(const DesPlanes& planes, std::size_t count, uint8_t* blocks) noexcept {
  alignas(32) uint8_t column[32];
  const uint8_t* source = reinterpret_cast<const uint8_t*>(planes.bit);
  // Byte j of a 32-bit mask spread to bytes 8 j to 8 j + 7, each then
  // tested for its own bit.
  const V spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                                    2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const V select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
  for (std::size_t group = 0; group < kDesBitsliceLanes / 32 && 32 * group < count; ++group) {
    for (int byte = 0; byte < 8; ++byte) {
      V bits = _mm256_setzero_si256();
      for (int k = 0; k < 8; ++k) {
        const uint8_t* at = source + 32 * (8 * byte + k) + 4 * group;
        const uint32_t mask =
            uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
        const V lanes = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)), spread);
        const V set = _mm256_cmpeq_epi8(_mm256_and_si256(lanes, select), select);
        bits = _mm256_or_si256(
            bits, _mm256_and_si256(set, _mm256_set1_epi8(static_cast<char>(0x80 >> k))));
      }
      _mm256_store_si256(reinterpret_cast<V*>(column), bits);
      for (std::size_t j = 0; j < 32 && 32 * group + j < count; ++j) {
        blocks[8 * (32 * group + j) + static_cast<std::size_t>(byte)] = column[j];
      }
    }
  }
  OPENSSL_cleanse(column, sizeof(column));
  _mm256_zeroall();
}

#else

// Without x86 there is no AVX2: DesBitsliceAvailable is false and no caller
// reaches these; they leave zeros rather than anything undefined.
void DesBitsliceEncrypt(const DesPlanes&, const DesPlanes&, DesPlanes& out) noexcept { out = {}; }
void DesBitsliceDecrypt(const DesPlanes&, const DesPlanes&, DesPlanes& out) noexcept { out = {}; }
void DesPlanesFromBlocks(const uint8_t*, std::size_t, DesPlanes& planes) noexcept { planes = {}; }
void DesPlanesToBlocks(const DesPlanes&, std::size_t, uint8_t*) noexcept {}

#endif

}  // namespace decryptdll
