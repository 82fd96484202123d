// AesDukptPinDecipher: one AES DUKPT PIN key derivation, then as many
// AES-128 CBC decipherments under it as the caller needs.
#include "ciphers/zero_iv.h"
#include "frame/secure_bytes.h"
#include "transaction/transaction.h"

namespace decryptdll {

AesDukptPinDecipher::AesDukptPinDecipher(int32_t method, const uint8_t ksn[12],
                                         const uint8_t bdk[16]) noexcept {
  Key16 key;
  if (!AesDukptDeriver::DeriveWorkingKeyFrom(method, bdk, kAesKey128, kUsagePinEncryption,
                                             kAesKey128, ksn, AesKsnCounter(ksn), key.data())) {
    return;
  }
  cipher_.SetIv(kZeroIv);
  cipher_.MakeKey(key.data(), 16);
  keyed_ = true;
}

uint8_t AesDukptPinDecipher::Decipher(uint8_t* data, uint32_t length) const noexcept {
  if (!keyed_ || length == 0) return 0;
  cipher_.Decrypt(data, data, length, kAesCbc);
  return 1;
}

}  // namespace decryptdll
