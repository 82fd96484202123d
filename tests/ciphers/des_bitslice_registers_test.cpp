// The bitsliced DES (des_bitslice.h) leaves no key material in the AVX
// registers, all 256 bits of each: right after each AVX2 entry point returns
// (read in the same asm block as the call), no register holds a 32-bit word
// of a key, a key plane, a clear block, a block plane, a result, or of the
// planes of any value the rounds make on the way (every round's L || R, every
// S-box input E(R) XOR K and every S-box output) or of the transposes'
// byte columns. The values on the way come from a plain FIPS 46-3 DES
// written here, whose results are checked against OpenSSL's. Nor do the
// rounds leave a whole plane of those values in the dead stack below their
// caller. x86 builds only; skipped without AVX2.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ciphers/des_bitslice.h"
#include "support/ymm_registers.h"

#if defined(DECRYPTDLL_TEST_READS_YMM_REGISTERS)

#include "fips46_tables.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::RandomBytes;
using test::ReadYmmRegistersAfter;
using test::SecretWords;
namespace ref = test::reference;

using test::fips46::kE;
using test::fips46::kFp;
using test::fips46::kIp;
using test::fips46::kP;
using test::fips46::kPc1;
using test::fips46::kPc2;
using test::fips46::kSboxes;
using test::fips46::kShifts;

uint64_t Load64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | bytes[i];
  return value;
}

// Output bit k (1 the most significant of |out_bits|) is input bit table[k]
// (1 the most significant of |in_bits|).
uint64_t Permute(uint64_t in, int in_bits, const uint8_t* table, int out_bits) {
  uint64_t out = 0;
  for (int k = 0; k < out_bits; ++k) out = out << 1 | ((in >> (in_bits - table[k])) & 1);
  return out;
}

// A value of every lane that the rounds hold in planes, |width| bits wide.
struct LaneValue {
  std::string name;
  int width;
  std::vector<uint64_t> lanes;
};

// One DES of one lane with every value the rounds make on the way: IP's
// L0 || R0, then for each round E(R) XOR K, the S-boxes' output and the new
// L || R. Appends them, in that order, to |trace| (one LaneValue per value,
// the same for every lane) and returns the result.
uint64_t TracedDes(const uint8_t* key, const uint8_t* block, bool decrypt,
                   std::vector<LaneValue>& trace, bool first_lane) {
  std::size_t at = 0;
  const auto record = [&](const std::string& name, int width, uint64_t value) {
    if (first_lane) trace.push_back({name, width, {}});
    trace[at++].lanes.push_back(value);
  };
  const uint64_t cd = Permute(Load64(key), 64, kPc1, 56);
  uint64_t c = cd >> 28, d = cd & 0xFFFFFFF;
  uint64_t round_keys[16];
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0xFFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0xFFFFFFF;
    }
    round_keys[round] = Permute(c << 28 | d, 56, kPc2, 48);
  }
  const uint64_t ip = Permute(Load64(block), 64, kIp, 64);
  record("L0 || R0", 64, ip);
  uint64_t l = ip >> 32, r = ip & 0xFFFFFFFF;
  for (int round = 0; round < 16; ++round) {
    const std::string n = std::to_string(round + 1);
    const uint64_t x = Permute(r, 32, kE, 48) ^ round_keys[decrypt ? 15 - round : round];
    uint64_t s = 0;
    for (int box = 0; box < 8; ++box) {
      const unsigned six = static_cast<unsigned>(x >> (42 - 6 * box)) & 63;
      s = s << 4 | kSboxes[box][(six >> 4 & 2) | (six & 1)][six >> 1 & 15];
    }
    record("round " + n + " E(R) XOR K", 48, x);
    record("round " + n + " S-box outputs", 32, s);
    const uint64_t f = Permute(s, 32, kP, 32);
    const uint64_t next = l ^ f;
    l = r;
    r = next;
    record("L" + n + " || R" + n, 64, l << 32 | r);
  }
  return Permute(r << 32 | l, 64, kFp, 64);
}

using Plane = std::array<uint8_t, 32>;

// Plane |bit| (0 the most significant) of |value|'s lanes; lanes past the
// given ones are zero.
Plane PlaneOf(const LaneValue& value, int bit) {
  Plane plane{};
  for (std::size_t j = 0; j < value.lanes.size(); ++j) {
    if ((value.lanes[j] >> (value.width - 1 - bit)) & 1) {
      plane[j / 8] = static_cast<uint8_t>(plane[j / 8] | 1u << (j % 8));
    }
  }
  return plane;
}

// The secrets of a check: the words the registers must not hold, and the
// whole planes the dead stack must not hold.
struct Secrets {
  SecretWords words;
  std::map<Plane, std::string> planes;
  std::vector<Bytes> values;  // the byte strings, looked for in the dead stack

  void AddBytes(const std::string& name, const Bytes& bytes) {
    words.Add(name, bytes);
    values.push_back(bytes);
  }
  // The value's bytes in every lane, and its planes.
  void AddLanes(const LaneValue& value) {
    for (int bit = 0; bit < value.width; ++bit) {
      const Plane plane = PlaneOf(value, bit);
      words.Add(value.name + " plane " + std::to_string(bit), plane.data(), plane.size());
      if (plane != Plane{} && plane != Plane{Filled()})
        planes.emplace(plane, value.name + " plane " + std::to_string(bit));
    }
  }
  static Plane Filled() {
    Plane all;
    all.fill(0xFF);
    return all;
  }
};

LaneValue LanesOfBlocks(const std::string& name, const Bytes& blocks) {
  LaneValue value{name, 64, {}};
  for (std::size_t at = 0; at + 8 <= blocks.size(); at += 8) {
    value.lanes.push_back(Load64(blocks.data() + at));
  }
  return value;
}

// The byte columns the transposes hold: byte |byte| of 32 lanes in a row,
// for each group of 32 lanes; on the way in shifted left 0-7 times in
// 16-bit units, on the way out with the top 1-8 bits of each byte made.
void AddColumns(Secrets& secrets, const std::string& name, const Bytes& blocks, std::size_t count,
                bool into_planes) {
  for (std::size_t group = 0; 32 * group < count; ++group) {
    for (int byte = 0; byte < 8; ++byte) {
      uint8_t column[32] = {};
      for (std::size_t j = 0; j < 32 && 32 * group + j < count; ++j) {
        column[j] = blocks[8 * (32 * group + j) + static_cast<std::size_t>(byte)];
      }
      for (int k = 0; k < 8; ++k) {
        uint8_t held[32];
        for (int i = 0; i < 32; i += 2) {
          const unsigned pair = static_cast<unsigned>(column[i] | column[i + 1] << 8);
          const unsigned shifted = into_planes ? (pair << k) & 0xFFFF : pair;
          const unsigned kept = into_planes ? 0xFFFF : (0xFF00u >> (k + 1)) & 0xFF;
          held[i] = static_cast<uint8_t>(shifted & (into_planes ? 0xFF : kept));
          held[i + 1] = static_cast<uint8_t>((shifted >> 8) & (into_planes ? 0xFF : kept));
        }
        secrets.words.Add(name + " column " + std::to_string(group) + "." + std::to_string(byte) +
                              " step " + std::to_string(k),
                          held, sizeof held);
      }
    }
  }
}

// The test's own transpose, which the library's must equal.
DesPlanes PlanesOf(const LaneValue& value) {
  DesPlanes planes{};
  for (int bit = 0; bit < 64; ++bit) {
    const Plane plane = PlaneOf(value, bit);
    std::memcpy(planes.bit[bit].words, plane.data(), 32);
  }
  return planes;
}

bool SamePlanes(const DesPlanes& a, const DesPlanes& b) {
  return std::memcmp(&a, &b, sizeof(DesPlanes)) == 0;
}

// Inputs of one bitsliced DES call: |count| random keys and blocks, their
// planes and every value on the way, checked against OpenSSL.
struct DesCall {
  DesCall(std::size_t count, bool decrypt)
      : count(count),
        decrypt(decrypt),
        keys(RandomBytes(8 * count)),
        blocks(RandomBytes(8 * count)) {
    Bytes expected;
    for (std::size_t j = 0; j < count; ++j) {
      const uint64_t result =
          TracedDes(keys.data() + 8 * j, blocks.data() + 8 * j, decrypt, trace, j == 0);
      const Bytes key(keys.begin() + static_cast<std::ptrdiff_t>(8 * j),
                      keys.begin() + static_cast<std::ptrdiff_t>(8 * j + 8));
      const Bytes block(blocks.begin() + static_cast<std::ptrdiff_t>(8 * j),
                        blocks.begin() + static_cast<std::ptrdiff_t>(8 * j + 8));
      const Bytes openssl = ref::DesEcb(key, block, !decrypt);
      EXPECT_EQ(Load64(openssl.data()), result) << "the test's DES, lane " << j;
      expected.insert(expected.end(), openssl.begin(), openssl.end());
    }
    result = LanesOfBlocks("result", expected);
    key_planes = PlanesOf(LanesOfBlocks("keys", keys));
    block_planes = PlanesOf(LanesOfBlocks("blocks", blocks));
    secrets.AddBytes("keys", keys);
    secrets.AddBytes("blocks", blocks);
    secrets.AddBytes("results", expected);
    secrets.AddLanes(LanesOfBlocks("key", keys));
    secrets.AddLanes(LanesOfBlocks("block", blocks));
    secrets.AddLanes(result);
    for (const LaneValue& value : trace) secrets.AddLanes(value);
  }

  void ExpectResult(const DesPlanes& out) const {
    EXPECT_TRUE(SamePlanes(out, PlanesOf(result))) << "the planes differ from OpenSSL's DES";
  }

  std::size_t count;
  bool decrypt;
  Bytes keys, blocks;
  std::vector<LaneValue> trace;
  LaneValue result;
  DesPlanes key_planes, block_planes;
  Secrets secrets;
};

class DesBitsliceRegisters : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DesBitsliceAvailable()) GTEST_SKIP() << "the processor has no AVX2";
  }
};

TEST_F(DesBitsliceRegisters, TransposesLeaveNoBlockOrPlane) {
  for (const std::size_t count : {std::size_t{100}, kDesBitsliceLanes}) {
    SCOPED_TRACE(std::to_string(count) + " lanes");
    const Bytes blocks = RandomBytes(8 * count);
    const LaneValue lanes = LanesOfBlocks("block", blocks);
    Secrets secrets;
    secrets.AddBytes("blocks", blocks);
    secrets.AddLanes(lanes);
    AddColumns(secrets, "into planes", blocks, count, true);
    AddColumns(secrets, "out of planes", blocks, count, false);
    // Each 32-lane word of a plane, spread a byte at a time on the way out.
    const DesPlanes expected = PlanesOf(lanes);
    for (int bit = 0; bit < 64; ++bit) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(expected.bit[bit].words);
      for (int b = 0; b < 32; ++b) {
        const uint8_t spread[4] = {bytes[b], bytes[b], bytes[b], bytes[b]};
        secrets.words.Add("plane " + std::to_string(bit) + " byte spread", spread, 4);
      }
    }

    DesPlanes planes;
    std::memset(&planes, 0x5A, sizeof planes);
    {
      SCOPED_TRACE("DesPlanesFromBlocks");
      test::ExpectNoSecretInYmmRegisters(
          ReadYmmRegistersAfter(&DesPlanesFromBlocks, blocks.data(), count, &planes),
          secrets.words);
      EXPECT_TRUE(SamePlanes(planes, expected));
    }
    {
      SCOPED_TRACE("DesPlanesToBlocks");
      Bytes out(8 * count, 0xA5);
      test::ExpectNoSecretInYmmRegisters(
          ReadYmmRegistersAfter(&DesPlanesToBlocks, static_cast<const DesPlanes*>(&planes), count,
                                out.data()),
          secrets.words);
      EXPECT_EQ(Hex(blocks), Hex(out));
    }
  }
}

// Encryption and decryption, out of place and in place.
TEST_F(DesBitsliceRegisters, RoundsLeaveNoKeyBlockOrValueOnTheWay) {
  for (const bool decrypt : {false, true}) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(decrypt ? "DesBitsliceDecrypt" : "DesBitsliceEncrypt") +
                   (in_place ? ", in place" : ", out of place"));
      const DesCall call(kDesBitsliceLanes, decrypt);
      ASSERT_GT(call.secrets.words.size(), 10000u);
      DesPlanes in = call.block_planes;
      DesPlanes out{};
      DesPlanes* target = in_place ? &in : &out;
      auto* entry = decrypt ? &DesBitsliceDecrypt : &DesBitsliceEncrypt;
      test::ExpectNoSecretInYmmRegisters(
          ReadYmmRegistersAfter(entry, static_cast<const DesPlanes*>(&call.key_planes),
                                static_cast<const DesPlanes*>(&in), target),
          call.secrets.words);
      call.ExpectResult(*target);
    }
  }
}

// Where the dead stack is visible (wipe_check.h): no whole plane of a key,
// block, result or value on the way, and no key, block or result bytes, in
// the stack the rounds and transposes leave below their caller.
TEST_F(DesBitsliceRegisters, RoundsLeaveNoPlaneOnTheStack) {
  if (!test::kDeadStackVisible) GTEST_SKIP() << "the dead stack is not visible in this build";
  for (const bool decrypt : {false, true}) {
    SCOPED_TRACE(decrypt ? "DesBitsliceDecrypt" : "DesBitsliceEncrypt");
    const DesCall call(kDesBitsliceLanes, decrypt);
    DesPlanes key, in;
    DesPlanes out{};
    Bytes back(8 * kDesBitsliceLanes);
    test::ScrubDeadStack();
    DesPlanesFromBlocks(call.keys.data(), kDesBitsliceLanes, key);
    DesPlanesFromBlocks(call.blocks.data(), kDesBitsliceLanes, in);
    (decrypt ? &DesBitsliceDecrypt : &DesBitsliceEncrypt)(key, in, out);
    DesPlanesToBlocks(out, kDesBitsliceLanes, back.data());
    const Bytes dead = test::DeadStack();
    call.ExpectResult(out);
    ASSERT_EQ(dead.size(), test::kDeadStackBytes);
    std::size_t found = 0;
    std::string first;
    for (std::size_t at = 0; at + 32 <= dead.size(); at += 32) {
      Plane chunk;
      std::memcpy(chunk.data(), dead.data() + at, 32);
      const auto plane = call.secrets.planes.find(chunk);
      if (plane == call.secrets.planes.end()) continue;
      if (found++ < 4) first += " " + plane->second + " at " + std::to_string(at) + ";";
    }
    EXPECT_EQ(0u, found) << "planes of secrets left in the dead stack, among them" << first;
    for (const Bytes& value : call.secrets.values) {
      for (std::size_t at = 0; at + 8 <= value.size(); at += 8) {
        const Bytes lane(value.begin() + static_cast<std::ptrdiff_t>(at),
                         value.begin() + static_cast<std::ptrdiff_t>(at + 8));
        EXPECT_FALSE(test::Contains(dead, lane)) << "lane " << at / 8 << " left on the stack";
      }
    }
  }
}

}  // namespace
}  // namespace decryptdll

#endif
