/*
 * A host built the way MSVC builds one: compiled for the *-pc-windows-msvc
 * target (MSVC's name decoration and calling conventions), linked by
 * lld-link with DecryptDLL.lib and no MinGW runtime at all, so the import
 * library is shown to serve MSVC's linker as well as MinGW's. It calls
 * exports of both headers through their import entries and returns 0 from
 * its entry point (the process's exit code) when every result is right, or
 * a bit per wrong one.
 */
#include <DecryptDLL.h>
#include <decryptdll/decryptdll.h>

int HostMain(void) {
  /* RFC 4648 10: BASE64("foobar") = "Zm9vYmFy". */
  static const char kExpected[] = "Zm9vYmFy";
  char text[16] = {0};
  int failures = 0;
  if (EncodeTo64FromBits(text, (const uint8_t *)"foobar", 6) != 1) failures |= 1;
  for (int i = 0; i < (int)sizeof(kExpected); ++i) {
    if (text[i] != kExpected[i]) failures |= 2;
  }
  /* The 0-argument cdecl export and a 1-argument one of the new interface. */
  if (OPENSSL_Applink() == 0) failures |= 4;
  if (decryptdll_key_destroy(0) != DECRYPTDLL_OK) failures |= 8;
  const char *status = decryptdll_status_text(DECRYPTDLL_OK);
  if (status == 0 || status[0] == '\0') failures |= 16;
  return failures;
}
