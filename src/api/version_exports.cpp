// decryptdll_version.
#include "api/api.h"
#include "decryptdll/version.h"

extern "C" DECRYPTDLL_EXPORT const char* DECRYPTDLL_CALL decryptdll_version(void) {
  return DECRYPTDLL_VERSION_STRING;
}
