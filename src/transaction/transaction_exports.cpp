// The transaction exports: DUKPT data and PIN-key decryption and encryption,
// fixed-key and master/session-key decryption. Each forwards to its body.
#include "DecryptDLL.h"
#include "frame/export_arguments.h"
#include "frame/export_guard.h"
#include "transaction/transaction.h"

using decryptdll::CheckedExport;
using decryptdll::DataCipher;
using decryptdll::DukptMode;
using decryptdll::FixedKeyCipher;
using decryptdll::Present;
using decryptdll::PresentWhen;
using decryptdll::aes_dukpt::InitialKeyMethod;

namespace {

// DecryptDLL's and EncryptDLL's cipher types: 1 Triple-DES, 2 AES; any other
// is refused.
constexpr int32_t kTextBdkTdes = 1;
constexpr int32_t kTextBdkAes = 2;

bool DataCipherOf(int32_t cipher_type, DataCipher &cipher) noexcept {
  if (cipher_type != kTextBdkTdes && cipher_type != kTextBdkAes) return false;
  cipher = cipher_type == kTextBdkTdes ? DataCipher::kTdesCbc : DataCipher::kAesCbc;
  return true;
}

// FIX_DecryptDLL's key type: 1 Triple-DES, every other value AES.
constexpr int32_t kFixedKeyTdes = 1;

constexpr FixedKeyCipher FixedKeyCipherOf(int32_t key_type) noexcept {
  return key_type == kFixedKeyTdes ? FixedKeyCipher::kTdesCbc : FixedKeyCipher::kAesCbc;
}

// The modes of Data_DecryptDLL, PIN_DecryptDLL and PIN_DecryptDLL_FormatX:
// 1 to 4, every other value unknown (refused, or left alone by FormatX).
constexpr DukptMode DukptModeOf(int32_t mode) noexcept {
  switch (mode) {
    case 1:
      return DukptMode::kTdesKeyTdesCipher;
    case 2:
      return DukptMode::kTdesKeyAesCipher;
    case 3:
      return DukptMode::kAesKeyAesCipher;
    case 4:
      return DukptMode::kAesKeyTdesCipher;
    default:
      return DukptMode::kUnknown;
  }
}

// The modes of Data_EncryptDLL and PIN_EncryptDLL: 1 Triple-DES CBC, every
// other value padded AES-128 CBC.
constexpr DataCipher EncryptCipherOf(int32_t mode) noexcept {
  return mode == 1 ? DataCipher::kTdesCbc : DataCipher::kAesCbc;
}

// PIN_DecryptDLL_FormatX's initial-key method: 1 the Triple-DES DUKPT IPEK
// of the BDK, every other value the AES DUKPT initial key.
constexpr InitialKeyMethod InitialKeyMethodOf(int32_t method) noexcept {
  return method == 1 ? InitialKeyMethod::kTdesIpekOfBdk : InitialKeyMethod::kAesDukptOfBdk;
}

}  // namespace

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL DecryptDLL(int32_t cipher_type,
                                                                const char *bdk_text,
                                                                const uint8_t ksn[10],
                                                                int32_t length, uint8_t *data,
                                                                const uint8_t *iv) {
  return CheckedExport<uint8_t>(
      0, Present(bdk_text, ksn) && PresentWhen(length > 0, data) && PresentWhen(length > 0, iv),
      [&] {
        // Another selector is refused before anything is read or written.
        DataCipher cipher{};
        if (!DataCipherOf(cipher_type, cipher)) return decryptdll::kTextBdkBadCipherType;
        return decryptdll::TextBdkDecrypt(cipher, bdk_text, ksn, length, data, iv);
      });
}

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL EncryptDLL(int32_t cipher_type,
                                                                const char *bdk_text,
                                                                const uint8_t ksn[10],
                                                                int32_t length, uint8_t *data,
                                                                const uint8_t *iv) {
  return CheckedExport<uint8_t>(
      0, Present(bdk_text, ksn) && PresentWhen(length > 0, data) && PresentWhen(length > 0, iv),
      [&] {
        // Another selector is refused before anything is read or written.
        DataCipher cipher{};
        if (!DataCipherOf(cipher_type, cipher)) return decryptdll::kTextBdkBadCipherType;
        return decryptdll::TextBdkEncrypt(cipher, bdk_text, ksn, length, data, iv);
      });
}

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL Data_DecryptDLL(
    int32_t mode, const uint8_t *ksn, const uint8_t bdk[16], uint8_t *data, uint32_t length) {
  return CheckedExport<uint8_t>(0, Present(ksn, bdk, data), [&] {
    return decryptdll::DataDecrypt(DukptModeOf(mode), ksn, bdk, data, length);
  });
}

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL Data_EncryptDLL(
    int32_t mode, const uint8_t ksn[10], const uint8_t bdk[16], uint8_t *data, uint32_t length) {
  return CheckedExport<uint8_t>(0, Present(ksn, bdk, data), [&] {
    return decryptdll::DataEncrypt(EncryptCipherOf(mode), ksn, bdk, data, length);
  });
}

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL CatchCurrentKey(uint32_t /*unused*/,
                                                                     const uint8_t ksn[10],
                                                                     const uint8_t bdk[16],
                                                                     uint8_t key_out[16]) {
  return CheckedExport<uint8_t>(0, Present(ksn, bdk, key_out),
                                [&] { return decryptdll::CurrentDataKey(ksn, bdk, key_out); });
}

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL PIN_DecryptDLL(
    int32_t mode, const uint8_t *ksn, const uint8_t bdk[16], uint8_t *data, uint32_t length) {
  return CheckedExport<uint8_t>(0, Present(ksn, bdk, data), [&] {
    return decryptdll::PinDecrypt(DukptModeOf(mode), ksn, bdk, data, length);
  });
}

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL PIN_EncryptDLL(
    int32_t mode, const uint8_t ksn[10], const uint8_t bdk[16], uint8_t *data, uint32_t length) {
  return CheckedExport<uint8_t>(0, Present(ksn, bdk, data), [&] {
    return decryptdll::PinEncrypt(EncryptCipherOf(mode), ksn, bdk, data, length);
  });
}

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL
PIN_DecryptDLL_FormatX(int32_t method, int32_t mode, const uint8_t ksn[12], const uint8_t bdk[16],
                       uint8_t *data, uint32_t length) {
  return CheckedExport<uint8_t>(0, Present(ksn, bdk, data), [&] {
    return decryptdll::PinDecryptFormatX(InitialKeyMethodOf(method), DukptModeOf(mode), ksn, bdk,
                                         data, length);
  });
}

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL FIX_DecryptDLL(int32_t key_type,
                                                                    const uint8_t key[16],
                                                                    uint8_t *data,
                                                                    uint32_t length) {
  return CheckedExport<uint8_t>(0, Present(key, data), [&] {
    return decryptdll::FixedKeyDecrypt(FixedKeyCipherOf(key_type), key, data, length);
  });
}

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL MKSKDecryptTDES(const char *key_text,
                                                                     char *account_text,
                                                                     uint32_t /*unused*/,
                                                                     uint8_t pin_block[8],
                                                                     uint8_t out[8]) {
  return CheckedExport<uint8_t>(0, Present(key_text, account_text, pin_block, out), [&] {
    return decryptdll::MkskDecrypt(key_text, account_text, pin_block, out);
  });
}
