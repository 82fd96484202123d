/* A payment host's sequence through the decryptdll_ interface, run on the
 * published examples of the standards it follows:
 *  - ANSI X9.24-1 A.4 Triple-DES DUKPT: the PIN key of a terminal's KSN from
 *    the BDK, its ISO 9564-1 format 0 PIN block deciphered to the PIN and
 *    built again, the ANSI X9.19 request and response MACs of the message;
 *  - ANSI X9.24-3 AES DUKPT: the AES-128 PIN key of a KSN and the ISO 9564-1
 *    format 4 PIN block of the X9.24-3 supplement deciphered and built again;
 *  - ANSI X9.143 8.5: the CMAC check value of the key block protection key,
 *    and a legacy Triple-DES check value.
 * Each result is printed beside the published answer; the program exits 0
 * only when every one matches. */
#include <decryptdll/decryptdll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* A key, KSN or block of at most 32 bytes, from the hex digits of the
 * standard's text. */
typedef struct {
  uint8_t bytes[32];
  size_t length;
} Bytes;

static Bytes FromHex(const char *hex) {
  Bytes value = {{0}, 0};
  const size_t digits = strlen(hex);
  for (size_t i = 0; i + 1 < digits && value.length < sizeof value.bytes; i += 2) {
    unsigned byte = 0;
    if (sscanf(hex + i, "%2x", &byte) != 1) break;
    value.bytes[value.length++] = (uint8_t)byte;
  }
  return value;
}

static void ToHex(const uint8_t *bytes, size_t length, char *text) {
  for (size_t i = 0; i < length; ++i) sprintf(text + 2 * i, "%02X", bytes[i]);
  text[2 * length] = '\0';
}

static int failures = 0;

/* Prints one result beside its published answer and counts a mismatch. */
static void Check(const char *what, const char *result, const char *published) {
  const int match = strcmp(result, published) == 0;
  if (match) {
    printf("ok    %-58s %s\n", what, result);
  } else {
    printf("FAIL  %-58s %s, published %s\n", what, result, published);
    ++failures;
  }
}

static void CheckBytes(const char *what, const uint8_t *bytes, size_t length,
                       const char *published) {
  char text[2 * 32 + 1];
  ToHex(bytes, length, text);
  Check(what, text, published);
}

/* Counts a refusal; answers whether the call succeeded. */
static int Succeeded(const char *call, int status) {
  if (status == DECRYPTDLL_OK) return 1;
  printf("FAIL  %s: %s (%d)\n", call, decryptdll_status_text(status), status);
  ++failures;
  return 0;
}

static decryptdll_key_t MakeKey(int algorithm, int usage, const char *hex) {
  const Bytes bytes = FromHex(hex);
  decryptdll_key_t key = NULL;
  if (!Succeeded("decryptdll_key_create",
                 decryptdll_key_create(&key, algorithm, usage, bytes.bytes, bytes.length)))
    return NULL;
  return key;
}

/* Deciphers |block_hex| of |format| under |pin_key| and checks the PIN; then
 * builds the block of that PIN again (with |fill_hex|, the published random
 * fill, for format 4) and checks it is the published block. */
static void CheckPinBlock(const char *what, decryptdll_key_t pin_key, int format, const char *pan,
                          const char *block_hex, const char *fill_hex, const char *published_pin) {
  const Bytes block = FromHex(block_hex);
  char pin[16];
  size_t pin_len = sizeof pin;
  char label[96];
  snprintf(label, sizeof label, "%s: PIN", what);
  if (Succeeded("decryptdll_pin_block_decipher",
                decryptdll_pin_block_decipher(pin_key, format, pan, strlen(pan), block.bytes,
                                              block.length, pin, &pin_len)))
    Check(label, pin, published_pin);

  const Bytes fill = FromHex(fill_hex);
  uint8_t rebuilt[16];
  size_t rebuilt_len = sizeof rebuilt;
  snprintf(label, sizeof label, "%s: block built again", what);
  if (Succeeded("decryptdll_pin_block_encipher",
                decryptdll_pin_block_encipher(pin_key, format, published_pin, strlen(published_pin),
                                              pan, strlen(pan), fill.length ? fill.bytes : NULL,
                                              fill.length, rebuilt, &rebuilt_len)))
    CheckBytes(label, rebuilt, rebuilt_len, block_hex);
}

/* ANSI X9.24-1 A.4: BDK 0123456789ABCDEFFEDCBA9876543210, KSN
 * FFFF9876543210E00001, PIN 1234 and PAN 4012345678909 give the format 0
 * block 1B9C1845EB993A7A; the message "4012345678909D987" has the ANSI X9.19
 * MACs 9CCC7817 (request variant) and 20364223 (response variant). */
static void TripleDesDukpt(void) {
  static const uint8_t kKsn[10] = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x00, 0x01};
  static const char kPan[] = "4012345678909";
  static const char kMessage[] = "4012345678909D987";
  decryptdll_key_t bdk =
      MakeKey(DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_BDK, "0123456789ABCDEFFEDCBA9876543210");
  if (bdk == NULL) return;

  decryptdll_key_t pin_key = NULL;
  if (Succeeded("decryptdll_dukpt_tdes_key",
                decryptdll_dukpt_tdes_key(&pin_key, bdk, DECRYPTDLL_DUKPT_FROM_BDK, kKsn,
                                          sizeof kKsn, DECRYPTDLL_TDES_DUKPT_PIN)))
    CheckPinBlock("X9.24-1 Triple-DES DUKPT, format 0", pin_key, DECRYPTDLL_PIN_FORMAT_0, kPan,
                  "1B9C1845EB993A7A", "", "1234");

  static const struct {
    const char *what;
    int variant;
    const char *mac;
  } kMacs[] = {
      {"X9.24-1 request MAC (ANSI X9.19)", DECRYPTDLL_TDES_DUKPT_MAC_REQUEST, "9CCC7817"},
      {"X9.24-1 response MAC (ANSI X9.19)", DECRYPTDLL_TDES_DUKPT_MAC_RESPONSE, "20364223"},
  };
  for (size_t i = 0; i < sizeof kMacs / sizeof kMacs[0]; ++i) {
    decryptdll_key_t mac_key = NULL;
    if (!Succeeded("decryptdll_dukpt_tdes_key",
                   decryptdll_dukpt_tdes_key(&mac_key, bdk, DECRYPTDLL_DUKPT_FROM_BDK, kKsn,
                                             sizeof kKsn, kMacs[i].variant)))
      continue;
    uint8_t mac[8];
    size_t mac_len = sizeof mac;
    if (Succeeded(
            "decryptdll_mac_compute",
            decryptdll_mac_compute(mac_key, DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3, 1,
                                   (const uint8_t *)kMessage, strlen(kMessage), 4, mac, &mac_len)))
      CheckBytes(kMacs[i].what, mac, mac_len, kMacs[i].mac);

    /* The receiving side: the published MAC verifies, one with a bit
     * changed does not. */
    Bytes published = FromHex(kMacs[i].mac);
    const int good = decryptdll_mac_verify(mac_key, DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3, 1,
                                           (const uint8_t *)kMessage, strlen(kMessage),
                                           published.bytes, published.length);
    published.bytes[3] ^= 0x01;
    const int bad = decryptdll_mac_verify(mac_key, DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3, 1,
                                          (const uint8_t *)kMessage, strlen(kMessage),
                                          published.bytes, published.length);
    char label[96];
    snprintf(label, sizeof label, "%s verified", kMacs[i].what);
    Check(label, decryptdll_status_text(good), decryptdll_status_text(DECRYPTDLL_OK));
    snprintf(label, sizeof label, "%s, a bit changed, refused", kMacs[i].what);
    Check(label, decryptdll_status_text(bad),
          decryptdll_status_text(DECRYPTDLL_ERROR_VERIFICATION_FAILED));
    decryptdll_key_destroy(mac_key);
  }
  decryptdll_key_destroy(pin_key);
  decryptdll_key_destroy(bdk);
}

/* ANSI X9.24-3-2017 supplement: AES-128 BDK FEDCBA9876543210F1F1F1F1F1F1F1F1,
 * initial key ID 1234567890123456, counter 1; PIN 1234 and PAN
 * 4111111111111111 in the format 4 PIN field 441234AAAAAAAAAA2F69ADDE2E9E7ACE
 * (random fill 2F69ADDE2E9E7ACE) give the block
 * A912150391AB65A67E52883D81CE2D15. */
static void AesDukpt(void) {
  static const uint8_t kKsn[12] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12,
                                   0x34, 0x56, 0x00, 0x00, 0x00, 0x01};
  decryptdll_key_t bdk =
      MakeKey(DECRYPTDLL_ALGORITHM_AES, DECRYPTDLL_USAGE_BDK, "FEDCBA9876543210F1F1F1F1F1F1F1F1");
  if (bdk == NULL) return;
  decryptdll_key_t pin_key = NULL;
  if (Succeeded("decryptdll_dukpt_aes_key",
                decryptdll_dukpt_aes_key(&pin_key, bdk, DECRYPTDLL_DUKPT_FROM_BDK, kKsn,
                                         sizeof kKsn, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,
                                         DECRYPTDLL_WORKING_KEY_AES128)))
    CheckPinBlock("X9.24-3 AES-128 DUKPT, format 4", pin_key, DECRYPTDLL_PIN_FORMAT_4,
                  "4111111111111111", "A912150391AB65A67E52883D81CE2D15", "2F69ADDE2E9E7ACE",
                  "1234");
  decryptdll_key_destroy(pin_key);
  decryptdll_key_destroy(bdk);
}

/* Check values of keys a host receives: the KBPK of ANSI X9.143-2021 8.5,
 * whose KP optional block carries its CMAC check value D77F007724, and the
 * Triple-DES key wrapped in ANSI TR-31:2018 A.7, legacy check value CB9DEA. */
static void CheckValues(void) {
  static const struct {
    const char *what;
    int algorithm;
    const char *key;
    int method;
    const char *kcv;
  } kKeys[] = {
      {"X9.143 8.5 KBPK, CMAC check value", DECRYPTDLL_ALGORITHM_AES,
       "FA36E44278DB3AB5F298F9F7DA8F1F88", DECRYPTDLL_KCV_CMAC, "D77F007724"},
      {"TR-31 A.7 key, legacy check value", DECRYPTDLL_ALGORITHM_TDES,
       "F039121BEC83D26B169BDCD5B22AAF8F", DECRYPTDLL_KCV_LEGACY, "CB9DEA"},
  };
  for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
    decryptdll_key_t key = MakeKey(kKeys[i].algorithm, DECRYPTDLL_USAGE_ANY, kKeys[i].key);
    if (key == NULL) continue;
    uint8_t kcv[16];
    size_t kcv_len = sizeof kcv;
    if (Succeeded("decryptdll_key_check_value",
                  decryptdll_key_check_value(key, kKeys[i].method, 0, kcv, &kcv_len)))
      CheckBytes(kKeys[i].what, kcv, kcv_len, kKeys[i].kcv);
    decryptdll_key_destroy(key);
  }
}

int main(void) {
  printf("DecryptDLL %s (compiled against %s)\n", decryptdll_version(), DECRYPTDLL_VERSION_STRING);
  TripleDesDukpt();
  AesDukpt();
  CheckValues();
  printf("%s: %d failed\n", failures == 0 ? "all published answers match" : "MISMATCH", failures);
  return failures == 0 ? 0 : 1;
}
