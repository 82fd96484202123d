// One AES block under an AES DUKPT working key, the key made at the end of
// its derivation chain: what the one-block decryptions of PIN_DecryptDLL,
// PIN_DecryptDLL_FormatX and Data_DecryptDLL run.
#include "ciphers/aes_key128.h"
#include "dukpt/aes_dukpt.h"
#include "dukpt/dukpt.h"
#include "transaction/transaction.h"

namespace decryptdll {

uint8_t DecipherAesDukptBlock(aes_dukpt::InitialKeyMethod method, AesKeyUsage usage,
                              const uint8_t ksn[12], const uint8_t bdk[16],
                              uint8_t block[16]) noexcept {
  AesKey128 key;
  if (!aes_dukpt::DeriveAes128Key({method, kAesKey128, usage, kAesKey128}, bdk, ksn,
                                  AesKsnCounter(ksn), key)) {
    return 0;
  }
  key.DecryptBlock(block, block);
  return 1;
}

}  // namespace decryptdll
