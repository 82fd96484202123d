#include "DecryptDLL.h"
#include "frame/base64.h"
#include "frame/export_arguments.h"
#include "frame/export_guard.h"

using decryptdll::CheckedExport;
using decryptdll::Present;
using decryptdll::PresentWhen;

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL EncodeTo64FromBits(char* out,
                                                                        const uint8_t* in,
                                                                        int32_t in_length) {
  // Nowhere to write is a refusal; no input bytes are needed for a count of
  // 0 or less.
  return CheckedExport<uint8_t>(0, Present(out) && PresentWhen(in_length > 0, in), [&] {
    for (int i = 0; i < 4; ++i) out[i] = '\0';
    decryptdll::Base64Encode(out, in, in_length);
    return 1;
  });
}

extern "C" DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL DecodeFrom64ToBits(uint8_t* out,
                                                                        const char* in,
                                                                        int32_t max_out) {
  return CheckedExport<uint8_t>(0xFF, Present(out, in), [&] {
    return static_cast<uint8_t>(decryptdll::Base64Decode(out, in, max_out) & 0xFF);
  });
}
