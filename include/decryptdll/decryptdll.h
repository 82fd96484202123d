/*
 * decryptdll_: the DecryptDLL interface for new hosts.
 *
 * DUKPT (ANSI X9.24-1 Triple-DES and ANSI X9.24-3 AES, every key size,
 * usage and working-key type), ISO 9564-1 PIN blocks of formats 0 to 4 with
 * translation, ISO/IEC 9797-1 MACs, CMAC, HMAC-SHA-256 and key check values,
 * beside the 46 exports of DecryptDLL.h, which it leaves as they are.
 *
 * Conventions shared by every function here:
 *  - The result is a status: DECRYPTDLL_OK (0) or one of the negative
 *    DECRYPTDLL_ERROR_ codes below; decryptdll_status_text names each.
 *  - Every buffer comes with its length in bytes (size_t). An output buffer
 *    comes with a pointer to its length: on entry the buffer's size, on
 *    return the number of bytes written. A buffer too small gets nothing and
 *    DECRYPTDLL_ERROR_BUFFER_TOO_SMALL, with the size needed written to the
 *    length. On any other error nothing is written to any output.
 *  - Text (PINs, PANs) is ASCII digits with an explicit length and need not
 *    be terminated. Text written (a clear PIN) is terminated with a NUL that
 *    the returned length counts.
 *  - Keys are opaque handles (decryptdll_key_t) made from bytes or derived
 *    by DUKPT. A handle owns its key in memory that is wiped when the handle
 *    is destroyed; it never changes after it is made, so any number of
 *    threads may use one handle at once. A handle carries the key's
 *    algorithm and usage, and an operation refuses a key of another usage.
 *  - No function keeps state between calls, shows a message or takes a
 *    lock: every function may run on any number of threads at once.
 */
#ifndef DECRYPTDLL_DECRYPTDLL_H
#define DECRYPTDLL_DECRYPTDLL_H

#include <stddef.h>
#include <stdint.h>

#include "decryptdll/export.h"
#include "decryptdll/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Status
 * ------------------------------------------------------------------------ */

#define DECRYPTDLL_OK 0
/* A null pointer where a buffer or handle is needed, or a selector (format,
 * algorithm, usage, method) outside its list. */
#define DECRYPTDLL_ERROR_BAD_ARGUMENT (-1)
/* A buffer whose length the operation does not take (a key of 20 bytes, a
 * KSN of 11, a block of 9, a MAC length above the block). */
#define DECRYPTDLL_ERROR_BAD_LENGTH (-2)
/* An output buffer too small; its length now holds the size needed. */
#define DECRYPTDLL_ERROR_BUFFER_TOO_SMALL (-3)
/* Input that is not well formed: a PIN or PAN that is not 4-12 or 1-19
 * digits, a PIN field that does not decode (the block was enciphered under
 * another key, KSN or PAN, or is not of the format named). */
#define DECRYPTDLL_ERROR_BAD_FORMAT (-4)
/* A MAC that does not match. */
#define DECRYPTDLL_ERROR_VERIFICATION_FAILED (-5)
/* A combination the library does not offer: an AES key with a Triple-DES
 * PIN format, a working key stronger than its BDK, a PAN-bound PIN block
 * translated into format 1. */
#define DECRYPTDLL_ERROR_UNSUPPORTED (-6)
/* A key whose usage does not fit the operation (a MAC key for a PIN block). */
#define DECRYPTDLL_ERROR_KEY_USAGE (-7)
/* A KSN whose counter no device uses (0, or more one-bits than the DUKPT
 * kind allows), or after which no counter is left. */
#define DECRYPTDLL_ERROR_KSN (-8)
/* OpenSSL's random generator gave no bytes. */
#define DECRYPTDLL_ERROR_RANDOM (-9)
/* Key blocks: the field of an ANSI X9.143 key block that is wrong (its
 * length digits, version, key usage, algorithm, mode of use, key version
 * number, exportability, reserved field, optional blocks or one's content,
 * encrypted key field, MAC, decrypted key length), a KBPK that does not fit
 * the version, or a KC or KP check value that does not match. */
#define DECRYPTDLL_ERROR_KEYBLOCK_LENGTH (-20)
#define DECRYPTDLL_ERROR_KEYBLOCK_VERSION (-21)
#define DECRYPTDLL_ERROR_KEYBLOCK_KEY_USAGE (-22)
#define DECRYPTDLL_ERROR_KEYBLOCK_ALGORITHM (-23)
#define DECRYPTDLL_ERROR_KEYBLOCK_MODE_OF_USE (-24)
#define DECRYPTDLL_ERROR_KEYBLOCK_KEY_VERSION (-25)
#define DECRYPTDLL_ERROR_KEYBLOCK_EXPORTABILITY (-26)
#define DECRYPTDLL_ERROR_KEYBLOCK_RESERVED (-27)
#define DECRYPTDLL_ERROR_KEYBLOCK_OPTIONAL_BLOCKS (-28)
#define DECRYPTDLL_ERROR_KEYBLOCK_OPTIONAL_BLOCK_VALUE (-29)
#define DECRYPTDLL_ERROR_KEYBLOCK_KEY_DATA (-30)
#define DECRYPTDLL_ERROR_KEYBLOCK_MAC (-31)
#define DECRYPTDLL_ERROR_KEYBLOCK_KEY_LENGTH (-32)
#define DECRYPTDLL_ERROR_KEYBLOCK_KBPK (-33)
#define DECRYPTDLL_ERROR_KEYBLOCK_KEY_CHECK_VALUE (-34)
#define DECRYPTDLL_ERROR_KEYBLOCK_KBPK_CHECK_VALUE (-35)
/* A fault inside the library (an allocation that failed). */
#define DECRYPTDLL_ERROR_INTERNAL (-99)

/* decryptdll_status_text gives a short English text for |status| ("bad
 * argument"); a code not listed gives "unknown status". The text is static. */
DECRYPTDLL_EXPORT const char *DECRYPTDLL_CALL decryptdll_status_text(int status);

/* ------------------------------------------------------------------------
 * Keys
 * ------------------------------------------------------------------------ */

typedef struct decryptdll_key_struct *decryptdll_key_t;

/* Algorithms: single DES (8 bytes, for the ISO/IEC 9797-1 DES MACs),
 * Triple-DES (16 bytes two-key, 24 bytes three-key), AES (16, 24 or 32
 * bytes), and a key for HMAC-SHA-256 only (1 to 64 bytes). */
#define DECRYPTDLL_ALGORITHM_DES 1
#define DECRYPTDLL_ALGORITHM_TDES 2
#define DECRYPTDLL_ALGORITHM_AES 3
#define DECRYPTDLL_ALGORITHM_HMAC 4

/* Usages: what a key may be used for. A key made from bytes for "any" use
 * fits every operation. */
#define DECRYPTDLL_USAGE_ANY 0
#define DECRYPTDLL_USAGE_BDK 1              /* DUKPT base derivation key */
#define DECRYPTDLL_USAGE_INITIAL_KEY 2      /* DUKPT initial key (IPEK, IK) */
#define DECRYPTDLL_USAGE_PIN 3              /* PIN encryption */
#define DECRYPTDLL_USAGE_MAC 4              /* MAC generation and verification */
#define DECRYPTDLL_USAGE_MAC_GENERATE 5     /* MAC generation only */
#define DECRYPTDLL_USAGE_MAC_VERIFY 6       /* MAC verification only */
#define DECRYPTDLL_USAGE_DATA 7             /* data encryption, both ways */
#define DECRYPTDLL_USAGE_DATA_ENCRYPT 8     /* data encryption only */
#define DECRYPTDLL_USAGE_DATA_DECRYPT 9     /* data decryption only */
#define DECRYPTDLL_USAGE_KEY_ENCRYPTION 10  /* key encryption, key block protection */
/* A key from a key block whose usage no operation here serves (a CVK, an
 * RSA key...): it fits no operation, but may be exported, checked and
 * wrapped again. decryptdll_key_create does not make one. */
#define DECRYPTDLL_USAGE_OTHER 11

/* decryptdll_key_create makes |*key| from |length| bytes of |algorithm| for
 * |usage|. Parity bits of DES keys are ignored. BAD_LENGTH for a length the
 * algorithm does not take. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_key_create(decryptdll_key_t *key, int algorithm,
                                                            int usage, const uint8_t *bytes,
                                                            size_t length);

/* decryptdll_key_destroy wipes and frees |key|; NULL is accepted and does
 * nothing. A handle must not be used after it is destroyed. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_key_destroy(decryptdll_key_t key);

/* decryptdll_key_info writes the key's algorithm, usage and length in bytes;
 * any of the three pointers may be NULL. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_key_info(decryptdll_key_t key, int *algorithm,
                                                          int *usage, size_t *length);

/* decryptdll_key_export writes the key's bytes: for a host that must hand a
 * working key to another system. The caller wipes them after use. A key
 * from a key block marked non-exportable (N) is not exported (KEY_USAGE). */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_key_export(decryptdll_key_t key, uint8_t *out,
                                                            size_t *out_len);

/* Key check value methods: the legacy check value (the leftmost bytes of a
 * block of zeros enciphered under the key; 2 or 3 bytes by custom, up to
 * the block size) and the CMAC check value of ANSI X9.24-1 and X9.143 (the
 * leftmost bytes of the CMAC of a block of zeros; 5 by custom, up to the
 * block size). Triple-DES, DES and AES keys. */
#define DECRYPTDLL_KCV_LEGACY 1
#define DECRYPTDLL_KCV_CMAC 2

/* decryptdll_key_check_value writes the |length|-byte check value of |key|
 * by |method|; |length| 0 means the customary length (3 or 5), and a length
 * below 2 or beyond the cipher's block is BAD_LENGTH. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_key_check_value(decryptdll_key_t key, int method,
                                                                 size_t length, uint8_t *out,
                                                                 size_t *out_len);

/* ------------------------------------------------------------------------
 * DUKPT
 * ------------------------------------------------------------------------ */

/* Where a derivation starts: the BDK (a key of usage BDK or any), or the
 * device's initial key (usage initial key or any). AES DUKPT also offers
 * the initial key as the library's DecryptDLL.h exports derive it (with 0 in
 * the derivation data's length field, where ANSI X9.24-3 puts the key
 * length), so that hosts of those exports can move to this interface. */
#define DECRYPTDLL_DUKPT_FROM_BDK 0
#define DECRYPTDLL_DUKPT_FROM_INITIAL_KEY 1
#define DECRYPTDLL_DUKPT_FROM_BDK_LEGACY 2

/* ANSI X9.24-1 Triple-DES DUKPT key variants (the masks of X9.24-1-2009
 * Annex A over the transaction key). The data variants come as the variant
 * key itself and in the one-way form the library's data exports use (the
 * variant key's halves each enciphered under it). */
#define DECRYPTDLL_TDES_DUKPT_PIN 1
#define DECRYPTDLL_TDES_DUKPT_MAC_REQUEST 2
#define DECRYPTDLL_TDES_DUKPT_MAC_RESPONSE 3
#define DECRYPTDLL_TDES_DUKPT_DATA_REQUEST 4
#define DECRYPTDLL_TDES_DUKPT_DATA_RESPONSE 5
#define DECRYPTDLL_TDES_DUKPT_DATA_REQUEST_ONE_WAY 6
#define DECRYPTDLL_TDES_DUKPT_DATA_RESPONSE_ONE_WAY 7
/* The transaction key itself, no variant applied. */
#define DECRYPTDLL_TDES_DUKPT_TRANSACTION_KEY 8

/* ANSI X9.24-3 AES DUKPT key usages of the working key. */
#define DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION 1
#define DECRYPTDLL_AES_DUKPT_MAC_GENERATION 2
#define DECRYPTDLL_AES_DUKPT_MAC_VERIFICATION 3
#define DECRYPTDLL_AES_DUKPT_MAC_BOTH 4
#define DECRYPTDLL_AES_DUKPT_DATA_ENCRYPT 5
#define DECRYPTDLL_AES_DUKPT_DATA_DECRYPT 6
#define DECRYPTDLL_AES_DUKPT_DATA_BOTH 7
#define DECRYPTDLL_AES_DUKPT_KEY_ENCRYPTION 8

/* ANSI X9.24-3 working-key types: none stronger than the BDK. */
#define DECRYPTDLL_WORKING_KEY_TDES2 1
#define DECRYPTDLL_WORKING_KEY_TDES3 2
#define DECRYPTDLL_WORKING_KEY_AES128 3
#define DECRYPTDLL_WORKING_KEY_AES192 4
#define DECRYPTDLL_WORKING_KEY_AES256 5

/* decryptdll_dukpt_tdes_key derives into |*working_key| the Triple-DES DUKPT
 * key of |variant| for the 10-byte |ksn| from |base_key| (a 16-byte
 * Triple-DES BDK or initial key, as |source| says). The new key's usage
 * follows the variant. KSN for a counter of 0 or one with more than ten
 * one-bits. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_tdes_key(decryptdll_key_t *working_key,
                                                                decryptdll_key_t base_key,
                                                                int source, const uint8_t *ksn,
                                                                size_t ksn_len, int variant);

/* decryptdll_dukpt_aes_key derives into |*working_key| the AES DUKPT working
 * key of |usage| and |working_key_type| for the 12-byte |ksn| (initial key
 * ID, then the 32-bit counter) from |base_key| (an AES-128, AES-192 or
 * AES-256 BDK or initial key, as |source| says). KSN for a counter of 0 or
 * one with more than sixteen one-bits; UNSUPPORTED for a working key
 * stronger than the BDK. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_aes_key(decryptdll_key_t *working_key,
                                                               decryptdll_key_t base_key,
                                                               int source, const uint8_t *ksn,
                                                               size_t ksn_len, int usage,
                                                               int working_key_type);

/* decryptdll_dukpt_initial_key derives into |*initial_key| the device's
 * initial key of the BDK |bdk| for |ksn|: a 10-byte KSN gives the ANSI
 * X9.24-1 Triple-DES initial key (IPEK), a 12-byte KSN the ANSI X9.24-3 AES
 * initial key of the initial key ID (the legacy form with |source|
 * DECRYPTDLL_DUKPT_FROM_BDK_LEGACY, otherwise DECRYPTDLL_DUKPT_FROM_BDK). */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_initial_key(decryptdll_key_t *initial_key,
                                                                   decryptdll_key_t bdk,
                                                                   int source, const uint8_t *ksn,
                                                                   size_t ksn_len);

/* decryptdll_dukpt_ksn_check answers OK when a device uses the counter of
 * |ksn| (10 bytes: Triple-DES, 21-bit counter with at most ten one-bits; 12
 * bytes: AES, 32-bit counter with at most sixteen), KSN when it does not. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_ksn_check(const uint8_t *ksn,
                                                                 size_t ksn_len);

/* decryptdll_dukpt_ksn_next writes the KSN a device uses after |ksn| and,
 * when |remaining| is not NULL, how many counters it can still use after
 * that one. KSN when no counter is left. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_ksn_next(const uint8_t *ksn, size_t ksn_len,
                                                                uint8_t *next, size_t *next_len,
                                                                uint64_t *remaining);

/* ------------------------------------------------------------------------
 * ISO 9564-1 PIN blocks
 * ------------------------------------------------------------------------ */

/* Formats 0 (PAN-bound, F fill), 1 (random fill, no PAN), 2 (F fill, no
 * PAN; for ICC) and 3 (PAN-bound, random fill A-F) are 8-byte Triple-DES
 * blocks; format 4 (AES, PAN-bound, enciphered twice around the PAN field)
 * is a 16-byte AES block. The PAN is given as printed on the card, with its
 * check digit; formats 1 and 2 take none (length 0). */
#define DECRYPTDLL_PIN_FORMAT_0 0
#define DECRYPTDLL_PIN_FORMAT_1 1
#define DECRYPTDLL_PIN_FORMAT_2 2
#define DECRYPTDLL_PIN_FORMAT_3 3
#define DECRYPTDLL_PIN_FORMAT_4 4

/* decryptdll_pin_block_encipher builds the PIN block of |pin| (4 to 12
 * digits) and |pan| in |format| and enciphers it under |key| (Triple-DES
 * for formats 0-3, AES for 4). The random fill comes from OpenSSL's
 * generator, or from |fill| when it is not NULL (for tests: 8 bytes, of
 * which the format takes what it needs). */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_pin_block_encipher(
    decryptdll_key_t key, int format, const char *pin, size_t pin_len, const char *pan,
    size_t pan_len, const uint8_t *fill, size_t fill_len, uint8_t *block, size_t *block_len);

/* decryptdll_pin_block_decipher deciphers |block| under |key|, checks the
 * PIN field of |format| in full and writes the clear PIN and a NUL. A field
 * that does not check gives BAD_FORMAT and no PIN. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_pin_block_decipher(
    decryptdll_key_t key, int format, const char *pan, size_t pan_len, const uint8_t *block,
    size_t block_len, char *pin, size_t *pin_len);

/* decryptdll_pin_block_translate deciphers |block| of |from_format| under
 * |from_key| and enciphers the same PIN in |to_format| under |to_key|; the
 * clear PIN stays inside the library. Fill as for the encipherment; a
 * PAN-bound block (formats 0, 3 and 4) is not translated into format 1. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_pin_block_translate(
    decryptdll_key_t from_key, int from_format, decryptdll_key_t to_key, int to_format,
    const char *pan, size_t pan_len, const uint8_t *fill, size_t fill_len, const uint8_t *block,
    size_t block_len, uint8_t *out, size_t *out_len);

/* ------------------------------------------------------------------------
 * MACs
 * ------------------------------------------------------------------------ */

/* ISO/IEC 9797-1 MAC algorithm 1 (CBC-MAC under a DES, Triple-DES or AES
 * key) and MAC algorithm 3 (the ANSI X9.19 retail MAC: single-DES CBC under
 * the left half of a 16-byte key, the last block then deciphered under the
 * right half and enciphered under the left), each with ISO/IEC 9797-1
 * padding method 1, 2 or 3; CMAC (NIST SP 800-38B) under an AES or
 * Triple-DES key; HMAC-SHA-256 (RFC 2104) under any key. |padding| is read
 * only for the ISO/IEC 9797-1 algorithms. */
#define DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_1 1
#define DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3 3
#define DECRYPTDLL_MAC_CMAC 10
#define DECRYPTDLL_MAC_HMAC_SHA256 20

/* decryptdll_mac_compute writes the leftmost |mac_size| bytes of the MAC of
 * |message| under |key| (4 up to the block size, 32 for HMAC-SHA-256; 0
 * means the whole block or digest). */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_mac_compute(decryptdll_key_t key, int algorithm,
                                                             int padding, const uint8_t *message,
                                                             size_t message_len, size_t mac_size,
                                                             uint8_t *mac, size_t *mac_len);

/* decryptdll_mac_verify answers OK when |mac| (4 bytes up to the full
 * length) is the leftmost part of the MAC of |message|, compared in
 * constant time, and VERIFICATION_FAILED when it is not. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_mac_verify(decryptdll_key_t key, int algorithm,
                                                            int padding, const uint8_t *message,
                                                            size_t message_len, const uint8_t *mac,
                                                            size_t mac_len);

/* ------------------------------------------------------------------------
 * Data
 * ------------------------------------------------------------------------ */

/* Block cipher modes for data: ECB, which takes no IV (NULL and length 0),
 * and CBC with an IV of one block (NULL and length 0: a block of zeros); an
 * IV of another length is BAD_LENGTH. No padding: the data is a whole number
 * of blocks (8 bytes for DES and Triple-DES, 16 for AES), else BAD_LENGTH. */
#define DECRYPTDLL_MODE_ECB 1
#define DECRYPTDLL_MODE_CBC 2

/* decryptdll_data_encipher and decryptdll_data_decipher encipher or
 * decipher |in| under |key| (DES, Triple-DES or AES, of usage data, any, or
 * the one direction) in |mode| into |out|, which may be |in|; |*out_len|
 * receives |in_len|. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_data_encipher(decryptdll_key_t key, int mode,
                                                               const uint8_t *iv, size_t iv_len,
                                                               const uint8_t *in, size_t in_len,
                                                               uint8_t *out, size_t *out_len);
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_data_decipher(decryptdll_key_t key, int mode,
                                                               const uint8_t *iv, size_t iv_len,
                                                               const uint8_t *in, size_t in_len,
                                                               uint8_t *out, size_t *out_len);

/* ------------------------------------------------------------------------
 * Batches: many DUKPT transactions in one call
 * ------------------------------------------------------------------------ */

/* A host with many transactions at once (a switch, a settlement job, a
 * re-encipherment after a BDK rotation) hands them over together: the
 * library runs several independent derivation chains side by side, which a
 * processor overlaps, and may split the items among threads.
 *
 * Each item carries its own inputs, its own outputs and its own status. An
 * item's status and outputs are exactly what the single calls its comment
 * names give for it; an item that fails gets its status and no output, and
 * does not stop the others. The function itself answers OK when it could
 * read the items (whatever their statuses), BAD_ARGUMENT when |items| is
 * NULL and |count| is not 0.
 *
 * |threads|: 0 or 1 runs every item on the calling thread; a larger number
 * lets the library split the items among up to that many threads (never
 * more than the items, nor than 64), the calling thread among them, all
 * joined before the function returns; a thread the system cannot start
 * leaves its items to the calling thread, never to a failure. The
 * items may share key handles; an item's buffers must not overlap another
 * item's outputs. */

/* The DUKPT key of an item: derived from |base_key| (a BDK or initial key,
 * as |source| says) for |ksn|. A 10-byte KSN is Triple-DES DUKPT and |key|
 * one of DECRYPTDLL_TDES_DUKPT_ (as decryptdll_dukpt_tdes_key); any other
 * length is AES DUKPT, |key| one of DECRYPTDLL_AES_DUKPT_ and
 * |working_key_type| one of DECRYPTDLL_WORKING_KEY_ (as
 * decryptdll_dukpt_aes_key, which refuses a KSN of a length other than
 * 12). */
typedef struct decryptdll_dukpt_key_request {
  decryptdll_key_t base_key;
  int source;
  const uint8_t *ksn;
  size_t ksn_len;
  int key;
  int working_key_type;
} decryptdll_dukpt_key_request;

/* One working key: |working_key| receives a new handle, which the caller
 * destroys, or NULL when |status| is not OK. */
typedef struct decryptdll_dukpt_key_item {
  decryptdll_dukpt_key_request request;
  decryptdll_key_t working_key; /* out */
  int status;                   /* out */
} decryptdll_dukpt_key_item;

/* decryptdll_dukpt_key_batch derives the working key of each item, as
 * decryptdll_dukpt_tdes_key or decryptdll_dukpt_aes_key does. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_key_batch(decryptdll_dukpt_key_item *items,
                                                                 size_t count, size_t threads);

/* One PIN block: |block| of |format| enciphered under the DUKPT PIN key of
 * |request| (its |key| is not read: the Triple-DES PIN variant, or the AES
 * DUKPT PIN encryption key of |request.working_key_type|), with |pan| for
 * the PAN-bound formats. |pin| receives the clear PIN and a NUL, |pin_len|
 * their count; on a status other than OK, |pin| holds no PIN and |pin_len|
 * is 0. */
typedef struct decryptdll_dukpt_pin_item {
  decryptdll_dukpt_key_request request;
  int format;
  const char *pan;
  size_t pan_len;
  const uint8_t *block;
  size_t block_len;
  char pin[16];   /* out */
  size_t pin_len; /* out */
  int status;     /* out */
} decryptdll_dukpt_pin_item;

/* decryptdll_dukpt_pin_decipher_batch deciphers each item's PIN block as
 * the derivation of its PIN key (decryptdll_dukpt_tdes_key with
 * DECRYPTDLL_TDES_DUKPT_PIN, or decryptdll_dukpt_aes_key with
 * DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION) and decryptdll_pin_block_decipher
 * under it do. The PIN keys stay inside the library. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_pin_decipher_batch(
    decryptdll_dukpt_pin_item *items, size_t count, size_t threads);

/* One data record: |in| enciphered in |mode| (with |iv|) under the DUKPT
 * data key of |request| (a Triple-DES data variant, or an AES DUKPT data
 * decryption key). |out| (|*out_len| its size on entry, in |out_len|)
 * receives the clear record; on a status other than OK nothing is written
 * to it and |out_len| is left as it was, but for BUFFER_TOO_SMALL, where it
 * receives the size needed. */
typedef struct decryptdll_dukpt_data_item {
  decryptdll_dukpt_key_request request;
  int mode;
  const uint8_t *iv;
  size_t iv_len;
  const uint8_t *in;
  size_t in_len;
  uint8_t *out;
  size_t out_len; /* in and out */
  int status;     /* out */
} decryptdll_dukpt_data_item;

/* decryptdll_dukpt_data_decipher_batch deciphers each item's record as the
 * derivation of its key and decryptdll_data_decipher under it do. The data
 * keys stay inside the library. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_data_decipher_batch(
    decryptdll_dukpt_data_item *items, size_t count, size_t threads);

/* ------------------------------------------------------------------------
 * Key blocks (ANSI X9.143, formerly ASC X9 TR-31; ISO 20038)
 * ------------------------------------------------------------------------ */

/* Versions A and C (Triple-DES key variant binding), B (Triple-DES key
 * derivation binding, CMAC) and D (AES key derivation binding, CMAC). The
 * key block protection key (KBPK) is a Triple-DES key (A, B, C) or an AES
 * key (D) of usage key encryption or any. A key taken from a key block gets
 * the usage its header states (B0 BDK, B1 initial key, P0 PIN, M0-M8 MAC,
 * D0-D2 data, K0-K3 key encryption, anything else "other") and the header's
 * mode of use, which the operations check too (PIN encipherment needs E or
 * B, decipherment D or B, MAC generation G or C, verification V or C, DUKPT
 * X; N allows every operation of the usage). Version E and the proprietary
 * versions are UNSUPPORTED. Key block texts written are terminated with a
 * NUL that the returned length counts. */

/* decryptdll_keyblock_wrap wraps |key| under |kbpk| with |header| (the 16
 * fixed characters and the optional blocks they count; the four length
 * digits are ignored and computed) into |block|. Every field is checked as
 * an unwrap checks it; a padding block is added when the optional blocks do
 * not end on a cipher block; the key field is padded to the longest key of
 * its algorithm (key length obfuscation); the padding is random. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_keyblock_wrap(decryptdll_key_t kbpk,
                                                               decryptdll_key_t key,
                                                               const char *header,
                                                               size_t header_len, char *block,
                                                               size_t *block_len);

/* decryptdll_keyblock_unwrap checks |block| in full under |kbpk| (header
 * fields, optional blocks, KC and KP when present, the MAC in constant time
 * before any decrypted byte is used) and makes |*key| of the key it holds.
 * A refusal names the field (DECRYPTDLL_ERROR_KEYBLOCK_...). Triple-DES,
 * DES, AES and HMAC keys of up to 64 bytes; others are UNSUPPORTED. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_keyblock_unwrap(decryptdll_key_t kbpk,
                                                                 const char *block,
                                                                 size_t block_len,
                                                                 decryptdll_key_t *key);

/* decryptdll_keyblock_rewrap unwraps |block| under |kbpk| and wraps its key
 * under |new_kbpk| with the same header, as version |new_version| ('A' to
 * 'D', or 0 for the same), the clear key staying inside the library. A KP
 * block is recomputed for the new KBPK and a padding block made anew. A key
 * block marked non-exportable (N) is KEYBLOCK_EXPORTABILITY. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_keyblock_rewrap(
    decryptdll_key_t kbpk, const char *block, size_t block_len, decryptdll_key_t new_kbpk,
    int new_version, char *out, size_t *out_len);

/* decryptdll_keyblock_optional_block reads the |index|th optional block
 * (from 0) of the key block |block|, whose header it checks as an unwrap
 * does; no key is needed. |id| receives its two-character identifier and a
 * NUL (3 bytes), |value| its content and a NUL. BAD_ARGUMENT when there is
 * no block of that index. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_keyblock_optional_block(
    const char *block, size_t block_len, size_t index, char id[3], char *value, size_t *value_len);

/* decryptdll_key_combine makes |*key| of |algorithm| (DES, Triple-DES or
 * AES) and |usage| by exclusive-or of |count| (2 or more) components of
 * |component_len| bytes each, one after another in |components|. When
 * |check_values| is not NULL it holds each component's check value,
 * |check_value_len| bytes each, by |method| (DECRYPTDLL_KCV_...), and a
 * component whose check value does not match is VERIFICATION_FAILED. The
 * combined key's check value by the same method, of its customary length,
 * goes to |kcv|. */
DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_key_combine(
    decryptdll_key_t *key, int algorithm, int usage, const uint8_t *components,
    size_t component_len, size_t count, const uint8_t *check_values, size_t check_value_len,
    int method, uint8_t *kcv, size_t *kcv_len);

/* ------------------------------------------------------------------------
 * Version
 * ------------------------------------------------------------------------ */

/* decryptdll_version gives the version of the library, "MAJOR.MINOR.PATCH"
 * (a static string). The header's own is DECRYPTDLL_VERSION_STRING, of
 * decryptdll/version.h: a host may compare the two to see that the library
 * it loaded is at least the one it was compiled against. */
DECRYPTDLL_EXPORT const char *DECRYPTDLL_CALL decryptdll_version(void);

#ifdef __cplusplus
}
#endif

#endif /* DECRYPTDLL_DECRYPTDLL_H */
