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
    case DECRYPTDLL_ERROR_KEYBLOCK_LENGTH:
      return "key block: bad length";
    case DECRYPTDLL_ERROR_KEYBLOCK_VERSION:
      return "key block: bad version";
    case DECRYPTDLL_ERROR_KEYBLOCK_KEY_USAGE:
      return "key block: bad key usage";
    case DECRYPTDLL_ERROR_KEYBLOCK_ALGORITHM:
      return "key block: bad algorithm";
    case DECRYPTDLL_ERROR_KEYBLOCK_MODE_OF_USE:
      return "key block: bad mode of use";
    case DECRYPTDLL_ERROR_KEYBLOCK_KEY_VERSION:
      return "key block: bad key version number";
    case DECRYPTDLL_ERROR_KEYBLOCK_EXPORTABILITY:
      return "key block: bad or forbidding exportability";
    case DECRYPTDLL_ERROR_KEYBLOCK_RESERVED:
      return "key block: bad reserved field";
    case DECRYPTDLL_ERROR_KEYBLOCK_OPTIONAL_BLOCKS:
      return "key block: bad optional blocks";
    case DECRYPTDLL_ERROR_KEYBLOCK_OPTIONAL_BLOCK_VALUE:
      return "key block: bad optional block content";
    case DECRYPTDLL_ERROR_KEYBLOCK_KEY_DATA:
      return "key block: bad encrypted key field";
    case DECRYPTDLL_ERROR_KEYBLOCK_MAC:
      return "key block: MAC does not verify";
    case DECRYPTDLL_ERROR_KEYBLOCK_KEY_LENGTH:
      return "key block: bad key length";
    case DECRYPTDLL_ERROR_KEYBLOCK_KBPK:
      return "key block: KBPK does not fit the version";
    case DECRYPTDLL_ERROR_KEYBLOCK_KEY_CHECK_VALUE:
      return "key block: key check value does not match";
    case DECRYPTDLL_ERROR_KEYBLOCK_KBPK_CHECK_VALUE:
      return "key block: KBPK check value does not match";
    case DECRYPTDLL_ERROR_INTERNAL:
      return "internal error";
    default:
      return "unknown status";
  }
}
