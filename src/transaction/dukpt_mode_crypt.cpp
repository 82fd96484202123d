// The key-and-cipher selection shared by the data and PIN-key exports: a
// Triple-DES DUKPT key (ANSI X9.24-1) or an AES DUKPT key (ANSI X9.24-3),
// driving Triple-DES or AES-128 CBC with a zero IV in place.
#include "ciphers/zero_iv.h"
#include "dukpt/dukpt.h"
#include "frame/secure_bytes.h"
#include "transaction/transaction.h"

namespace decryptdll {
namespace {

// The Triple-DES DUKPT working key; counter 0 names no future-key register
// and is refused.
bool TdesDukptKey(const uint8_t bdk[16], const uint8_t ksn[10], DukptVariant variant,
                  Key16& key) noexcept {
  if (KsnCounter(ksn) == 0) return false;
  return DeriveDukptKey(bdk, ksn, variant, key.data(), nullptr);
}

}  // namespace

uint8_t DukptModeDecrypt(DukptMode mode, const uint8_t* ksn, const uint8_t bdk[16],
                         DukptVariant variant, AesKeyUsage usage, uint8_t* data,
                         uint32_t length) noexcept {
  if (mode == DukptMode::kUnknown) return 0;
  if (length == 0) return 0;
  if (mode == DukptMode::kAesKeyAesCipher && length == 16) {
    // One block (a PIN block): deciphered at the end of the derivation.
    return DecipherAesDukptBlock(aes_dukpt::InitialKeyMethod::kAesDukptOfBdk, usage, ksn, bdk,
                                 data);
  }
  Key16 key;
  if (mode == DukptMode::kTdesKeyTdesCipher || mode == DukptMode::kTdesKeyAesCipher) {
    if (!TdesDukptKey(bdk, ksn, variant, key)) return 0;
  } else if (!AesDukptDeriver::DeriveWorkingKey(bdk, kAesKey128, usage, kAesKey128, ksn,
                                                AesKsnCounter(ksn), key.data())) {
    return 0;
  }
  if (mode == DukptMode::kTdesKeyTdesCipher || mode == DukptMode::kAesKeyTdesCipher) {
    TdesCbcDecryptBlocks(data, key.data(), kZeroIv, length / 8u);
  } else {
    AesCbcDecrypt(data, key.data(), kZeroIv, length);
  }
  return 1;
}

uint8_t DukptModeEncrypt(DataCipher cipher, const uint8_t ksn[10], const uint8_t bdk[16],
                         DukptVariant variant, uint8_t* data, uint32_t length) {
  if (length == 0) return 0;
  Key16 key;
  if (!TdesDukptKey(bdk, ksn, variant, key)) return 0;
  if (cipher == DataCipher::kTdesCbc) {
    TdesCbcEncryptBlocks(data, key.data(), kZeroIv, length / 8u);
  } else {
    // The caller's buffer receives the length rounded up to 16 plus 16 bytes.
    AesCbcEncryptPadded(data, key.data(), kZeroIv, length);
  }
  return 1;
}

}  // namespace decryptdll
