// The SHA-NI compression leaves nothing of what it hashed in the XMM
// registers: SHA-256 hashes secrets (HMAC keys, key material), so right
// after Sha256CompressShaNi returns (read in the same asm block as the call)
// no register may hold a word of the message, of its schedule (alone or
// added to the round constant), of the working variables of any round or of
// the chaining state in or out. The result is checked against OpenSSL's
// SHA-256 (from the standard initial value) or against a FIPS 180-4 6.2.2
// compression written here (from a random state, as an HMAC inner state).
// x86 builds only; skipped without SHA-NI.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/vector_registers.h"

#if defined(DECRYPTDLL_TEST_READS_VECTOR_REGISTERS)

#include "hash/hash.h"
#include "hash/sha256_constants.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::RandomBytes;
using test::RegisterSecret;

constexpr uint32_t kInitialValue[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

Bytes WordBytes(const std::vector<uint32_t>& words) {
  Bytes bytes(4 * words.size());
  if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// FIPS 180-4 6.2.2 over |blocks|, keeping every schedule word W_t, every
// K_t + W_t and the working variables a-h after every round.
struct Recording {
  std::vector<uint32_t> schedule, sums, working;
};

void Compress(uint32_t state[8], const Bytes& data, Recording& r) {
  for (std::size_t at = 0; at < data.size(); at += 64) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
      const uint8_t* p = data.data() + at + 4 * t;
      w[t] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    for (int t = 16; t < 64; ++t) {
      const uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t v[8];
    std::memcpy(v, state, sizeof(v));
    for (int t = 0; t < 64; ++t) {
      const uint32_t sum1 = Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25);
      const uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint32_t t1 = v[7] + sum1 + choice + kSha256RoundConstants[t] + w[t];
      const uint32_t sum0 = Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22);
      const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      std::memmove(v + 1, v, 7 * sizeof(uint32_t));
      v[4] += t1;
      v[0] = t1 + sum0 + majority;
      r.schedule.push_back(w[t]);
      r.sums.push_back(kSha256RoundConstants[t] + w[t]);
      r.working.insert(r.working.end(), v, v + 8);
    }
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }
}

// |message| padded as FIPS 180-4 5.1.1 pads it.
Bytes PaddedMessage(const Bytes& message) {
  Bytes padded = message;
  padded.push_back(0x80);
  while (padded.size() % 64 != 56) padded.push_back(0);
  const uint64_t bits = 8 * static_cast<uint64_t>(message.size());
  for (int shift = 56; shift >= 0; shift -= 8)
    padded.push_back(static_cast<uint8_t>(bits >> shift));
  return padded;
}

Bytes StateBytes(const uint32_t state[8]) {
  return WordBytes(std::vector<uint32_t>(state, state + 8));
}

// The digest is the final state written big-endian.
Bytes Digest(const uint32_t state[8]) {
  Bytes digest;
  for (int i = 0; i < 8; ++i) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      digest.push_back(static_cast<uint8_t>(state[i] >> shift));
    }
  }
  return digest;
}

Bytes OpenSslSha256(const Bytes& data) {
  Bytes digest(32);
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
  return digest;
}

TEST(ShaNiRegisters, CompressionLeavesNothingHashed) {
  if (!CpuHasShaNi()) GTEST_SKIP() << "the processor has no SHA extensions";
  const struct {
    const char* name;
    std::size_t message_length;  // for the cases from the initial value
    std::size_t blocks;          // for the cases from a random state
  } cases[] = {
      {"one block from the initial value", 55, 0},
      {"three blocks from the initial value", 183, 0},
      {"one block from a secret state", 0, 1},
      {"two blocks from a secret state", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool from_initial_value = c.blocks == 0;
    const Bytes message = RandomBytes(from_initial_value ? c.message_length : 64 * c.blocks);
    const Bytes data = from_initial_value ? PaddedMessage(message) : message;
    uint32_t state[8];
    if (from_initial_value) {
      std::memcpy(state, kInitialValue, sizeof(state));
    } else {
      const Bytes random = RandomBytes(sizeof(state));
      std::memcpy(state, random.data(), sizeof(state));
    }
    uint32_t expected[8];
    std::memcpy(expected, state, sizeof(state));
    const Bytes state_in = StateBytes(state);

    const test::VectorRegisters registers = test::ReadVectorRegistersAfter(
        &Sha256CompressShaNi, &state[0], data.data(), data.size() / 64);

    Recording recording;
    Compress(expected, data, recording);
    EXPECT_EQ(Hex(StateBytes(state)), Hex(StateBytes(expected)));
    if (from_initial_value) {
      EXPECT_EQ(Hex(Digest(state)), Hex(OpenSslSha256(message)));
    }

    std::vector<RegisterSecret> secrets = {
        {"message", message},
        {"message schedule", WordBytes(recording.schedule)},
        {"round constant plus schedule", WordBytes(recording.sums)},
        {"working variables", WordBytes(recording.working)},
        {"state out", StateBytes(state)},
    };
    if (!from_initial_value) secrets.push_back({"state in", state_in});
    test::ExpectNoSecretInVectorRegisters(registers, secrets);
  }
}

}  // namespace
}  // namespace decryptdll

#endif
