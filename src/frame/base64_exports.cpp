#include "DecryptDLL.h"
#include "frame/base64.h"
#include "frame/export_guard.h"

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL EncodeTo64FromBits(char* out,
                                                                        const uint8_t* in,
                                                                        int32_t in_length) {
  if (out == nullptr) return 1;
  for (int i = 0; i < 4; ++i) out[i] = '\0';
  decryptdll::Base64Encode(out, in, in == nullptr ? 0 : in_length);
  return 1;
}

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL DecodeFrom64ToBits(uint8_t* out,
                                                                        const char* in,
                                                                        int32_t max_out) {
  if (out == nullptr || in == nullptr) return 0xFF;
  return static_cast<uint8_t>(decryptdll::Base64Decode(out, in, max_out) & 0xFF);
}
