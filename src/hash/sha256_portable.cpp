// Portable SHA-256 compression function (FIPS 180-4 6.2.2).
#include <openssl/crypto.h>

#include "frame/bytes.h"
#include "frame/secure_bytes.h"
#include "hash/hash.h"
#include "hash/sha256_constants.h"

namespace decryptdll {
namespace {

constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr uint32_t BigSigma0(uint32_t x) { return Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22); }
constexpr uint32_t BigSigma1(uint32_t x) { return Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25); }
constexpr uint32_t SmallSigma0(uint32_t x) { return Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3); }
constexpr uint32_t SmallSigma1(uint32_t x) { return Rotr(x, 17) ^ Rotr(x, 19) ^ (x >> 10); }
constexpr uint32_t Ch(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
constexpr uint32_t Maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }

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
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian32(data + 4 * t);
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
      Round(a, b, c, d, e, f, g, h, kSha256RoundConstants[t] + w[t]);
      Round(h, a, b, c, d, e, f, g, kSha256RoundConstants[t + 1] + w[t + 1]);
      Round(g, h, a, b, c, d, e, f, kSha256RoundConstants[t + 2] + w[t + 2]);
      Round(f, g, h, a, b, c, d, e, kSha256RoundConstants[t + 3] + w[t + 3]);
      Round(e, f, g, h, a, b, c, d, kSha256RoundConstants[t + 4] + w[t + 4]);
      Round(d, e, f, g, h, a, b, c, kSha256RoundConstants[t + 5] + w[t + 5]);
      Round(c, d, e, f, g, h, a, b, kSha256RoundConstants[t + 6] + w[t + 6]);
      Round(b, c, d, e, f, g, h, a, kSha256RoundConstants[t + 7] + w[t + 7]);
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
  Cleanse(w, sizeof(w));
  a = b = c = d = e = f = g = h = 0;
  __asm__ __volatile__("" : : "r"(a), "r"(b), "r"(c), "r"(d));
  __asm__ __volatile__("" : : "r"(e), "r"(f), "r"(g), "r"(h));
}

}  // namespace decryptdll
