// MGF1-SHA-256 against a reference built directly on OpenSSL's SHA-256.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <vector>

#include "hash/hash.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;

// RFC 8017 B.2.1 written out: T = T || Hash(seed || C) for C = 0, 1, ...
Bytes ReferenceMgf1(const Bytes& seed, std::size_t length) {
  Bytes mask;
  // Appends whole digests until the mask is long enough: 223 bytes take seven rounds, giving 224,
  // and the resize drops the last byte. A length of 0 runs no round.
  for (uint32_t counter = 0; mask.size() < length; ++counter) {
    Bytes input = seed;
    // The counter goes in as four bytes, most significant first, as MGF1 requires.
    input.push_back(static_cast<uint8_t>(counter >> 24));
    input.push_back(static_cast<uint8_t>(counter >> 16));
    input.push_back(static_cast<uint8_t>(counter >> 8));
    input.push_back(static_cast<uint8_t>(counter));
    uint8_t digest[32];
    unsigned int digest_length = 0;
    EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest, &digest_length, EVP_sha256(), nullptr),
              1);
    mask.insert(mask.end(), digest, digest + digest_length);
  }
  mask.resize(length);
  return mask;
}

// The lengths are signed so that a case can ask for a negative output. The name becomes part of
// the test name, so it must be unique and free of spaces and punctuation.
struct Mgf1Case {
  const char* name;
  int32_t seed_length;
  int32_t out_length;
};

class Mgf1Test : public testing::TestWithParam<Mgf1Case> {};

TEST_P(Mgf1Test, MatchesReferenceAndWritesExactly) {
  const Mgf1Case& c = GetParam();
  const Bytes seed = test::RandomBytes(static_cast<std::size_t>(c.seed_length));
  // A negative request counts as zero: for -5 the buffer is just the 16 guard bytes, and each must
  // survive.
  const std::size_t expected_length = c.out_length > 0 ? static_cast<std::size_t>(c.out_length) : 0;
  // Guard bytes after the requested length must stay as they were.
  Bytes out(expected_length + 16, 0xA5);
  Mgf1(out.data(), c.out_length, seed.data(), c.seed_length, 32);
  const Bytes mask(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected_length));
  EXPECT_EQ(Hex(mask), Hex(ReferenceMgf1(seed, expected_length)));
  for (std::size_t i = expected_length; i < out.size(); ++i) {
    ASSERT_EQ(out[i], 0xA5) << "byte " << i << " written";
  }
}

// The output lengths straddle the 32-byte digest, and 5,000 bytes need 157 counters. With the
// 4-byte counter appended, a 252-byte seed fills exactly four SHA-256 blocks, while a 55-byte seed
// gives 59 bytes, whose padding spills into a second block.
INSTANTIATE_TEST_SUITE_P(
    Lengths, Mgf1Test,
    testing::Values(Mgf1Case{"NegativeWritesNothing", 32, -5}, Mgf1Case{"ZeroWritesNothing", 32, 0},
                    Mgf1Case{"OneByte", 32, 1}, Mgf1Case{"JustUnderOneDigest", 32, 31},
                    Mgf1Case{"OneDigest", 32, 32}, Mgf1Case{"JustOverOneDigest", 32, 33},
                    Mgf1Case{"PssMaskSevenCounters", 32, 223}, Mgf1Case{"EmptySeed", 0, 100},
                    Mgf1Case{"OneByteSeed", 1, 64}, Mgf1Case{"LongestSeed", 252, 300},
                    Mgf1Case{"ManyCounters", 55, 5000}),
    [](const testing::TestParamInfo<Mgf1Case>& info) { return info.param.name; });

// Overwrites what was there rather than combining with it.
TEST(Mgf1, OverwritesPreviousContents) {
  // Both buffers get the same seed, so their masks must be equal; XORing the mask into the old
  // contents would leave them different in every byte.
  const Bytes seed = test::RandomBytes(32);
  Bytes zeros(223, 0x00);
  Bytes ones(223, 0xFF);
  Mgf1(zeros.data(), 223, seed.data(), 32, 32);
  Mgf1(ones.data(), 223, seed.data(), 32, 32);
  EXPECT_EQ(Hex(zeros), Hex(ones));
}

}  // namespace
}  // namespace decryptdll
