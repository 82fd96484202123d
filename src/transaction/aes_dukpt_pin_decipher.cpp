// AesDukptPinDecipher: one AES DUKPT PIN key derivation, then as many
// AES-128 CBC decipherments under it as the caller needs.
#include "ciphers/zero_iv.h"
#include "frame/secure_bytes.h"
#include "transaction/transaction.h"

namespace decryptdll {

AesDukptPinDecipher::AesDukptPinDecipher(int32_t method, const uint8_t ksn[12],
                                         const uint8_t bdk[16]) noexcept {
  keyed_ = AesDukptDeriver::DeriveWorkingKeyFrom(method, bdk, kAesKey128, kUsagePinEncryption,
                                                 kAesKey128, ksn, AesKsnCounter(ksn), key_.data());
}

uint8_t AesDukptPinDecipher::Decipher(uint8_t* data, uint32_t length) const noexcept {
  if (!keyed_ || length == 0) return 0;
  AesCbcDecrypt(data, key_.data(), kZeroIv, length);
  return 1;
}

uint8_t AesDukptPinDecipher::DecipherTwice(uint8_t block[16],
                                           const uint8_t mask[16]) const noexcept {
  if (!keyed_) return 0;
  // A one-block CBC decipherment with the zero IV is the block cipher's.
  AesCipher::DecryptTwice(key_.data(), block, mask, block);
  return 1;
}

}  // namespace decryptdll
