// EMSA-PSS encoding and verification (RFC 8017 9.1) with SHA-256 and
// MGF1-SHA-256 for 256-byte encoded messages (2048-bit RSA keys).
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>

#include "frame/secure_bytes.h"
#include "hash/hash.h"

namespace decryptdll {
namespace {

constexpr int32_t kEmLength = 256;
constexpr int32_t kDbLength = kEmLength - kSha256Length - 1;  // 223
constexpr int32_t kMaxSalt = kEmLength - kSha256Length - 2;   // 222
constexpr uint8_t kTrailer = 0xBC;

// H = SHA-256(M'), M' = eight zero bytes || mHash || salt.
void HashMPrime(const uint8_t* m_hash, const uint8_t* salt, int32_t salt_len,
                uint8_t out[kSha256Length]) noexcept {
  static constexpr uint8_t kZeros[8] = {};
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, kZeros, sizeof(kZeros));
  Sha256Update(&ctx, m_hash, kSha256Length);
  if (salt_len > 0) Sha256Update(&ctx, salt, static_cast<uint32_t>(salt_len));
  Sha256Final(&ctx, out);
  Cleanse(&ctx, sizeof(ctx));
}

}  // namespace

int PssEncode(uint8_t* em, int32_t em_len, const uint8_t* m_hash, int32_t h_len,
              int32_t s_len) noexcept {
  if (em_len != kEmLength || h_len != kSha256Length) return 1;
  int32_t salt_len = s_len;
  if (s_len == -1) {
    salt_len = kSha256Length;
  } else if (s_len == -2) {
    salt_len = kMaxSalt;
  } else if (s_len < 0 || s_len > kMaxSalt) {
    return 1;
  }

  // The salt comes from OpenSSL's CSPRNG; the verifier reads it from the
  // block, so any source of bytes serves.
  uint8_t salt[kMaxSalt] = {};
  if (salt_len > 0 && RAND_bytes(salt, salt_len) != 1) return 1;

  // The block is built locally so that |em| is written only on success and
  // may overlap |m_hash|.
  uint8_t block[kEmLength] = {};
  HashMPrime(m_hash, salt, salt_len, block + kDbLength);
  Mgf1(block, kDbLength, block + kDbLength, kSha256Length, kSha256Length);
  const int32_t separator = kDbLength - salt_len - 1;
  block[separator] ^= 0x01;
  for (int32_t i = 0; i < salt_len; ++i) block[separator + 1 + i] ^= salt[i];
  block[0] &= 0x7F;
  block[kEmLength - 1] = kTrailer;

  std::memcpy(em, block, kEmLength);
  Cleanse(salt, sizeof(salt));
  Cleanse(block, sizeof(block));
  return 0;
}

// Deliberately looser than RFC 8017 9.1.2: the leftmost bit of maskedDB is
// not checked, the bytes before the 0x01 separator need not be zero, and the
// salt length follows from the separator's position (an empty salt fails).
int PssVerify(const uint8_t* em, int32_t em_len, const uint8_t* m_hash, int32_t h_len) noexcept {
  if (em_len != kEmLength || h_len != kSha256Length) return 1;
  if (em[kEmLength - 1] != kTrailer) return 1;
  const uint8_t* h = em + kDbLength;

  uint8_t db[kDbLength];
  Mgf1(db, kDbLength, h, kSha256Length, kSha256Length);
  for (int32_t i = 0; i < kDbLength; ++i) db[i] ^= em[i];
  db[0] &= 0x7F;

  int32_t separator = 0;
  while (separator < kDbLength && db[separator] != 0x01) ++separator;
  int result = 1;
  if (separator < kDbLength - 1) {
    uint8_t expected[kSha256Length];
    HashMPrime(m_hash, db + separator + 1, kDbLength - separator - 1, expected);
    result = CRYPTO_memcmp(expected, h, kSha256Length) == 0 ? 0 : 1;
    Cleanse(expected, sizeof(expected));
  }
  Cleanse(db, sizeof(db));
  return result;
}

}  // namespace decryptdll
