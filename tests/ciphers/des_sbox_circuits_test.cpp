// The generated S-box circuits (des_sbox_circuits.h) against the FIPS 46-3
// S-box tables, written out here rather than taken from the generator: each
// circuit run once on 64-bit words whose bit i is input i, so that one call
// evaluates all 64 inputs, and every output bit compared. The committed
// header's being the generator's output is tools/test_gen_des_sboxes.py's
// check.
#include "ciphers/des_sbox_circuits.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace decryptdll {
namespace {

// FIPS 46-3, S1-S8: [row][column], row from bits 1 and 6, column bits 2-5.
constexpr uint8_t kSboxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

using Circuit = void (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t&,
                         uint64_t&, uint64_t&, uint64_t&);

constexpr Circuit kCircuits[8] = {
    des_sbox::S1<uint64_t>, des_sbox::S2<uint64_t>, des_sbox::S3<uint64_t>, des_sbox::S4<uint64_t>,
    des_sbox::S5<uint64_t>, des_sbox::S6<uint64_t>, des_sbox::S7<uint64_t>, des_sbox::S8<uint64_t>,
};

TEST(DesSboxCircuits, EveryInputOfEveryBoxMatchesTheTable) {
  // in[k] bit i: input bit k + 1 (bit 1 most significant) of input i.
  uint64_t in[6] = {};
  for (int i = 0; i < 64; ++i) {
    for (int k = 0; k < 6; ++k) {
      if ((i >> (5 - k)) & 1) in[k] |= uint64_t{1} << i;
    }
  }
  for (int box = 0; box < 8; ++box) {
    uint64_t out[4] = {};
    kCircuits[box](in[0], in[1], in[2], in[3], in[4], in[5], out[0], out[1], out[2], out[3]);
    for (int i = 0; i < 64; ++i) {
      const int row = ((i >> 4) & 2) | (i & 1);
      const int column = (i >> 1) & 15;
      int got = 0;
      for (int j = 0; j < 4; ++j) got = got << 1 | static_cast<int>((out[j] >> i) & 1);
      EXPECT_EQ(kSboxes[box][row][column], got) << "S" << box + 1 << " input " << i;
    }
  }
}

TEST(DesSboxCircuits, GateCountIsSmall) {
  // Eight circuits of well under 150 gates each; a regenerated header that
  // lost its sharing shows here.
  EXPECT_LT(des_sbox::kDesSboxGates, 8 * 100);
}

}  // namespace
}  // namespace decryptdll
