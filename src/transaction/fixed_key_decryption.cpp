// FIX_DecryptDLL: data under a fixed 16-byte key, Triple-DES or AES-128 CBC
// with a zero IV, in place. Bytes outside whole blocks come back as zero, as
// they always have: the zero-filled work area the export once decrypted
// into left them so. Only the bytes of the call are read or written.
#include <cstring>

#include "ciphers/ciphers.h"
#include "transaction/transaction.h"

namespace decryptdll {

uint8_t FixedKeyDecrypt(FixedKeyCipher cipher, const uint8_t key[16], uint8_t* data,
                        uint32_t length) noexcept {
  // The length the export has always accepted; longer data is refused
  // untouched.
  if (length > kFixedKeyMaxLength) return 0;
  uint32_t whole = 0;
  if (cipher == FixedKeyCipher::kTdesCbc) {
    whole = length / 8u * 8u;
    TdesCbcDecryptBlocks(data, key, kZeroIv, whole / 8u);
  } else if (length % 16u == 0) {
    // AES decrypts only a whole number of blocks, and nothing otherwise.
    whole = length;
    AesCbcDecrypt(data, key, kZeroIv, length);
  }
  // The rest held ciphertext of no whole block; it comes back as zero.
  if (whole < length) std::memset(data + whole, 0, length - whole);
  return 1;
}

}  // namespace decryptdll
