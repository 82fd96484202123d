// Check values over the library's key handles (ciphers/key_check_value.h).
#include "keyblock/check_value.h"

#include <openssl/crypto.h>

#include "ciphers/ciphers.h"
#include "frame/secure_bytes.h"

namespace decryptdll {
namespace {

template <typename Key>
bool CheckValueOn(std::span<const uint8_t> key, KcvMethod method, std::span<uint8_t> kcv) noexcept {
  Key handle;
  if (!handle.SetKey(key)) return false;
  return method == KcvMethod::kCmac ? CmacKcv(handle, kcv) : LegacyKcv(handle, kcv);
}

bool KeyFits(char algorithm, std::size_t size) noexcept {
  switch (algorithm) {
    case 'T':
      return size == 16 || size == 24;
    case 'D':
      return size == 8;
    case 'A':
      return size == 16 || size == 24 || size == 32;
    default:
      return false;
  }
}

}  // namespace

KcvMethod DefaultKcvMethod(char algorithm) noexcept {
  return algorithm == 'A' ? KcvMethod::kCmac : KcvMethod::kLegacy;
}

std::size_t DefaultKcvLength(KcvMethod method) noexcept {
  return method == KcvMethod::kCmac ? kCmacKcvLength : kLegacyKcvLength;
}

std::size_t KcvBlockSize(char algorithm) noexcept {
  switch (algorithm) {
    case 'T':
    case 'D':
      return TdesKey::kBlockSize;
    case 'A':
      return AesKey::kBlockSize;
    default:
      return 0;
  }
}

bool ComputeCheckValue(char algorithm, std::span<const uint8_t> key, KcvMethod method,
                       std::span<uint8_t> kcv) noexcept {
  if (!KeyFits(algorithm, key.size())) return false;
  if (method != KcvMethod::kLegacy && method != KcvMethod::kCmac) return false;
  return algorithm == 'A' ? CheckValueOn<AesKey>(key, method, kcv)
                          : CheckValueOn<TdesKey>(key, method, kcv);
}

bool CheckValueMatches(char algorithm, std::span<const uint8_t> key, KcvMethod method,
                       std::span<const uint8_t> expected) noexcept {
  uint8_t computed[AesKey::kBlockSize];
  if (expected.size() > sizeof(computed)) return false;
  if (!ComputeCheckValue(algorithm, key, method, std::span<uint8_t>(computed, expected.size()))) {
    return false;
  }
  const bool equal = CRYPTO_memcmp(computed, expected.data(), expected.size()) == 0;
  Cleanse(computed, sizeof(computed));
  return equal;
}

}  // namespace decryptdll
