// SHA-256: FIPS 180-4 known answers, the SHAVS Monte Carlo test, and
// cross-checks against OpenSSL, on both the portable and the SHA-NI path.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/test_seam.h"
#include "hash/hash.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;

enum class Path { kPortable, kShaNi };

std::string PathName(const testing::TestParamInfo<Path>& info) {
  return info.param == Path::kPortable ? "Portable" : "ShaNi";
}

Bytes OpenSslSha256(const Bytes& data) {
  Bytes digest(32);
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(length, 32u);
  return digest;
}

Bytes Digest(const Bytes& data) {
  Bytes digest(32);
  Sha256Digest(data.data(), static_cast<uint32_t>(data.size()), digest.data());
  return digest;
}

uint32_t RandomBelow(uint32_t bound) {
  uint32_t value = 0;
  EXPECT_EQ(RAND_bytes(reinterpret_cast<uint8_t*>(&value), sizeof(value)), 1);
  return value % bound;
}

class Sha256Test : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (GetParam() == Path::kShaNi && !CpuHasShaNi()) {
      GTEST_SKIP() << "processor without SHA extensions";
    }
    test_seam::ForcePortableSha256(GetParam() == Path::kPortable);
  }
  void TearDown() override { test_seam::ForcePortableSha256(false); }
};

TEST_P(Sha256Test, KnownAnswers) {
  const auto vectors = test::LoadTestVectors("hash/sha256_known_answers.txt");
  ASSERT_EQ(vectors.size(), 5u);
  for (const auto& vector : vectors) {
    const Bytes unit = vector.Bytes("Message");
    const long long repeat = vector.Has("Repeat") ? vector.Int("Repeat") : 1;
    Bytes message;
    message.reserve(unit.size() * static_cast<std::size_t>(repeat));
    for (long long i = 0; i < repeat; ++i) message.insert(message.end(), unit.begin(), unit.end());
    EXPECT_EQ(Hex(Digest(message)), Hex(vector.Bytes("Digest"))) << vector.Where();

    // The same message fed one repetition unit at a time.
    Sha256Context ctx;
    Sha256Init(&ctx);
    for (long long i = 0; i < repeat; ++i) {
      Sha256Update(&ctx, unit.data(), static_cast<uint32_t>(unit.size()));
    }
    Bytes streamed(32);
    Sha256Final(&ctx, streamed.data());
    EXPECT_EQ(Hex(streamed), Hex(vector.Bytes("Digest"))) << vector.Where();
  }
}

// SHAVS Monte Carlo: MD0 = MD1 = MD2 = Seed; MDi = SHA(MDi-3 || MDi-2 ||
// MDi-1) for i = 3..1002; the checkpoint is MD1002, the next seed.
TEST_P(Sha256Test, MonteCarlo) {
  const auto vectors = test::LoadTestVectors("hash/sha256_monte.txt");
  ASSERT_EQ(vectors.size(), 1u);
  Bytes seed = vectors[0].Bytes("Seed");
  ASSERT_EQ(seed.size(), 32u);
  const long long count = vectors[0].Int("Count");
  for (long long j = 0; j <= count; ++j) {
    Bytes md[3] = {seed, seed, seed};
    for (int i = 3; i < 1003; ++i) {
      Bytes input;
      for (const Bytes& part : md) input.insert(input.end(), part.begin(), part.end());
      md[0] = md[1];
      md[1] = md[2];
      md[2] = Digest(input);
    }
    seed = md[2];
  }
  EXPECT_EQ(Hex(seed), Hex(vectors[0].Bytes("Digest")));
}

// Every length across the padding boundaries of one, two and three blocks
// (55 bytes fit one padded block, 56 need two; 63, 64, 65 straddle a block).
TEST_P(Sha256Test, EveryLengthMatchesOpenSsl) {
  const Bytes data = test::RandomBytes(200);
  for (std::size_t length = 0; length <= data.size(); ++length) {
    const Bytes message(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    ASSERT_EQ(Hex(Digest(message)), Hex(OpenSslSha256(message))) << "length " << length;
  }
}

TEST_P(Sha256Test, RandomSplitsMatchOpenSsl) {
  for (int trial = 0; trial < 200; ++trial) {
    const Bytes message = test::RandomBytes(RandomBelow(3000));
    Sha256Context ctx;
    Sha256Init(&ctx);
    std::size_t offset = 0;
    while (offset < message.size()) {
      // Mostly short pieces, sometimes several blocks at once, sometimes none.
      const uint32_t bound = RandomBelow(4) == 0 ? 400 : 70;
      uint32_t piece = RandomBelow(bound);
      if (piece > message.size() - offset) piece = static_cast<uint32_t>(message.size() - offset);
      Sha256Update(&ctx, message.data() + offset, piece);
      offset += piece;
    }
    Bytes digest(32);
    Sha256Final(&ctx, digest.data());
    ASSERT_EQ(Hex(digest), Hex(OpenSslSha256(message))) << "length " << message.size();
  }
}

// Final without an output absorbs the padding: the chaining value is then
// the digest, and nothing is written anywhere.
TEST_P(Sha256Test, FinalWithoutOutputAbsorbsPadding) {
  const Bytes message = test::RandomBytes(100);
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, message.data(), static_cast<uint32_t>(message.size()));
  Sha256Final(&ctx, nullptr);
  EXPECT_EQ(ctx.buffered, 0u);
  Bytes state_bytes;
  for (uint32_t word : ctx.state) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      state_bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
  }
  EXPECT_EQ(Hex(state_bytes), Hex(OpenSslSha256(message)));
  // 100 message bytes plus 28 padding and length bytes: 1024 bits.
  EXPECT_EQ(ctx.bit_count[0], 1024u);
  EXPECT_EQ(ctx.bit_count[1], 0u);
}

TEST_P(Sha256Test, BitCountCarriesIntoHighWord) {
  Sha256Context ctx;
  Sha256Init(&ctx);
  ctx.bit_count[0] = 0xFFFFFFF8u;  // as after 2^29 - 1 bytes
  const uint8_t byte = 0x61;
  Sha256Update(&ctx, &byte, 1);
  EXPECT_EQ(ctx.bit_count[0], 0u);
  EXPECT_EQ(ctx.bit_count[1], 1u);
  Sha256Update(&ctx, &byte, 0);
  EXPECT_EQ(ctx.bit_count[1], 1u);
}

INSTANTIATE_TEST_SUITE_P(Paths, Sha256Test, testing::Values(Path::kPortable, Path::kShaNi),
                         PathName);

// The two compression functions agree on random chaining values and blocks.
TEST(Sha256Compress, ShaNiMatchesPortable) {
  if (!CpuHasShaNi()) GTEST_SKIP() << "processor without SHA extensions";
  for (int trial = 0; trial < 50; ++trial) {
    const std::size_t blocks = 1 + RandomBelow(8);
    const Bytes data = test::RandomBytes(64 * blocks);
    const Bytes initial = test::RandomBytes(32);
    uint32_t portable[8];
    uint32_t shani[8];
    std::memcpy(portable, initial.data(), 32);
    std::memcpy(shani, initial.data(), 32);
    Sha256CompressPortable(portable, data.data(), blocks);
    Sha256CompressShaNi(shani, data.data(), blocks);
    ASSERT_EQ(0, std::memcmp(portable, shani, 32)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace decryptdll
