// The generated S-box circuits (des_sbox_circuits.h) against the FIPS 46-3
// S-box tables, written out here rather than taken from the generator: each
// circuit run once on 64-bit words whose bit i is input i, so that one call
// evaluates all 64 inputs, and every output bit compared. The committed
// header's being the generator's output is tools/test_gen_des_sboxes.py's
// check.
#include "ciphers/des_sbox_circuits.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "fips46_tables.h"

namespace decryptdll {
namespace {

using test::fips46::kSboxes;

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
