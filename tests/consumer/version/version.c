/* The versions a host sees: the CMake package's (PACKAGE_VERSION_STRING),
 * the header's (decryptdll/version.h) and the loaded library's
 * (decryptdll_version()). It prints the version and fails unless all three
 * agree and the macros spell the string. */
#include <decryptdll/decryptdll.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  char spelled[32];
  const char *library = decryptdll_version();
  snprintf(spelled, sizeof spelled, "%d.%d.%d", DECRYPTDLL_VERSION_MAJOR, DECRYPTDLL_VERSION_MINOR,
           DECRYPTDLL_VERSION_PATCH);
  if (strcmp(spelled, DECRYPTDLL_VERSION_STRING) != 0) {
    fprintf(stderr, "version.h: the macros spell %s, the string is %s\n", spelled,
            DECRYPTDLL_VERSION_STRING);
    return 1;
  }
#ifdef PACKAGE_VERSION_STRING
  if (strcmp(PACKAGE_VERSION_STRING, DECRYPTDLL_VERSION_STRING) != 0) {
    fprintf(stderr, "the package is %s, the header %s\n", PACKAGE_VERSION_STRING,
            DECRYPTDLL_VERSION_STRING);
    return 1;
  }
#endif
  if (library == NULL || strcmp(library, DECRYPTDLL_VERSION_STRING) != 0) {
    fprintf(stderr, "the library is %s, the header %s\n", library ? library : "(null)",
            DECRYPTDLL_VERSION_STRING);
    return 1;
  }
  printf("DecryptDLL %s\n", library);
  return 0;
}
