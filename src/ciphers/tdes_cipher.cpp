// DES (FIPS 46-3) and two-key Triple-DES, ECB and CBC in place.
//
// The round function is table driven: the eight S-boxes are combined with the
// P permutation into eight 64-entry tables, and each 48-bit round key is kept
// as two 32-bit words whose bytes hold the six-bit groups of S-boxes 1, 3, 5, 7
// and 2, 4, 6, 8. The halves are kept rotated left by one bit between the
// initial and final permutations so that the expansion E becomes two plain
// XORs with the round key words. All tables are computed at compile time from
// the tables of the standard.
#include "ciphers/tdes_cipher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "ciphers/key_check_value.h"
#include "ciphers/tdes_key.h"
#include "frame/bytes.h"
#include "frame/secure_bytes.h"

namespace decryptdll {
namespace {

// FIPS 46-3 S-boxes S1..S8, row-major (row = outer bits, column = inner bits).
// clang-format off
constexpr uint8_t kSBoxes[8][64] = {
    {
        14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
         0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
         4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
        15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13,
    },
    {
        15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
         3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
         0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
        13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9,
    },
    {
        10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
        13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
        13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
         1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12,
    },
    {
         7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
        13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
        10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
         3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14,
    },
    {
         2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
        14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
         4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
        11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3,
    },
    {
        12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
        10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
         9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
         4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13,
    },
    {
         4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
        13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
         1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
         6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12,
    },
    {
        13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
         1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
         7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
         2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11,
    },
};
// clang-format on

constexpr bool RowsArePermutations() {
  for (const auto& box : kSBoxes) {
    for (int row = 0; row < 4; ++row) {
      unsigned seen = 0;
      for (int column = 0; column < 16; ++column) seen |= 1u << box[row * 16 + column];
      if (seen != 0xFFFFu) return false;
    }
  }
  return true;
}
static_assert(RowsArePermutations(), "each S-box row is a permutation of 0-15");

// FIPS 46-3 permutation P: output bit i (1-based, most significant first) is
// input bit kPermutation[i].
constexpr uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                      26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                      3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

// Permuted choice 1 over the 64 key bits (parity bits 8, 16, ... unused).
constexpr uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Permuted choice 2 over the 56 bits C || D.
constexpr uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations of C and D before each round.
constexpr uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// kSpTables[j][b]: P(S_{j+1}(v)) for the six-bit input v in the low six
// bits of the byte b, rotated left by one to match the rotated halves. The
// top two bits of b are ignored (each value appears four times), so a round
// indexes the tables with whole bytes of its words and masks nothing.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSpTables() {
  std::array<std::array<uint32_t, 256>, 8> tables{};
  for (int j = 0; j < 8; ++j) {
    for (uint32_t v = 0; v < 64; ++v) {
      const uint32_t row = ((v >> 4) & 2u) | (v & 1u);
      const uint32_t column = (v >> 1) & 15u;
      const uint32_t s_output = uint32_t{kSBoxes[j][row * 16 + column]} << (28 - 4 * j);
      uint32_t permuted = 0;
      for (int i = 0; i < 32; ++i) {
        const uint32_t bit = (s_output >> (32 - kPermutation[i])) & 1u;
        permuted |= bit << (31 - i);
      }
      for (uint32_t top = 0; top < 4; ++top) tables[j][(top << 6) | v] = std::rotl(permuted, 1);
    }
  }
  return tables;
}
constexpr auto kSpTables = MakeSpTables();

// kPc1Tables[b][v]: the bits of C || D (bit 55 is C's first bit) that the
// seven non-parity bits v of key byte b contribute.
constexpr std::array<std::array<uint64_t, 128>, 8> MakePc1Tables() {
  std::array<std::array<uint64_t, 128>, 8> tables{};
  for (int b = 0; b < 8; ++b) {
    for (uint32_t v = 0; v < 128; ++v) {
      const uint32_t byte = v << 1;  // the parity bit (lowest) is not used
      uint64_t cd = 0;
      for (int i = 0; i < 56; ++i) {
        const int key_bit = kPermutedChoice1[i] - 1;  // 0 = most significant key bit
        if (key_bit / 8 != b) continue;
        const uint64_t bit = (byte >> (7 - key_bit % 8)) & 1u;
        cd |= bit << (55 - i);
      }
      tables[b][v] = cd;
    }
  }
  return tables;
}
constexpr auto kPc1Tables = MakePc1Tables();

// kPc2Tables[c][v]: the round-key words (first word in the high half) that
// the seven bits v of chunk c of C || D contribute; chunks 0-3 are C, 4-7 D,
// most significant first.
constexpr std::array<std::array<uint64_t, 128>, 8> MakePc2Tables() {
  std::array<std::array<uint64_t, 128>, 8> tables{};
  for (int c = 0; c < 8; ++c) {
    for (uint32_t v = 0; v < 128; ++v) {
      uint32_t groups[8] = {};
      for (int m = 0; m < 48; ++m) {
        const int cd_bit = kPermutedChoice2[m] - 1;  // 0 = first bit of C
        if (cd_bit / 7 != c) continue;
        const uint32_t bit = (v >> (6 - cd_bit % 7)) & 1u;
        groups[m / 6] |= bit << (5 - m % 6);
      }
      const uint32_t odd = (groups[0] << 24) | (groups[2] << 16) | (groups[4] << 8) | groups[6];
      const uint32_t even = (groups[1] << 24) | (groups[3] << 16) | (groups[5] << 8) | groups[7];
      tables[c][v] = (uint64_t{odd} << 32) | even;
    }
  }
  return tables;
}
constexpr auto kPc2Tables = MakePc2Tables();

constexpr uint32_t kHalfMask = 0x0FFFFFFFu;

constexpr uint32_t RotateHalf(uint32_t half, int count) noexcept {
  return ((half << count) | (half >> (28 - count))) & kHalfMask;
}

// The round-key words (first word in the high half) that the seven bits v of
// key byte b contribute to round |round|: PC-1, the rotations up to that
// round and PC-2 only move bits, so a round key is the OR of eight lookups,
// one per key byte.
using ByteRoundTable = std::array<std::array<uint64_t, 128>, 8>;

constexpr ByteRoundTable MakeByteRoundTable(int round) {
  int shift = 0;
  for (int r = 0; r <= round; ++r) shift += kRotations[r];
  ByteRoundTable table{};
  for (int b = 0; b < 8; ++b) {
    for (uint32_t v = 0; v < 128; ++v) {
      const uint64_t cd = kPc1Tables[b][v];
      const uint32_t c = RotateHalf(static_cast<uint32_t>(cd >> 28) & kHalfMask, shift);
      const uint32_t d = RotateHalf(static_cast<uint32_t>(cd) & kHalfMask, shift);
      table[b][v] = kPc2Tables[0][c >> 21] | kPc2Tables[1][(c >> 14) & 127] |
                    kPc2Tables[2][(c >> 7) & 127] | kPc2Tables[3][c & 127] |
                    kPc2Tables[4][d >> 21] | kPc2Tables[5][(d >> 14) & 127] |
                    kPc2Tables[6][(d >> 7) & 127] | kPc2Tables[7][d & 127];
    }
  }
  return table;
}

// One table per round keeps each compile-time evaluation small.
template <int kRound>
constexpr ByteRoundTable kByteRoundTable = MakeByteRoundTable(kRound);

// The whole schedule (32 words, rounds in order) that the seven bits v of key
// byte b contribute; the schedule of a key is the OR of eight of them. Each
// entry is two cache lines, so a key schedule reads 16 lines of the table
// rather than one line per round and key byte.
struct alignas(64) ByteSchedule {
  uint32_t words[32];
};
using ByteScheduleTable = std::array<std::array<ByteSchedule, 128>, 8>;

template <int... kRounds>
constexpr ByteScheduleTable MakeByteScheduleTable(std::integer_sequence<int, kRounds...>) {
  const ByteRoundTable* rounds[16] = {&kByteRoundTable<kRounds>...};
  ByteScheduleTable table{};
  for (int b = 0; b < 8; ++b) {
    for (int v = 0; v < 128; ++v) {
      for (int round = 0; round < 16; ++round) {
        const uint64_t words = (*rounds[round])[b][v];
        table[b][v].words[2 * round] = static_cast<uint32_t>(words >> 32);
        table[b][v].words[2 * round + 1] = static_cast<uint32_t>(words);
      }
    }
  }
  return table;
}
constexpr ByteScheduleTable kByteSchedules =
    MakeByteScheduleTable(std::make_integer_sequence<int, 16>());

// Expands |key| into the encryption round keys.
// The schedule of a key from the entries of its eight bytes.
void CombineByteSchedules(const uint32_t* const (&parts)[8], uint32_t encrypt[32]) noexcept {
  for (int i = 0; i < 32; ++i) {
    encrypt[i] = parts[0][i] | parts[1][i] | parts[2][i] | parts[3][i] | parts[4][i] | parts[5][i] |
                 parts[6][i] | parts[7][i];
  }
}

void ExpandEncryptKey(const uint8_t key[8], uint32_t encrypt[32]) noexcept {
  // The parity bit (lowest) of each byte is not used.
  const uint32_t* parts[8];
  for (int b = 0; b < 8; ++b) parts[b] = kByteSchedules[b][key[b] >> 1].words;
  CombineByteSchedules(parts, encrypt);
}

// Expands |key| into the encryption round keys and their reverse.
void ExpandKey(const uint8_t key[8], uint32_t encrypt[32], uint32_t decrypt[32]) noexcept {
  ExpandEncryptKey(key, encrypt);
  for (int round = 0; round < 16; ++round) {
    decrypt[2 * round] = encrypt[30 - 2 * round];
    decrypt[2 * round + 1] = encrypt[31 - 2 * round];
  }
}

[[gnu::always_inline]] inline uint32_t RoundFunction(uint32_t half,
                                                     const uint32_t* round_key) noexcept {
  const uint32_t even = half ^ round_key[1];
  const uint32_t odd = std::rotr(half, 4) ^ round_key[0];
  return kSpTables[7][static_cast<uint8_t>(even)] ^ kSpTables[5][static_cast<uint8_t>(even >> 8)] ^
         kSpTables[3][static_cast<uint8_t>(even >> 16)] ^ kSpTables[1][even >> 24] ^
         kSpTables[6][static_cast<uint8_t>(odd)] ^ kSpTables[4][static_cast<uint8_t>(odd >> 8)] ^
         kSpTables[2][static_cast<uint8_t>(odd >> 16)] ^ kSpTables[0][odd >> 24];
}

// The two halves of a block between the initial and final permutations.
struct Halves {
  uint32_t left;
  uint32_t right;
};

// Initial permutation, leaving both halves rotated left by one bit.
[[gnu::always_inline]] inline Halves InitialPermutation(uint32_t left, uint32_t right) noexcept {
  uint32_t work = ((left >> 4) ^ right) & 0x0F0F0F0Fu;
  right ^= work;
  left ^= work << 4;
  work = ((left >> 16) ^ right) & 0x0000FFFFu;
  right ^= work;
  left ^= work << 16;
  work = ((right >> 2) ^ left) & 0x33333333u;
  left ^= work;
  right ^= work << 2;
  work = ((right >> 8) ^ left) & 0x00FF00FFu;
  left ^= work;
  right ^= work << 8;
  right = std::rotl(right, 1);
  work = (left ^ right) & 0xAAAAAAAAu;
  left ^= work;
  right ^= work;
  left = std::rotl(left, 1);
  return {left, right};
}

// Inverse of InitialPermutation, taking rotated halves; returns the block's
// words in order.
[[gnu::always_inline]] inline Halves FinalPermutation(uint32_t left, uint32_t right) noexcept {
  left = std::rotr(left, 1);
  uint32_t work = (left ^ right) & 0xAAAAAAAAu;
  left ^= work;
  right ^= work;
  right = std::rotr(right, 1);
  work = ((right >> 8) ^ left) & 0x00FF00FFu;
  left ^= work;
  right ^= work << 8;
  work = ((right >> 2) ^ left) & 0x33333333u;
  left ^= work;
  right ^= work << 2;
  work = ((left >> 16) ^ right) & 0x0000FFFFu;
  right ^= work;
  left ^= work << 16;
  work = ((left >> 4) ^ right) & 0x0F0F0F0Fu;
  right ^= work;
  left ^= work << 4;
  return {left, right};
}

// The key schedules of one direction: one stage for DES, three (K1, K2, K1
// in the right directions) for Triple-DES.
struct Stages {
  const uint32_t* first;
  const uint32_t* second;
  const uint32_t* third;
};

// Sixteen rounds on |kLanes| independent blocks in lockstep, so that the
// table lookups of one block overlap those of the others.
template <int kLanes>
[[gnu::always_inline]] inline void Rounds(Halves (&blocks)[kLanes],
                                          const uint32_t* schedule) noexcept {
#pragma GCC unroll 8
  for (int round = 0; round < 16; round += 2) {
#pragma GCC unroll 4
    for (auto& b : blocks) b.left ^= RoundFunction(b.right, schedule + 2 * round);
#pragma GCC unroll 4
    for (auto& b : blocks) b.right ^= RoundFunction(b.left, schedule + 2 * round + 2);
  }
}

// Sixteen rounds on two blocks under two schedules, interleaved.
[[gnu::always_inline]] inline void RoundsEach(Halves (&blocks)[2], const uint32_t* first,
                                              const uint32_t* second) noexcept {
#pragma GCC unroll 8
  for (int round = 0; round < 16; round += 2) {
    blocks[0].left ^= RoundFunction(blocks[0].right, first + 2 * round);
    blocks[1].left ^= RoundFunction(blocks[1].right, second + 2 * round);
    blocks[0].right ^= RoundFunction(blocks[0].left, first + 2 * round + 2);
    blocks[1].right ^= RoundFunction(blocks[1].left, second + 2 * round + 2);
  }
}

template <int kLanes>
[[gnu::always_inline]] inline void Swap(Halves (&blocks)[kLanes]) noexcept {
#pragma GCC unroll 4
  for (auto& b : blocks) std::swap(b.left, b.right);
}

// DES or Triple-DES of |kLanes| blocks given as big-endian word pairs. The
// stages of Triple-DES run back to back without the final and initial
// permutations between them, which cancel.
template <int kLanes, bool kTriple>
[[gnu::always_inline]] inline void CryptBlocks(Halves (&blocks)[kLanes],
                                               const Stages& stages) noexcept {
#pragma GCC unroll 4
  for (auto& b : blocks) b = InitialPermutation(b.left, b.right);
  Rounds(blocks, stages.first);
  if constexpr (kTriple) {
    Swap(blocks);
    Rounds(blocks, stages.second);
    Swap(blocks);
    Rounds(blocks, stages.third);
  }
  // The pre-output block is R16 || L16.
#pragma GCC unroll 4
  for (auto& b : blocks) b = FinalPermutation(b.right, b.left);
}

// DES or Triple-DES of two blocks, each with its own stages.
template <bool kTriple>
[[gnu::always_inline]] inline void CryptEach(Halves (&blocks)[2], const Stages& first,
                                             const Stages& second) noexcept {
  for (auto& b : blocks) b = InitialPermutation(b.left, b.right);
  RoundsEach(blocks, first.first, second.first);
  if constexpr (kTriple) {
    Swap(blocks);
    RoundsEach(blocks, first.second, second.second);
    Swap(blocks);
    RoundsEach(blocks, first.third, second.third);
  }
  for (auto& b : blocks) b = FinalPermutation(b.right, b.left);
}

inline Halves LoadBlock(const uint8_t* p) noexcept {
  return {LoadBigEndian32(p), LoadBigEndian32(p + 4)};
}

// The block as one big-endian 64-bit word written by one store, so that no
// stack temporary holds it (it may be a derived key, in the DUKPT data
// variant).
inline void StoreBlock(uint8_t* p, Halves h) noexcept {
  StoreBigEndian64(p, (uint64_t{h.left} << 32) | h.right);
}

inline Halves Xor(Halves a, Halves b) noexcept { return {a.left ^ b.left, a.right ^ b.right}; }

inline Halves InitialPermutation(Halves block) noexcept {
  return InitialPermutation(block.left, block.right);
}

// ExpandEncryptKey for a key held as its two big-endian words: the table
// index of each key byte is taken from the words, so no copy of the key's
// bytes is made.
void ExpandEncryptKey(Halves key, uint32_t encrypt[32]) noexcept {
  const uint32_t* parts[8];
  for (int b = 0; b < 4; ++b) {
    parts[b] = kByteSchedules[b][(key.left >> (25 - 8 * b)) & 0x7Fu].words;
    parts[4 + b] = kByteSchedules[4 + b][(key.right >> (25 - 8 * b)) & 0x7Fu].words;
  }
  CombineByteSchedules(parts, encrypt);
}

template <bool kTriple>
void CryptEcb(uint8_t* data, uint32_t blocks, const Stages stages) noexcept {
  for (; blocks >= 2; blocks -= 2, data += 16) {
    Halves pair[2] = {LoadBlock(data), LoadBlock(data + 8)};
    CryptBlocks<2, kTriple>(pair, stages);
    StoreBlock(data, pair[0]);
    StoreBlock(data + 8, pair[1]);
  }
  if (blocks != 0) {
    Halves one[1] = {LoadBlock(data)};
    CryptBlocks<1, kTriple>(one, stages);
    StoreBlock(data, one[0]);
  }
}

template <bool kTriple>
void EncryptCbc(uint8_t* data, uint32_t blocks, const uint8_t iv[8], const Stages stages) noexcept {
  Halves chain[1] = {LoadBlock(iv)};
  for (uint32_t i = 0; i < blocks; ++i, data += 8) {
    chain[0] = Xor(chain[0], LoadBlock(data));
    CryptBlocks<1, kTriple>(chain, stages);
    StoreBlock(data, chain[0]);
  }
}

template <bool kTriple>
void DecryptCbc(uint8_t* data, uint32_t blocks, const uint8_t iv[8], const Stages stages) noexcept {
  Halves previous = LoadBlock(iv);
  for (; blocks >= 2; blocks -= 2, data += 16) {
    const Halves cipher[2] = {LoadBlock(data), LoadBlock(data + 8)};
    Halves pair[2] = {cipher[0], cipher[1]};
    CryptBlocks<2, kTriple>(pair, stages);
    StoreBlock(data, Xor(pair[0], previous));
    StoreBlock(data + 8, Xor(pair[1], cipher[0]));
    previous = cipher[1];
  }
  if (blocks != 0) {
    const Halves cipher = LoadBlock(data);
    Halves one[1] = {cipher};
    CryptBlocks<1, kTriple>(one, stages);
    StoreBlock(data, Xor(one[0], previous));
  }
}

}  // namespace

// Nothing to set up: every operation expands the keys it uses first.
TdesCipher::TdesCipher() noexcept = default;

TdesCipher::~TdesCipher() { Cleanse(&schedules_, sizeof(schedules_)); }

void TdesCipher::SetKey(const uint8_t key[8]) noexcept {
  ExpandKey(key, schedules_.encrypt, schedules_.decrypt);
}

void TdesCipher::SetTripleKey(const uint8_t key[16]) noexcept {
  ExpandKey(key, schedules_.encrypt, schedules_.decrypt);
  ExpandKey(key + 8, schedules_.second_encrypt, schedules_.second_decrypt);
}

void TdesCipher::Crypt(uint8_t* data, uint32_t blocks, bool decrypt) noexcept {
  CryptEcb<false>(data, blocks,
                  {decrypt ? schedules_.decrypt : schedules_.encrypt, nullptr, nullptr});
}

void TdesCipher::CryptTriple(uint8_t* data, uint32_t blocks, bool decrypt) noexcept {
  // E K1, D K2, E K1 per block equals the three stages run over the whole
  // buffer one after the other.
  if (decrypt) {
    CryptEcb<true>(data, blocks,
                   {schedules_.decrypt, schedules_.second_encrypt, schedules_.decrypt});
  } else {
    CryptEcb<true>(data, blocks,
                   {schedules_.encrypt, schedules_.second_decrypt, schedules_.encrypt});
  }
}

void TdesCipher::DesEncrypt(uint8_t* data, const uint8_t key[8], uint32_t blocks) noexcept {
  SetKey(key);
  Crypt(data, blocks, false);
}

void TdesCipher::DesDecrypt(uint8_t* data, const uint8_t key[8], uint32_t blocks) noexcept {
  SetKey(key);
  Crypt(data, blocks, true);
}

void TdesCipher::TdesEncrypt(uint8_t* data, const uint8_t key[16], uint32_t blocks) noexcept {
  SetTripleKey(key);
  CryptTriple(data, blocks, false);
}

void TdesCipher::TdesDecrypt(uint8_t* data, const uint8_t key[16], uint32_t blocks) noexcept {
  SetTripleKey(key);
  CryptTriple(data, blocks, true);
}

void TdesCipher::DesEncryptPair(uint8_t first[8], uint8_t second[8], const uint8_t key[8],
                                const DesKeyMask& mask) noexcept {
  // Both blocks are encrypted: the decryption round keys are not made.
  ExpandEncryptKey(key, schedules_.encrypt);
  for (int i = 0; i < 32; ++i) {
    schedules_.second_encrypt[i] = schedules_.encrypt[i] ^ mask.round_keys[i];
  }
  Halves pair[2] = {LoadBlock(first), LoadBlock(second)};
  CryptEach<false>(pair, {schedules_.encrypt, nullptr, nullptr},
                   {schedules_.second_encrypt, nullptr, nullptr});
  StoreBlock(first, pair[0]);
  StoreBlock(second, pair[1]);
}

void TdesCipher::TdesEncryptPair(uint8_t first[8], uint8_t second[8], const uint8_t key[16],
                                 const DesKeyMask& mask) noexcept {
  SetTripleKey(key);
  // E K1, D K2, E K1 for |first|; the same with the masked halves for
  // |second|. The decryption round keys run in reverse order, so the mask's
  // do too. The masked schedules take the places of the two this encryption
  // does not read (K1 decryption, K2 encryption).
  uint32_t* masked_encrypt = schedules_.decrypt;
  uint32_t* masked_decrypt = schedules_.second_encrypt;
  for (int round = 0; round < 16; ++round) {
    for (int w = 0; w < 2; ++w) {
      masked_encrypt[2 * round + w] =
          schedules_.encrypt[2 * round + w] ^ mask.round_keys[2 * round + w];
      masked_decrypt[2 * round + w] =
          schedules_.second_decrypt[2 * round + w] ^ mask.round_keys[30 - 2 * round + w];
    }
  }
  Halves pair[2] = {LoadBlock(first), LoadBlock(second)};
  CryptEach<true>(pair, {schedules_.encrypt, schedules_.second_decrypt, schedules_.encrypt},
                  {masked_encrypt, masked_decrypt, masked_encrypt});
  StoreBlock(first, pair[0]);
  StoreBlock(second, pair[1]);
}

DesHalves DesPermuteIn(const uint8_t block[8]) noexcept {
  const Halves permuted = InitialPermutation(LoadBlock(block));
  return {permuted.left, permuted.right};
}

void DesPermuteOut(DesHalves halves, uint8_t out[8]) noexcept {
  StoreBlock(out, FinalPermutation(halves.left, halves.right));
}

void ExpandDesEncryptKey(DesHalves key, uint32_t encrypt[32]) noexcept {
  ExpandEncryptKey(FinalPermutation(key.left, key.right), encrypt);
}

void DesEncryptPairPermuted(DesHalves& first, const uint32_t first_keys[32], DesHalves& second,
                            const uint32_t second_keys[32]) noexcept {
  Halves pair[2] = {{first.left, first.right}, {second.left, second.right}};
  RoundsEach(pair, first_keys, second_keys);
  first = {pair[0].right, pair[0].left};
  second = {pair[1].right, pair[1].left};
}

template <int kCount>
void DesRoundsPermuted(DesHalves* blocks, const uint32_t* const* keys) noexcept {
  Halves lanes[kCount];
  for (int i = 0; i < kCount; ++i) lanes[i] = {blocks[i].left, blocks[i].right};
#pragma GCC unroll 8
  for (int round = 0; round < 16; round += 2) {
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) {
      lanes[i].left ^= RoundFunction(lanes[i].right, keys[i] + 2 * round);
    }
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) {
      lanes[i].right ^= RoundFunction(lanes[i].left, keys[i] + 2 * round + 2);
    }
  }
  for (int i = 0; i < kCount; ++i) blocks[i] = {lanes[i].right, lanes[i].left};
}
template void DesRoundsPermuted<1>(DesHalves*, const uint32_t* const*) noexcept;
template void DesRoundsPermuted<2>(DesHalves*, const uint32_t* const*) noexcept;
template void DesRoundsPermuted<4>(DesHalves*, const uint32_t* const*) noexcept;
template void DesRoundsPermuted<8>(DesHalves*, const uint32_t* const*) noexcept;

void ExpandDesEncryptKeys(std::span<const DesHalves> keys,
                          std::span<uint32_t* const> encrypt) noexcept {
  // The entries of up to eight keys are looked up and their lines asked for
  // first, so that the misses of one key overlap those of the others. The
  // entry pointers, which are indexed by key bits, are wiped.
  constexpr std::size_t kGroup = 8;
  const uint32_t* parts[kGroup][8];
  for (std::size_t start = 0; start < keys.size(); start += kGroup) {
    const std::size_t count = std::min(kGroup, keys.size() - start);
    for (std::size_t i = 0; i < count; ++i) {
      const Halves key = FinalPermutation(keys[start + i].left, keys[start + i].right);
      for (int b = 0; b < 4; ++b) {
        parts[i][b] = kByteSchedules[b][(key.left >> (25 - 8 * b)) & 0x7Fu].words;
        parts[i][4 + b] = kByteSchedules[4 + b][(key.right >> (25 - 8 * b)) & 0x7Fu].words;
      }
      for (const uint32_t* part : parts[i]) {
        __builtin_prefetch(part);
        __builtin_prefetch(part + 16);
      }
    }
    for (std::size_t i = 0; i < count; ++i) CombineByteSchedules(parts[i], encrypt[start + i]);
  }
  Cleanse(parts, sizeof(parts));
}

void TdesCipher::TdesCbcEncrypt(uint8_t* data, const uint8_t key[16], const uint8_t iv[8],
                                uint16_t blocks) noexcept {
  if (blocks == 0) return;
  SetTripleKey(key);
  EncryptCbc<true>(data, blocks, iv,
                   {schedules_.encrypt, schedules_.second_decrypt, schedules_.encrypt});
}

void TdesCipher::TdesCbcDecrypt(uint8_t* data, const uint8_t key[16], const uint8_t iv[8],
                                uint16_t blocks) noexcept {
  if (blocks == 0) return;
  SetTripleKey(key);
  DecryptCbc<true>(data, blocks, iv,
                   {schedules_.decrypt, schedules_.second_encrypt, schedules_.decrypt});
}

void TdesCipher::DesCbcEncrypt(uint8_t* data, const uint8_t key[8], const uint8_t iv[8],
                               uint16_t blocks) noexcept {
  if (blocks == 0) return;
  SetKey(key);
  EncryptCbc<false>(data, blocks, iv, {schedules_.encrypt, nullptr, nullptr});
}

void TdesCipher::DesCbcDecrypt(uint8_t* data, const uint8_t key[8], const uint8_t iv[8],
                               uint16_t blocks) noexcept {
  if (blocks == 0) return;
  SetKey(key);
  DecryptCbc<false>(data, blocks, iv, {schedules_.decrypt, nullptr, nullptr});
}

void ExpandDesSchedule(const uint8_t key[8], DesSchedule& schedule) noexcept {
  ExpandKey(key, schedule.encrypt, schedule.decrypt);
}

namespace {

// One block through |stages|: DES when |kTriple| is false, else the three
// stages back to back.
template <bool kTriple>
void CryptOneBlock(const Stages& stages, const uint8_t in[8], uint8_t out[8]) noexcept {
  Halves one[1] = {LoadBlock(in)};
  CryptBlocks<1, kTriple>(one, stages);
  StoreBlock(out, one[0]);
}

}  // namespace

void DesEncryptBlock(const DesSchedule& key, const uint8_t in[8], uint8_t out[8]) noexcept {
  CryptOneBlock<false>({key.encrypt, nullptr, nullptr}, in, out);
}

void DesDecryptBlock(const DesSchedule& key, const uint8_t in[8], uint8_t out[8]) noexcept {
  CryptOneBlock<false>({key.decrypt, nullptr, nullptr}, in, out);
}

void TripleDesEncryptBlock(const DesSchedule& k1, const DesSchedule& k2, const DesSchedule& k3,
                           const uint8_t in[8], uint8_t out[8]) noexcept {
  CryptOneBlock<true>({k1.encrypt, k2.decrypt, k3.encrypt}, in, out);
}

void TripleDesDecryptBlock(const DesSchedule& k1, const DesSchedule& k2, const DesSchedule& k3,
                           const uint8_t in[8], uint8_t out[8]) noexcept {
  CryptOneBlock<true>({k3.decrypt, k2.encrypt, k1.decrypt}, in, out);
}

DesKeyMask MakeDesKeyMask(const uint8_t mask[8]) noexcept {
  DesKeyMask result;
  std::memcpy(result.bytes, mask, sizeof(result.bytes));
  uint32_t unused[32];
  ExpandKey(mask, result.round_keys, unused);
  return result;
}

void ComputeKcv(const uint8_t* key, uint8_t out[3], int key_length) noexcept {
  uint8_t value[kLegacyKcvLength] = {0, 0, 0};
  if (key_length == 16 || key_length == 8) {
    TdesKey handle;
    if (handle.SetKey(std::span<const uint8_t>(key, static_cast<std::size_t>(key_length)))) {
      (void)LegacyKcv(handle, value);
    }
  }
  std::memcpy(out, value, sizeof(value));
}

}  // namespace decryptdll
