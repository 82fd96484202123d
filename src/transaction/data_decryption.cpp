// Data_DecryptDLL, Data_EncryptDLL and CatchCurrentKey: transaction data
// under DUKPT data keys derived from a raw BDK (Triple-DES DUKPT data variant
// with the one-way step, or the AES DUKPT data key for both directions).
#include <cstring>

#include "dukpt/dukpt.h"
#include "frame/secure_bytes.h"
#include "transaction/transaction.h"

namespace decryptdll {

uint8_t DataDecrypt(DukptMode mode, const uint8_t* ksn, const uint8_t bdk[16], uint8_t* data,
                    uint32_t length) noexcept {
  return DukptModeDecrypt(mode, ksn, bdk, kDukptData, kUsageDataBoth, data, length);
}

uint8_t DataEncrypt(DataCipher cipher, const uint8_t ksn[10], const uint8_t bdk[16], uint8_t* data,
                    uint32_t length) {
  return DukptModeEncrypt(cipher, ksn, bdk, kDukptData, data, length);
}

uint8_t CurrentDataKey(const uint8_t ksn[10], const uint8_t bdk[16], uint8_t key_out[16]) noexcept {
  // Counter 0 has no key; the output stays as the caller left it.
  if (KsnCounter(ksn) == 0) return 0;
  Key16 key;
  if (!DeriveDukptKey(bdk, ksn, kDukptData, key.data(), nullptr)) return 0;
  std::memcpy(key_out, key.data(), key.size());
  return 1;
}

}  // namespace decryptdll
