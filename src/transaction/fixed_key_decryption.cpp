// FIX_DecryptDLL: data under a fixed 16-byte key, Triple-DES or AES-128 CBC
// with a zero IV, through a zero-filled work area so that bytes outside whole
// blocks come back as zero.
#include <cstring>

#include "ciphers/ciphers.h"
#include "frame/secure_bytes.h"
#include "transaction/transaction.h"

namespace decryptdll {
namespace {

constexpr int32_t kFixedKeyTdes = 1;
constexpr uint8_t kZeroIv16[16] = {};
constexpr uint8_t kZeroIv8[8] = {};

}  // namespace

uint8_t FixedKeyDecrypt(int32_t key_type, const uint8_t key[16], uint8_t* data,
                        uint32_t length) noexcept {
  // The work area bounds the length; longer data is refused untouched.
  if (length > kFixedKeyMaxLength) return 0;
  SecureBytes<kFixedKeyMaxLength> work;  // zero-filled; wiped on return
  if (key_type == kFixedKeyTdes) {
    const uint32_t whole = length / 8u * 8u;
    std::memcpy(work.data(), data, whole);
    TdesCbcDecryptBlocks(work.data(), key, kZeroIv8, whole / 8u);
  } else {
    AesCipher cipher;
    cipher.SetIv(kZeroIv16);
    cipher.MakeKey(key, 16);
    cipher.Decrypt(data, work.data(), length, kAesCbc);
  }
  std::memcpy(data, work.data(), length);
  return 1;
}

}  // namespace decryptdll
