#include "DecryptDLL.h"
#include "ciphers/library_ciphers.h"
#include "frame/export_arguments.h"
#include "frame/export_guard.h"

using decryptdll::CheckedExport;
using decryptdll::Present;

extern "C" DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL EncDec_TDESECB(int32_t direction,
                                                                    const uint8_t key[24],
                                                                    const uint8_t* in,
                                                                    int32_t in_len, uint8_t* out,
                                                                    int32_t out_len) {
  return CheckedExport<int32_t>(0, Present(key, in, out), [&] {
    return decryptdll::TdesEcbThreeKey(direction, key, in, in_len, out, out_len);
  });
}

extern "C" DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL AES_Decrypt(const uint8_t* in, uint8_t* out,
                                                                 const uint8_t key[16],
                                                                 int32_t length) {
  return CheckedExport<int32_t>(0, Present(in, out, key), [&] {
    return decryptdll::AesCbcDecryptZeroIv(in, out, key, length);
  });
}
