// decryptdll_status_text.
#include "api/api.h"

extern "C" DECRYPTDLL_EXPORT const char* DECRYPTDLL_CALL decryptdll_status_text(int status) {
  switch (status) {
    case DECRYPTDLL_OK:
      return "ok";
    case DECRYPTDLL_ERROR_BAD_ARGUMENT:
      return "bad argument";
    case DECRYPTDLL_ERROR_BAD_LENGTH:
      return "bad length";
    case DECRYPTDLL_ERROR_BUFFER_TOO_SMALL:
      return "buffer too small";
    case DECRYPTDLL_ERROR_BAD_FORMAT:
      return "bad format";
    case DECRYPTDLL_ERROR_VERIFICATION_FAILED:
      return "verification failed";
    case DECRYPTDLL_ERROR_UNSUPPORTED:
      return "unsupported combination";
    case DECRYPTDLL_ERROR_KEY_USAGE:
      return "key usage does not fit";
    case DECRYPTDLL_ERROR_KSN:
      return "KSN not usable";
    case DECRYPTDLL_ERROR_RANDOM:
      return "random generator failed";
    case DECRYPTDLL_ERROR_INTERNAL:
      return "internal error";
    default:
      return "unknown status";
  }
}
