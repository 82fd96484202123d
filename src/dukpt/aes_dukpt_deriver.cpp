// AesDukptDeriver: the bytes of AES-128 AES DUKPT working keys from a BDK,
// with the initial key made either the library's AES DUKPT way or as the
// Triple-DES DUKPT IPEK, on the one AES-128 request of aes_dukpt.h.
#include "ciphers/aes_key128.h"
#include "dukpt/aes_dukpt.h"
#include "dukpt/dukpt.h"

namespace decryptdll {

bool AesDukptDeriver::DeriveWorkingKey(const uint8_t bdk[16], AesKeyType bdk_type,
                                       AesKeyUsage usage, AesKeyType working_type,
                                       const uint8_t ksn[12], uint32_t counter,
                                       uint8_t out[16]) noexcept {
  return DeriveWorkingKeyFrom(aes_dukpt::InitialKeyMethod::kAesDukptOfBdk, bdk, bdk_type, usage,
                              working_type, ksn, counter, out);
}

bool AesDukptDeriver::DeriveWorkingKeyFrom(aes_dukpt::InitialKeyMethod method,
                                           const uint8_t bdk[16], AesKeyType bdk_type,
                                           AesKeyUsage usage, AesKeyType working_type,
                                           const uint8_t ksn[12], uint32_t counter,
                                           uint8_t out[16]) noexcept {
  AesKey128 key;
  if (!aes_dukpt::DeriveAes128Key({method, bdk_type, usage, working_type}, bdk, ksn, counter,
                                  key)) {
    return false;
  }
  key.CopyKey(out);
  return true;
}

}  // namespace decryptdll
