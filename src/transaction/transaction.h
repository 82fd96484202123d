// Transaction decryption: the DUKPT PIN-key operations that the PIN-block
// layer runs as its inner step. Each is the body of the export of the same
// family and follows its result codes.
#pragma once

#include <cstdint>

#include "ciphers/aes_cipher.h"
#include "dukpt/aes_dukpt.h"
#include "dukpt/dukpt.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

// The modes of the DUKPT decryption exports (1-4 at the C boundary): which
// key, which cipher. The exports decode every other value into kUnknown.
enum class DukptMode {
  kTdesKeyTdesCipher,  // 1: Triple-DES DUKPT key, Triple-DES CBC
  kTdesKeyAesCipher,   // 2: Triple-DES DUKPT key, AES-128 CBC
  kAesKeyAesCipher,    // 3: AES DUKPT key, AES-128 CBC
  kAesKeyTdesCipher,   // 4: AES DUKPT key, Triple-DES CBC
  kUnknown,
};

// Body of PIN_DecryptDLL: the PIN keys of |mode|, zero IV, in place. Returns
// 1 done, 0 refused (zero length, zero Triple-DES counter, unknown mode).
uint8_t PinDecrypt(DukptMode mode, const uint8_t* ksn, const uint8_t bdk[16], uint8_t* data,
                   uint32_t length) noexcept;

// Body of PIN_DecryptDLL_FormatX: the AES DUKPT modes with the initial key of
// |method|; any other mode leaves the data and answers 1.
uint8_t PinDecryptFormatX(aes_dukpt::InitialKeyMethod method, DukptMode mode, const uint8_t ksn[12],
                          const uint8_t bdk[16], uint8_t* data, uint32_t length) noexcept;

// DecipherAesDukptBlock deciphers the 16-byte |block| in place (one AES-128
// decryption, a one-block CBC decryption with the zero IV) under the AES
// DUKPT working key of |usage| for |ksn|, with the initial key of |method|
// (as PinDecryptFormatX). The key is made at the end of the derivation chain
// in a handle wiped when done. 1 done; 0 with nothing written for a key that
// could not be derived.
uint8_t DecipherAesDukptBlock(aes_dukpt::InitialKeyMethod method, AesKeyUsage usage,
                              const uint8_t ksn[12], const uint8_t bdk[16],
                              uint8_t block[16]) noexcept;

// ---------------------------------------------------------------------------
// Bodies of the other transaction exports. Those that may run the padded AES
// encryption can throw std::runtime_error on allocation failure; the exports
// turn that into their failure result.
// ---------------------------------------------------------------------------

// The cipher of DecryptDLL and EncryptDLL, and of PIN_EncryptDLL and
// Data_EncryptDLL (there AES-128 CBC is padded); the exports decode their
// cipher type or mode into it.
enum class DataCipher { kTdesCbc, kAesCbc };

// Results of DecryptDLL and EncryptDLL.
inline constexpr uint8_t kTextBdkZeroCounter = 0;
inline constexpr uint8_t kTextBdkDone = 1;
inline constexpr uint8_t kTextBdkBadCipherType = 2;

// Body of DecryptDLL: decodes up to 32 digits of |bdk_text| into the working
// BDK, then decrypts |length| rounded up to the block size in place under the
// forward-run data key of |ksn|. Takes the module lock for the whole call (it
// throws only if the lock cannot be taken). The export answers
// kTextBdkBadCipherType for a cipher type it does not know without calling
// it.
uint8_t TextBdkDecrypt(DataCipher cipher, const char* bdk_text, const uint8_t ksn[10],
                       int32_t length, uint8_t* data, const uint8_t* iv);

// Body of EncryptDLL; with AES the buffer receives the padded length plus a
// 16-byte trailer block. Takes the module lock for the whole call.
uint8_t TextBdkEncrypt(DataCipher cipher, const char* bdk_text, const uint8_t ksn[10],
                       int32_t length, uint8_t* data, const uint8_t* iv);

// Body of Data_DecryptDLL: modes as PinDecrypt, with the data keys (Triple-DES
// DUKPT data variant, AES DUKPT data usage both ways).
uint8_t DataDecrypt(DukptMode mode, const uint8_t* ksn, const uint8_t bdk[16], uint8_t* data,
                    uint32_t length) noexcept;

// Body of Data_EncryptDLL: Triple-DES DUKPT data key; Triple-DES CBC or
// padded AES-128 CBC (the export's mode 1, any other mode).
uint8_t DataEncrypt(DataCipher cipher, const uint8_t ksn[10], const uint8_t bdk[16], uint8_t* data,
                    uint32_t length);

// Body of PIN_EncryptDLL: Triple-DES DUKPT PIN key; Triple-DES CBC or padded
// AES-128 CBC (the export's mode 1, any other mode).
uint8_t PinEncrypt(DataCipher cipher, const uint8_t ksn[10], const uint8_t bdk[16], uint8_t* data,
                   uint32_t length);

// Body of CatchCurrentKey: the Triple-DES DUKPT data key of |ksn|. Returns 1,
// or 0 with |key_out| untouched for counter 0.
uint8_t CurrentDataKey(const uint8_t ksn[10], const uint8_t bdk[16], uint8_t key_out[16]) noexcept;

// The largest length FixedKeyDecrypt accepts (the export has always refused
// longer data).
inline constexpr uint32_t kFixedKeyMaxLength = 1024;

// The cipher of FIX_DecryptDLL; the export decodes its key type into it.
enum class FixedKeyCipher { kTdesCbc, kAesCbc };

// Body of FIX_DecryptDLL: Triple-DES or AES-128 CBC, zero IV; bytes of a
// partial last block come back as zero. Returns 1, or 0 with the data
// untouched above kFixedKeyMaxLength.
uint8_t FixedKeyDecrypt(FixedKeyCipher cipher, const uint8_t key[16], uint8_t* data,
                        uint32_t length) noexcept;

// Operator messages of MkskDecrypt.
inline constexpr const char* kKeyLengthError = "Key Length Error !";
inline constexpr const char* kAccountLengthError = "Account Length Error !";

// Body of MKSKDecryptTDES: deciphers one ISO 9564 PIN block under a
// master/session key text and removes the account-number field.
uint8_t MkskDecrypt(const char* key_text, char* account_text, uint8_t pin_block[8], uint8_t out[8]);

// ---------------------------------------------------------------------------
// DUKPT steps shared by the data and PIN-key bodies.
// ---------------------------------------------------------------------------

// Decrypts in place with a zero IV under the key of |mode|: the Triple-DES
// DUKPT key of the 10-byte |ksn| with |variant|, or the AES DUKPT key of the
// 12-byte |ksn| with |usage|; Triple-DES CBC (whole blocks only) or AES-128
// CBC. Returns 1, or 0 with nothing written for kUnknown, a zero length or a
// zero Triple-DES counter.
uint8_t DukptModeDecrypt(DukptMode mode, const uint8_t* ksn, const uint8_t bdk[16],
                         DukptVariant variant, AesKeyUsage usage, uint8_t* data,
                         uint32_t length) noexcept;

// Encrypts in place with a zero IV under the Triple-DES DUKPT key of |ksn|
// with |variant|: Triple-DES CBC or padded AES-128 CBC. Returns 1, or 0 with
// nothing written for a zero length or counter.
uint8_t DukptModeEncrypt(DataCipher cipher, const uint8_t ksn[10], const uint8_t bdk[16],
                         DukptVariant variant, uint8_t* data, uint32_t length);

// ---------------------------------------------------------------------------
// Cipher steps shared by the bodies above.
// ---------------------------------------------------------------------------

// Two-key Triple-DES CBC over |blocks| 8-byte blocks in place, any count
// (TdesCipher takes at most 65,535 blocks per call; the chain is carried
// across calls). A count of 0 reads and writes nothing: |data| and |iv|
// may then be null.
void TdesCbcEncryptBlocks(uint8_t* data, const uint8_t key[16], const uint8_t iv[8],
                          uint32_t blocks) noexcept;
void TdesCbcDecryptBlocks(uint8_t* data, const uint8_t key[16], const uint8_t iv[8],
                          uint32_t blocks) noexcept;

// AES-128 CBC decryption in place over |length| bytes (nothing unless a
// non-zero multiple of 16).
void AesCbcDecrypt(uint8_t* data, const uint8_t key[16], const uint8_t iv[16],
                   uint32_t length) noexcept;

// Padded AES-128 CBC encryption in place: the buffer receives
// AesCipher::PaddedLength(length) bytes. Throws std::runtime_error when the
// work buffer cannot be allocated (|data| untouched).
void AesCbcEncryptPadded(uint8_t* data, const uint8_t key[16], const uint8_t iv[16],
                         uint32_t length);

}  // namespace decryptdll
