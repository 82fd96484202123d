// DecryptDLL and EncryptDLL: the BDK arrives as hexadecimal text and becomes
// the module's working BDK; the data key is the one an originator run forward
// from counter 1 ends on (ANSI X9.24-1 data variant plus the library's
// one-way step), found directly rather than by stepping through every
// counter. Both hold the module lock for the whole call and derive from a
// copy of the BDK they decoded.
#include "dukpt/dukpt.h"
#include "frame/module_lock.h"
#include "frame/secure_bytes.h"
#include "transaction/transaction.h"
#include "transaction/working_bdk.h"

namespace decryptdll {
namespace {

// |length| rounded up to the cipher's block; a negative length is no data.
uint32_t PaddedLength(DataCipher cipher, int32_t length) noexcept {
  if (length <= 0) return 0;
  const uint32_t block = cipher == DataCipher::kTdesCbc ? 8u : 16u;
  return (static_cast<uint32_t>(length) + block - 1u) / block * block;
}

// Steps shared by both directions: the working BDK and the data key. Answers
// the export's result; |key| is set only on kTextBdkDone.
uint8_t PrepareDataKey(const ModuleLock& lock, const char* bdk_text, const uint8_t ksn[10],
                       Key16& key) noexcept {
  const Key16 bdk = DecodeWorkingBdkText(lock, bdk_text);
  if (KsnCounter(ksn) == 0) return kTextBdkZeroCounter;
  if (!ForwardRunDataKey(bdk.data(), ksn, key.data())) return kTextBdkZeroCounter;
  return kTextBdkDone;
}

}  // namespace

uint8_t TextBdkDecrypt(DataCipher cipher, const char* bdk_text, const uint8_t ksn[10],
                       int32_t length, uint8_t* data, const uint8_t* iv) {
  const ModuleLock lock;
  Key16 key;
  const uint8_t result = PrepareDataKey(lock, bdk_text, ksn, key);
  if (result != kTextBdkDone) return result;
  const uint32_t padded = PaddedLength(cipher, length);
  if (cipher == DataCipher::kTdesCbc) {
    TdesCbcDecryptBlocks(data, key.data(), iv, padded / 8u);
  } else {
    AesCbcDecrypt(data, key.data(), iv, padded);
  }
  return kTextBdkDone;
}

uint8_t TextBdkEncrypt(DataCipher cipher, const char* bdk_text, const uint8_t ksn[10],
                       int32_t length, uint8_t* data, const uint8_t* iv) {
  const ModuleLock lock;
  Key16 key;
  const uint8_t result = PrepareDataKey(lock, bdk_text, ksn, key);
  if (result != kTextBdkDone) return result;
  const uint32_t padded = PaddedLength(cipher, length);
  if (cipher == DataCipher::kTdesCbc) {
    TdesCbcEncryptBlocks(data, key.data(), iv, padded / 8u);
  } else {
    // The caller's buffer holds the padded length plus the trailer block.
    AesCbcEncryptPadded(data, key.data(), iv, padded);
  }
  return kTextBdkDone;
}

}  // namespace decryptdll
