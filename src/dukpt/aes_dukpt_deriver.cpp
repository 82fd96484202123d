// AesDukptDeriver: AES-128 AES DUKPT working keys from a BDK, with the
// initial key made either the library's AES DUKPT way or as the Triple-DES
// DUKPT IPEK.
#include <cstring>

#include "dukpt/aes_dukpt.h"
#include "dukpt/dukpt.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

namespace {
// Initial-key method of DeriveWorkingKeyFrom that takes the Triple-DES IPEK.
constexpr int32_t kTdesIpekMethod = 1;
}  // namespace

bool AesDukptDeriver::DeriveWorkingKey(const uint8_t bdk[16], AesKeyType bdk_type,
                                       AesKeyUsage usage, AesKeyType working_type,
                                       const uint8_t ksn[12], uint32_t counter,
                                       uint8_t out[16]) noexcept {
  return DeriveWorkingKeyFrom(0, bdk, bdk_type, usage, working_type, ksn, counter, out);
}

bool AesDukptDeriver::DeriveWorkingKeyFrom(int32_t method, const uint8_t bdk[16],
                                           AesKeyType bdk_type, AesKeyUsage usage,
                                           AesKeyType working_type, const uint8_t ksn[12],
                                           uint32_t counter, uint8_t out[16]) noexcept {
  // Every key of the chain is held in 16 bytes: only AES-128 fits.
  if (bdk_type != kAesKey128 || working_type != kAesKey128) return false;

  if (method != kTdesIpekMethod) {
    return aes_dukpt::WorkingKeyFromBdk(bdk, bdk_type, usage, working_type, ksn, counter, out);
  }
  Key16 initial_key;
  if (!DeriveIpek(ksn, bdk, initial_key.data(), 3)) return false;
  return aes_dukpt::WorkingKeyFromInitialKey(initial_key.data(), bdk_type, usage, working_type, ksn,
                                             counter, out);
}

bool AesDukptDeriver::DecryptUnderWorkingKeyFrom(int32_t method, const uint8_t bdk[16],
                                                 AesKeyType bdk_type, AesKeyUsage usage,
                                                 AesKeyType working_type, const uint8_t ksn[12],
                                                 uint32_t counter, const uint8_t in[16],
                                                 const uint8_t* mask, uint8_t out[16]) noexcept {
  if (bdk_type != kAesKey128 || working_type != kAesKey128) return false;

  if (method != kTdesIpekMethod) {
    return aes_dukpt::DecryptUnderWorkingKeyFromBdk(bdk, bdk_type, usage, working_type, ksn,
                                                    counter, in, mask, out);
  }
  Key16 initial_key;
  if (!DeriveIpek(ksn, bdk, initial_key.data(), 3)) return false;
  return aes_dukpt::DecryptUnderWorkingKeyFromInitialKey(initial_key.data(), bdk_type, usage,
                                                         working_type, ksn, counter, in, mask, out);
}

}  // namespace decryptdll
