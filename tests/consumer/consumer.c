/* An out-of-tree host program built against the installed DecryptDLL, once
 * through its CMake package and once through pkg-config. It derives the
 * ANSI X9.24-1 initial key and deciphers the counter-1 PIN block of the
 * standard's worked example, and fails unless both match the published
 * values. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <DecryptDLL.h>

static const uint8_t kBdk[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
/* ANSI X9.24-1 A.4: the initial key of BDK kBdk and KSN FFFF9876543210E00000. */
static const uint8_t kPublishedIpek[16] = {0x6A, 0xC2, 0x92, 0xFA, 0xA1, 0x31, 0x5B, 0x4D,
                                           0x85, 0x8A, 0xB3, 0xA3, 0xD7, 0xD5, 0x93, 0x3A};

int main(void) {
  int failures = 0;

  uint8_t ksn[10] = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x00, 0x01};
  uint8_t ipek[16];
  uint8_t initial_ksn[10];
  /* Mode 0: derive the initial key of the BDK and the KSN (counter cleared). */
  if (inject(0, 0, 0, kBdk, ksn, ipek, initial_ksn) != 1 ||
      memcmp(ipek, kPublishedIpek, sizeof ipek) != 0) {
    fprintf(stderr, "consumer: initial key differs from ANSI X9.24-1\n");
    ++failures;
  }

  char pin[17] = {0};
  uint32_t pin_length = 0;
  const int32_t result = Format4_PIN_Block_Decipherment(
      "FFFF9876543210E00001", 20, "0123456789ABCDEFFEDCBA9876543210", 32, "4012345678909", 13,
      "1B9C1845EB993A7A", 16, pin, &pin_length);
  if (result != 1 || pin_length != 4 || strcmp(pin, "1234") != 0) {
    fprintf(stderr, "consumer: PIN block gave result %d, PIN \"%s\"\n", (int)result, pin);
    ++failures;
  }

  printf("%s: %d failed\n", failures == 0 ? "consumer passed" : "consumer FAILED", failures);
  return failures == 0 ? 0 : 1;
}
