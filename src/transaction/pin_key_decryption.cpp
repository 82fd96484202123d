// PIN_DecryptDLL, PIN_EncryptDLL and PIN_DecryptDLL_FormatX: a buffer
// (typically an encrypted PIN block) under a DUKPT PIN encryption key, the
// ANSI X9.24-1 PIN variant or the ANSI X9.24-3 PIN encryption usage. PIN
// block formats are the concern of the PIN-block layer above.
#include "ciphers/aes_key128.h"
#include "ciphers/zero_iv.h"
#include "dukpt/aes_dukpt.h"
#include "dukpt/dukpt.h"
#include "frame/secure_bytes.h"
#include "transaction/transaction.h"

namespace decryptdll {

uint8_t PinDecrypt(DukptMode mode, const uint8_t* ksn, const uint8_t bdk[16], uint8_t* data,
                   uint32_t length) noexcept {
  return DukptModeDecrypt(mode, ksn, bdk, kDukptPin, kUsagePinEncryption, data, length);
}

uint8_t PinEncrypt(DataCipher cipher, const uint8_t ksn[10], const uint8_t bdk[16], uint8_t* data,
                   uint32_t length) {
  return DukptModeEncrypt(cipher, ksn, bdk, kDukptPin, data, length);
}

uint8_t PinDecryptFormatX(aes_dukpt::InitialKeyMethod method, DukptMode mode, const uint8_t ksn[12],
                          const uint8_t bdk[16], uint8_t* data, uint32_t length) noexcept {
  // Only the AES DUKPT modes derive a key; any other mode leaves the data.
  if (mode != DukptMode::kAesKeyAesCipher && mode != DukptMode::kAesKeyTdesCipher) return 1;
  if (length == 0) return 0;
  if (mode == DukptMode::kAesKeyAesCipher && length == 16) {
    // One block: deciphered at the end of the derivation, so the PIN key is
    // never stored.
    return DecipherAesDukptBlock(method, kUsagePinEncryption, ksn, bdk, data);
  }
  AesKey128 pin_key;
  if (!aes_dukpt::DeriveAes128Key({method, kAesKey128, kUsagePinEncryption, kAesKey128}, bdk, ksn,
                                  AesKsnCounter(ksn), pin_key)) {
    return 0;
  }
  Key16 key;
  pin_key.CopyKey(key.data());
  if (mode == DukptMode::kAesKeyAesCipher) {
    AesCbcDecrypt(data, key.data(), kZeroIv, length);
  } else {
    TdesCbcDecryptBlocks(data, key.data(), kZeroIv, length / 8u);
  }
  return 1;
}

}  // namespace decryptdll
