// Bitsliced DES (des_bitslice.h) against OpenSSL's DES and Triple-DES (ECB,
// through the tests' EVP reference): every lane under its own random key and
// block, for lane counts 1, 7, 255 and 256, encryption and decryption, in
// place and not; Triple-DES as three passes (two and three keys); the
// transposes' round trip and their zero lanes past the count; the lane
// helpers. Skipped without AVX2.
#include "ciphers/des_bitslice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::RandomBytes;
namespace ref = test::reference;

// One and 7 lanes leave most of a group empty, 255 stops one lane short, and 256 fills all four
// 64-bit words of a plane, so both partly used and full groups are run.
constexpr std::size_t kLaneCounts[] = {1, 7, 255, 256};

// Copies the 8-byte block at offset 8 * lane, so lane 2 is bytes 16 to 23. The caller must keep 8
// * lane + 8 within the buffer, as nothing is checked here.
Bytes Lane(const Bytes& all, std::size_t lane) {
  return Bytes(all.begin() + static_cast<std::ptrdiff_t>(8 * lane),
               all.begin() + static_cast<std::ptrdiff_t>(8 * lane + 8));
}

Bytes ToBlocks(const DesPlanes& planes, std::size_t count) {
  Bytes out(8 * count);
  DesPlanesToBlocks(planes, count, out.data());
  return out;
}

class DesBitslice : public testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the bodies below can call the
  // bitsliced functions without checking the processor again.
  void SetUp() override {
    if (!DesBitsliceAvailable()) GTEST_SKIP() << "the processor has no AVX2";
  }
};

TEST_F(DesBitslice, TransposesRoundTripAndZeroTheRest) {
  for (std::size_t count : kLaneCounts) {
    SCOPED_TRACE(count);
    const Bytes blocks = RandomBytes(8 * count);
    DesPlanes planes;
    // Filling the planes with a nonzero pattern first means the zeros expected past the count can
    // only come from DesPlanesFromBlocks, not from memory that happened to be clear.
    std::memset(&planes, 0xA5, sizeof(planes));
    DesPlanesFromBlocks(blocks.data(), count, planes);
    EXPECT_EQ(Hex(blocks), Hex(ToBlocks(planes, count)));
    // Plane i, lane j is bit i of block j (bit 0 the first byte's top bit).
    for (std::size_t lane = 0; lane < kDesBitsliceLanes; ++lane) {
      for (int bit = 0; bit < 64; ++bit) {
        // A lane is one bit position across the plane's words: lane 70 is bit 6 of words[1].
        const bool held = (planes.bit[bit].words[lane / 64] >> (lane % 64)) & 1;
        // The lane test comes first so that blocks is not read past its end for unused lanes,
        // which must hold 0. For bit 10 the expression takes byte 1 and shifts it right by 5.
        const bool want =
            lane < count &&
            ((blocks[8 * lane + static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1);
        ASSERT_EQ(want, held) << "lane " << lane << " bit " << bit;
      }
    }
    // Writing fewer lanes leaves the bytes past them alone.
    Bytes partial(8 * count + 8, 0x5A);
    // The buffer is one block longer than the output, and that last block, which Lane(partial,
    // count) reads back, must still hold its 0x5A filling.
    DesPlanesToBlocks(planes, count, partial.data());
    EXPECT_EQ(Hex(Bytes(8, 0x5A)), Hex(Lane(partial, count)));
  }
}

TEST_F(DesBitslice, DesAgreesWithOpensslOnRandomKeys) {
  for (std::size_t count : kLaneCounts) {
    for (const bool encrypt : {true, false}) {
      for (const bool in_place : {false, true}) {
        SCOPED_TRACE(testing::Message() << count << " lanes, " << (encrypt ? "encrypt" : "decrypt")
                                        << (in_place ? ", in place" : ""));
        // Each lane has its own key and block, so a result that landed in the wrong lane, or used
        // a neighbour's key, would not match the reference.
        const Bytes keys = RandomBytes(8 * count), blocks = RandomBytes(8 * count);
        DesPlanes key_planes, in, out;
        DesPlanesFromBlocks(keys.data(), count, key_planes);
        DesPlanesFromBlocks(blocks.data(), count, in);
        // In place, target is the same object as the input, so a pass that overwrote planes it
        // still had to read would give wrong blocks. The out planes then stay unused.
        DesPlanes& target = in_place ? in : out;
        if (encrypt) {
          DesBitsliceEncrypt(key_planes, in, target);
        } else {
          DesBitsliceDecrypt(key_planes, in, target);
        }
        const Bytes got = ToBlocks(target, count);
        for (std::size_t lane = 0; lane < count; ++lane) {
          ASSERT_EQ(Hex(ref::DesEcb(Lane(keys, lane), Lane(blocks, lane), encrypt)),
                    Hex(Lane(got, lane)))
              << "lane " << lane;
        }
      }
    }
  }
}

TEST_F(DesBitslice, TripleDesAsThreePassesAgreesWithOpenssl) {
  for (std::size_t count : kLaneCounts) {
    for (const bool three_keys : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << " lanes, " << (three_keys ? 3 : 2) << " keys");
      // With two keys the third is a copy of the first. The reference can therefore take a 24-byte
      // key in both cases, K1 K2 K1 or K1 K2 K3.
      const Bytes k1 = RandomBytes(8 * count), k2 = RandomBytes(8 * count),
                  k3 = three_keys ? RandomBytes(8 * count) : k1;
      const Bytes blocks = RandomBytes(8 * count);
      DesPlanes p1, p2, p3, state, clear;
      DesPlanesFromBlocks(k1.data(), count, p1);
      DesPlanesFromBlocks(k2.data(), count, p2);
      DesPlanesFromBlocks(k3.data(), count, p3);
      DesPlanesFromBlocks(blocks.data(), count, state);
      // E K1, D K2, E K3 and back.
      DesBitsliceEncrypt(p1, state, state);
      DesBitsliceDecrypt(p2, state, state);
      DesBitsliceEncrypt(p3, state, state);
      const Bytes cipher = ToBlocks(state, count);
      // Decryption undoes the passes last to first, each in the opposite direction: D K3, E K2, D
      // K1. The first pass writes to separate planes and the other two run in place on them.
      DesBitsliceDecrypt(p3, state, clear);
      DesBitsliceEncrypt(p2, clear, clear);
      DesBitsliceDecrypt(p1, clear, clear);
      EXPECT_EQ(Hex(blocks), Hex(ToBlocks(clear, count)));
      for (std::size_t lane = 0; lane < count; ++lane) {
        // The lane's three keys are joined in the order K1, K2, K3, the order in which DES-EDE3
        // uses them when encrypting. ECB takes no IV, hence the empty argument.
        Bytes key = Lane(k1, lane);
        const Bytes second = Lane(k2, lane), third = Lane(k3, lane);
        key.insert(key.end(), second.begin(), second.end());
        key.insert(key.end(), third.begin(), third.end());
        ASSERT_EQ(Hex(ref::Cipher("DES-EDE3-ECB", key, {}, Lane(blocks, lane), true)),
                  Hex(Lane(cipher, lane)))
            << "lane " << lane;
      }
    }
  }
}

TEST_F(DesBitslice, PublishedDesKnownAnswer) {
  // FIPS 81 / the classic DES example: key 133457799BBCDFF1, block
  // 0123456789ABCDEF, cipher 85E813540F0AB405, in every lane.
  const Bytes key = test::FromHex("133457799BBCDFF1");
  const Bytes block = test::FromHex("0123456789ABCDEF");
  Bytes keys, blocks;
  for (std::size_t lane = 0; lane < kDesBitsliceLanes; ++lane) {
    keys.insert(keys.end(), key.begin(), key.end());
    blocks.insert(blocks.end(), block.begin(), block.end());
  }
  DesPlanes key_planes, state;
  DesPlanesFromBlocks(keys.data(), kDesBitsliceLanes, key_planes);
  DesPlanesFromBlocks(blocks.data(), kDesBitsliceLanes, state);
  DesBitsliceEncrypt(key_planes, state, state);
  const Bytes got = ToBlocks(state, kDesBitsliceLanes);
  // Steps of 51 visit lanes 0, 51, 102, 153, 204 and 255, which include the first and last lanes
  // and at least one in each of the four words.
  for (std::size_t lane = 0; lane < kDesBitsliceLanes; lane += 51) {
    EXPECT_EQ("85E813540F0AB405", Hex(Lane(got, lane)));
  }
}

TEST(DesBitsliceLanes, MasksAndSelection) {
  // Lanes 60 to 69 cross a word boundary: four fall in bits 60 to 63 of word 0 and six in bits 0
  // to 5 of word 1.
  const DesPlane range = DesLaneRange(60, 10);
  EXPECT_EQ(uint64_t{0xF} << 60, range.words[0]);
  EXPECT_EQ(uint64_t{0x3F}, range.words[1]);
  EXPECT_EQ(0u, range.words[2] | range.words[3]);
  // The range would end at lane 350, so it is cut at the last lane: 250 to 255 remain, which are
  // bits 58 to 63 of word 3.
  const DesPlane tail = DesLaneRange(250, 100);
  EXPECT_EQ(uint64_t{0x3F} << 58, tail.words[3]);

  // With a all zeros and b all ones, taking the masked lanes from b must leave every plane of a
  // equal to the mask itself.
  DesPlanes a{}, b{};
  for (int i = 0; i < 64; ++i) {
    for (int w = 0; w < 4; ++w) b.bit[i].words[w] = ~uint64_t{0};
  }
  SelectDesLanes(a, b, range);
  for (int i = 0; i < 64; ++i) {
    for (int w = 0; w < 4; ++w) ASSERT_EQ(range.words[w], a.bit[i].words[w]);
  }
  // A set bit of the constant flips its plane in every lane, so plane 0 becomes the complement of
  // the mask while plane 1 keeps it.
  XorDesConstant(a, uint64_t{1} << 63);  // FIPS bit 1: plane 0
  EXPECT_EQ(~range.words[1], a.bit[0].words[1]);
  EXPECT_EQ(range.words[1], a.bit[1].words[1]);
  // XOR with all ones complements each plane, so plane 0 returns to the mask and plane 1 becomes
  // its complement.
  XorDesPlanes(a, b);
  EXPECT_EQ(range.words[1], a.bit[0].words[1]);
  EXPECT_EQ(~range.words[1], a.bit[1].words[1]);
}

}  // namespace
}  // namespace decryptdll
