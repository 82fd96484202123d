// MGF1 mask generation with SHA-256 (RFC 8017 appendix B.2.1).
#include <openssl/crypto.h>

#include <cstring>

#include "frame/bytes.h"
#include "frame/secure_bytes.h"
#include "hash/hash.h"

namespace decryptdll {

void Mgf1(uint8_t* out, int32_t out_len, const uint8_t* seed, int32_t seed_len,
          int32_t /*hash_len: always the SHA-256 length*/) noexcept {
  if (out_len <= 0) return;
  // The seed is absorbed once; each counter value continues from a copy.
  Sha256Context seeded;
  Sha256Init(&seeded);
  if (seed_len > 0) Sha256Update(&seeded, seed, static_cast<uint32_t>(seed_len));

  uint8_t digest[kSha256Length];
  int32_t written = 0;
  for (uint32_t counter = 0; written < out_len; ++counter) {
    uint8_t counter_bytes[4];
    StoreBigEndian32(counter_bytes, counter);
    Sha256Context ctx = seeded;
    Sha256Update(&ctx, counter_bytes, sizeof(counter_bytes));
    Sha256Final(&ctx, digest);
    Cleanse(&ctx, sizeof(ctx));
    const int32_t take = out_len - written < kSha256Length ? out_len - written : kSha256Length;
    std::memcpy(out + written, digest, static_cast<std::size_t>(take));
    written += take;
  }
  Cleanse(digest, sizeof(digest));
  Cleanse(&seeded, sizeof(seeded));
}

}  // namespace decryptdll
