// Portable SHA-256 compression function (FIPS 180-4 6.2.2).
#include <openssl/crypto.h>

#include "pki/hash.h"

namespace decryptdll {
namespace {

// FIPS 180-4 4.2.2 round constants.
constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr uint32_t BigSigma0(uint32_t x) { return Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22); }
constexpr uint32_t BigSigma1(uint32_t x) { return Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25); }
constexpr uint32_t SmallSigma0(uint32_t x) { return Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3); }
constexpr uint32_t SmallSigma1(uint32_t x) { return Rotr(x, 17) ^ Rotr(x, 19) ^ (x >> 10); }
constexpr uint32_t Ch(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
constexpr uint32_t Maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }

uint32_t LoadBigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One round (FIPS 180-4 6.2.2 step 3) with the working variables renamed
// instead of moved.
inline void Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f,
                  uint32_t g, uint32_t& h, uint32_t k_plus_w) {
  const uint32_t t1 = h + BigSigma1(e) + Ch(e, f, g) + k_plus_w;
  d += t1;
  h = t1 + BigSigma0(a) + Maj(a, b, c);
}

}  // namespace

void Sha256CompressPortable(uint32_t state[8], const uint8_t* data, std::size_t blocks) noexcept {
  uint32_t w[64];  // message schedule
  uint32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
  for (; blocks != 0; --blocks, data += 64) {
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(data + 4 * t);
    for (int t = 16; t < 64; ++t) {
      w[t] = SmallSigma1(w[t - 2]) + w[t - 7] + SmallSigma0(w[t - 15]) + w[t - 16];
    }
    a = state[0];
    b = state[1];
    c = state[2];
    d = state[3];
    e = state[4];
    f = state[5];
    g = state[6];
    h = state[7];
    for (int t = 0; t < 64; t += 8) {
      Round(a, b, c, d, e, f, g, h, kRoundConstants[t] + w[t]);
      Round(h, a, b, c, d, e, f, g, kRoundConstants[t + 1] + w[t + 1]);
      Round(g, h, a, b, c, d, e, f, kRoundConstants[t + 2] + w[t + 2]);
      Round(f, g, h, a, b, c, d, e, kRoundConstants[t + 3] + w[t + 3]);
      Round(e, f, g, h, a, b, c, d, kRoundConstants[t + 4] + w[t + 4]);
      Round(d, e, f, g, h, a, b, c, kRoundConstants[t + 5] + w[t + 5]);
      Round(c, d, e, f, g, h, a, b, kRoundConstants[t + 6] + w[t + 6]);
      Round(b, c, d, e, f, g, h, a, kRoundConstants[t + 7] + w[t + 7]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
  // Wipe the schedule and the working variables; the empty asm keeps the
  // zeroed variables from being discarded as dead.
  OPENSSL_cleanse(w, sizeof(w));
  a = b = c = d = e = f = g = h = 0;
  __asm__ __volatile__("" : : "r"(a), "r"(b), "r"(c), "r"(d));
  __asm__ __volatile__("" : : "r"(e), "r"(f), "r"(g), "r"(h));
}

}  // namespace decryptdll
