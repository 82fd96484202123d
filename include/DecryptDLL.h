/*
 * DecryptDLL: host-side payment cryptography.
 *
 * DUKPT (ANSI X9.24-1 Triple-DES and X9.24-3 AES) key derivation, data and
 * PIN-block decipherment, HMAC-SHA-256 MACs, key-injection packets, the device
 * activation handshake, RSA-PSS and PKCS #1 v1.5 signing and a white-list DER
 * packer, as one shared library with a C interface.
 *
 * Conventions shared by every export:
 *  - Text is single-byte and NUL-terminated. Exports that also take a count
 *    use only that many characters; the others read a text only as far as
 *    the characters they use, or its NUL.
 *  - Output buffers belong to the caller and must have the size stated here;
 *    they are written only on success unless stated otherwise.
 *  - One-byte results: 1 done, 0 refused or failed, other small codes where
 *    listed. Only the low 8 bits are defined.
 *  - Null pointers: a pointer that an export reads or writes in the call
 *    must not be NULL; given NULL, the export returns its failure result (0,
 *    or 0xFF for DecodeFrom64ToBits), writes nothing and shows nothing. A
 *    buffer the call does not use may be NULL (the unused answer of
 *    DEACTRPLY, the KSNs of inject in modes 1 and 2, the data and IV of
 *    DecryptDLL and EncryptDLL for a length of 0 or less, where AES
 *    encryption writes its trailer block only into a buffer given with an
 *    IV). A text given
 *    with a count may be NULL: it is then empty.
 *  - Threads: exports that keep no state run fully concurrently from any
 *    number of threads. The exports that read or write module-wide state
 *    (the working BDK, the module's KSN and BDK texts, the injection and
 *    activation state) take one module lock for the whole call, so that
 *    concurrent calls behave as if made one after another: DecryptDLL,
 *    EncryptDLL, the initial-key loads, inject, the first and third steps
 *    of the key-load commands, StopMastorKey and the activation family.
 *    Each family's section below says which it is. A sequence of calls
 *    (ActAuth then ActRply, inject then the three steps) is not one call:
 *    another thread's call of the same family may come between, so a host
 *    that runs such sequences on several threads orders them itself. The
 *    fixed pauses and the operator messages happen outside the lock.
 */
#ifndef DECRYPTDLL_H
#define DECRYPTDLL_H

#include <stdint.h>

#include "decryptdll/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * DUKPT data decryption and encryption
 *
 * DecryptDLL and EncryptDLL write the module's working BDK and take the
 * module lock; each derives from its own copy of the BDK it decoded. The
 * byte-BDK calls (Data_*, CatchCurrentKey) keep no state and run
 * concurrently.
 * ------------------------------------------------------------------------ */

/* DecryptDLL decodes |bdk_text| (up to 32 hex digits) into the working BDK and
 * decrypts |data| in place under the Triple-DES DUKPT data key of |ksn|, with
 * Triple-DES CBC (|cipher_type| 1, 8-byte |iv|) or AES-128 CBC (2, 16-byte
 * |iv|) over |length| rounded up to the block size; a length of 0 or less
 * reads and writes neither |data| nor |iv|. Returns 1 done, 0 for a KSN
 * counter of 0, 2 for another cipher type. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL DecryptDLL(int32_t cipher_type, const char *bdk_text,
                                                      const uint8_t ksn[10], int32_t length,
                                                      uint8_t *data, const uint8_t *iv);

/* EncryptDLL is the inverse of DecryptDLL. With AES the buffer receives the
 * padded length plus a 16-byte length trailer block. Results as DecryptDLL.
 * A length of 0 or less is no data: Triple-DES reads and writes neither
 * |data| nor |iv|; AES still writes the trailer block alone (16 bytes of
 * |data|, chained from |iv|) when both are given, and nothing when either
 * is NULL. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL EncryptDLL(int32_t cipher_type, const char *bdk_text,
                                                      const uint8_t ksn[10], int32_t length,
                                                      uint8_t *data, const uint8_t *iv);

/* Data_DecryptDLL decrypts |data| in place with a zero IV: mode 1 Triple-DES
 * DUKPT data key with Triple-DES CBC, 2 the same key with AES-128 CBC, 3 AES
 * DUKPT data key (12-byte |ksn|) with AES-128 CBC, 4 AES DUKPT key with
 * Triple-DES CBC. Returns 1 done, 0 for a zero length, a zero Triple-DES
 * counter or an unknown mode. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL Data_DecryptDLL(int32_t mode, const uint8_t *ksn,
                                                           const uint8_t bdk[16], uint8_t *data,
                                                           uint32_t length);

/* Data_EncryptDLL encrypts |data| in place under the Triple-DES DUKPT data key:
 * mode 1 Triple-DES CBC, any other mode padded AES-128 CBC (the buffer then
 * receives the length rounded up to 16 plus 16 bytes). Returns 1 done, 0 for
 * a zero length or a zero counter. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL Data_EncryptDLL(int32_t mode, const uint8_t ksn[10],
                                                           const uint8_t bdk[16], uint8_t *data,
                                                           uint32_t length);

/* CatchCurrentKey writes the Triple-DES DUKPT data key of |ksn| to |key_out|.
 * Returns 1, or 0 (|key_out| untouched) for a KSN counter of 0. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL CatchCurrentKey(uint32_t unused, const uint8_t ksn[10],
                                                           const uint8_t bdk[16],
                                                           uint8_t key_out[16]);

/* ------------------------------------------------------------------------
 * DUKPT PIN-key decryption and encryption
 *
 * Stateless: these run concurrently, as do the fixed-key, PIN-block and MAC
 * exports below.
 * ------------------------------------------------------------------------ */

/* PIN_DecryptDLL decrypts |data| in place under the DUKPT PIN key with a zero
 * IV: mode 1 Triple-DES DUKPT key, Triple-DES CBC; 2 the same key, AES-128
 * CBC; 3 AES DUKPT key (12-byte |ksn|), AES-128 CBC; 4 AES DUKPT key,
 * Triple-DES CBC. Returns 1 done, 0 for a zero length, a zero Triple-DES
 * counter or an unknown mode. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL PIN_DecryptDLL(int32_t mode, const uint8_t *ksn,
                                                          const uint8_t bdk[16], uint8_t *data,
                                                          uint32_t length);

/* PIN_EncryptDLL encrypts |data| in place under the Triple-DES DUKPT PIN key:
 * mode 1 Triple-DES CBC, any other mode padded AES-128 CBC. Returns 1 done, 0
 * for a zero length or a zero counter. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL PIN_EncryptDLL(int32_t mode, const uint8_t ksn[10],
                                                          const uint8_t bdk[16], uint8_t *data,
                                                          uint32_t length);

/* PIN_DecryptDLL_FormatX decrypts |data| in place under the AES DUKPT PIN key
 * whose initial key is the Triple-DES DUKPT IPEK (|method| 1) or the AES DUKPT
 * initial key (any other method): mode 3 AES-128 CBC, mode 4 Triple-DES CBC,
 * zero IV. Returns 0 for a zero length in modes 3 and 4, otherwise 1 (other
 * modes leave the data untouched). */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL PIN_DecryptDLL_FormatX(int32_t method, int32_t mode,
                                                                  const uint8_t ksn[12],
                                                                  const uint8_t bdk[16],
                                                                  uint8_t *data, uint32_t length);

/* ------------------------------------------------------------------------
 * Fixed-key and master/session-key decryption
 * ------------------------------------------------------------------------ */

/* FIX_DecryptDLL decrypts |data| in place under |key| with a zero IV:
 * Triple-DES CBC for |key_type| 1, AES-128 CBC otherwise. Partial blocks come
 * back as zero bytes. Returns 1, or 0 (data untouched) above 1,024 bytes. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL FIX_DecryptDLL(int32_t key_type, const uint8_t key[16],
                                                          uint8_t *data, uint32_t length);

/* MKSKDecryptTDES decrypts |pin_block| in place under the 32-digit key text
 * and writes its XOR with the account field (characters 1-16 of
 * |account_text|, whose first four characters are set to '0') to |out|.
 * Returns 1, or 0 after a "Key Length Error !" or "Account Length Error !"
 * message. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL MKSKDecryptTDES(const char *key_text, char *account_text,
                                                           uint32_t unused, uint8_t pin_block[8],
                                                           uint8_t out[8]);

/* ------------------------------------------------------------------------
 * PIN blocks (ISO 9564-1 formats 4 and 0)
 * ------------------------------------------------------------------------ */

/* Format4_PIN_Block_Decipherment deciphers a DUKPT PIN block into the clear
 * PIN. The KSN length selects the case: 24 digits with a 32-digit |text7|
 * (the BDK; |text3| is the format 4 block) is AES DUKPT format 4; 24 digits
 * with a 16-digit |text7| (the format 0 block; |text3| the BDK) is AES DUKPT
 * with Triple-DES; 20 digits is Triple-DES DUKPT format 0. Writes the PIN
 * (NUL-terminated, 16 bytes suffice) and its length. Returns 1, or 0 (nothing
 * written) for refused input or a deciphered field that is not a valid
 * ISO 9564-1 field of its format (wrong key, KSN or PAN). */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL Format4_PIN_Block_Decipherment(
    const char *ksn_text, int32_t ksn_count, const char *text3, int32_t count3,
    const char *pan_text, int32_t pan_count, const char *text7, int32_t count7, char *pin_out,
    uint32_t *pin_length);

/* FormatX_PIN_Block_Decipherment deciphers an AES DUKPT format 4 block
 * (|block_type| 2, initial key chosen by |method|) or a Triple-DES DUKPT
 * format 0 block (|block_type| 1) into the clear PIN. Returns 1, or 0
 * (nothing written) for refused input or an invalid deciphered field. */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL FormatX_PIN_Block_Decipherment(
    int32_t method, int32_t block_type, const char *ksn_text, int32_t ksn_count,
    const char *bdk_text, int32_t bdk_count, const char *pan_text, int32_t pan_count,
    const char *pin_block_text, int32_t pin_block_count, char *out, uint32_t *out_length);

/* AES_DUPKT_PIN_Block_Decipher deciphers an AES DUKPT format 4 block and
 * writes the whole plain PIN field as 32 hex digits (33 bytes with the NUL).
 * |block_type| must be 2. Returns 1, or 0 (nothing written) for refused
 * input or a deciphered field that is not a valid format 4 field. */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL AES_DUPKT_PIN_Block_Decipher(
    int32_t method, int32_t block_type, const char *ksn_text, int32_t ksn_count,
    const char *bdk_text, int32_t bdk_count, const char *pan_text, int32_t pan_count,
    const char *pin_block_text, int32_t pin_block_count, char *out, uint32_t *out_length);

/* ------------------------------------------------------------------------
 * MAC
 * ------------------------------------------------------------------------ */

/* MacDataAlgrithm computes HMAC-SHA-256 of the hex message under the DUKPT
 * MAC key of the KSN (20 digits: Triple-DES DUKPT MAC variant; 24 digits: AES
 * DUKPT MAC usage) and the 32-digit BDK. Spaces are ignored. Writes 32 bytes
 * and the length 32. Returns 1, or 0 for refused input. */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL MacDataAlgrithm(const char *ksn_text, int32_t ksn_count,
                                                           const char *bdk_text, int32_t bdk_count,
                                                           const char *message_text,
                                                           int32_t message_count, uint8_t mac[32],
                                                           uint32_t *mac_length);

/* ------------------------------------------------------------------------
 * Device activation
 *
 * ActAuth keeps the device's KSN and challenge for ActRply and DEACTRPLY and
 * replaces the module's BDK text and working BDK; all three take the module
 * lock. ActAuth pauses and shows its messages without holding it.
 * ------------------------------------------------------------------------ */

/* ActAuth takes the device's 26-byte activation request (KSN, encrypted
 * challenge), decrypts the challenge under the masked DUKPT key and keeps it.
 * |cipher_type| 1 Triple-DES, 2 AES-128. Returns 1 accepted, 3 bad cipher
 * type, 5 challenge does not match the KSN, 0 for a BDK text shorter than 32
 * digits or a KSN counter of 0. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL ActAuth(const uint8_t request[26], const char *bdk_text,
                                                   int32_t cipher_type);

/* ActRply builds the 22-byte encrypted activation answer from the kept
 * challenge. Returns 1, or 0 for a BDK text shorter than 32 digits or a kept
 * KSN whose counter is 0. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL ActRply(const char *bdk_text, int32_t cipher_type,
                                                   uint8_t answer[22]);

/* DEACTRPLY builds the encrypted deactivation answer: 14 bytes to
 * |tdes_answer| for cipher type 1, otherwise 22 bytes to |aes_answer|.
 * Results as ActRply. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL DEACTRPLY(const char *bdk_text, int32_t cipher_type,
                                                     uint8_t tdes_answer[14],
                                                     uint8_t aes_answer[22]);

/* ------------------------------------------------------------------------
 * Key injection
 *
 * LoadDukptKey and LoadMasterKeyVask replace the module's texts; inject
 * records the check values the third steps compare; the first-step and stop
 * commands each chain one kept block from call to call. These take the
 * module lock (the loads pause before taking it). The second steps
 * (Load*CMD2) keep nothing and run concurrently.
 * ------------------------------------------------------------------------ */

/* LoadDukptKey derives the IPEK of |ksn_text| (16 digits) and |bdk_text| (32
 * digits) and writes the key-status (15 bytes), KSN (35) and IPEK (59)
 * packets. Returns 1, or 0 for texts shorter than 16 and 32 characters. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadDukptKey(const char *ksn_text, const char *bdk_text,
                                                        uint8_t status_packet[15],
                                                        uint8_t ksn_packet[35],
                                                        uint8_t key_packet[59]);

/* LoadMasterKeyVask writes the key-status (15 bytes) and master-key (59)
 * packets for the 16-bit |prefix_number| followed by the first 28 digits of
 * |key_text|. Returns 1, or 0 for a prefix outside 0-65535 or a key text
 * shorter than 28 characters. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadMasterKeyVask(int32_t prefix_number,
                                                             const char *key_text,
                                                             uint8_t status_packet[15],
                                                             uint8_t key_packet[59]);

/* inject prepares the key of a three-step key load and records its check
 * values: mode 1 takes |key_in| (8 or 16 bytes by |is_single|), mode 2 takes
 * 16 bytes, any other mode derives the IPEK of BDK |key_in| and |ksn| (whose
 * counter is cleared in place and copied to |ksn_out|). Returns 1. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL inject(int32_t mode, int32_t is_single, uint32_t reserved,
                                                  const uint8_t *key_in, uint8_t ksn[10],
                                                  uint8_t key_out[16], uint8_t ksn_out[10]);

/* LoadDukptCMD1 writes the 16-byte first-step command of a DUKPT key load
 * under |transport_key|. Returns 1. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadDukptCMD1(const uint8_t transport_key[16],
                                                         uint8_t *out_packet,
                                                         int32_t *out_length);

/* LoadDukptCMD2 recovers the command key from the device's 30-byte |reply|
 * and writes the packet carrying |ksn| (8 bytes) and |key| (16 bytes, or 8
 * when |is_single|): 64 or 48 bytes. Returns 1. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadDukptCMD2(const uint8_t transport_key[16],
                                                         int32_t is_single, const uint8_t ksn[8],
                                                         const uint8_t *key,
                                                         const uint8_t reply[30],
                                                         uint8_t *out_packet,
                                                         int32_t *out_length);

/* LoadDukptCMD3 checks the device's answer (|key_reply| 22 bytes,
 * |check_reply| 14 bytes) against the KSN and key check values. Returns 1
 * when both match, else 0. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadDukptCMD3(const uint8_t key_reply[22],
                                                         const uint8_t check_reply[14]);

/* LoadMasterCMD1 writes the 16-byte first-step command of a master-key load.
 * Returns 1. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadMasterCMD1(const uint8_t transport_key[16],
                                                          uint8_t *out_packet,
                                                          int32_t *out_length);

/* LoadMasterCMD2 writes the packet carrying the master key for |key_slot|:
 * 48 bytes, or 32 when |is_single|. Returns 1. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadMasterCMD2(const uint8_t transport_key[16],
                                                          int32_t is_single, int32_t key_slot,
                                                          const uint8_t *key,
                                                          const uint8_t reply[30],
                                                          uint8_t *out_packet,
                                                          int32_t *out_length);

/* LoadMasterCMD3 returns 1 when the device's answer carries the key check
 * value, else 0. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadMasterCMD3(const uint8_t key_reply[22],
                                                          const uint8_t check_reply[14]);

/* LoadBDKCMD1 writes the 16-byte first-step command of a BDK load. Returns 1. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadBDKCMD1(const uint8_t transport_key[16],
                                                       uint8_t *out_packet, int32_t *out_length);

/* LoadBDKCMD2 writes the 48-byte packet carrying the 16-byte BDK. Returns 1. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadBDKCMD2(const uint8_t transport_key[16],
                                                       const uint8_t key[16],
                                                       const uint8_t reply[30],
                                                       uint8_t *out_packet, int32_t *out_length);

/* LoadBDKCMD3 returns 1 when the device's answer carries the key check value,
 * else 0. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadBDKCMD3(const uint8_t key_reply[22],
                                                       const uint8_t check_reply[14]);

/* LoadAdminDukptCMD1 writes the 16-byte first-step command of an
 * administrative DUKPT key load. Returns 1. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadAdminDukptCMD1(const uint8_t transport_key[16],
                                                              uint8_t *out_packet,
                                                              int32_t *out_length);

/* LoadAdminDukptCMD2 writes the 64-byte packet carrying |ksn| (8 bytes) and
 * the 16-byte |key|. Returns 1. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadAdminDukptCMD2(const uint8_t transport_key[16],
                                                              const uint8_t ksn[8],
                                                              const uint8_t key[16],
                                                              const uint8_t reply[30],
                                                              uint8_t *out_packet,
                                                              int32_t *out_length);

/* LoadAdminDukptCMD3 returns 1 when both check values of the device's answer
 * match, else 0. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadAdminDukptCMD3(const uint8_t key_reply[22],
                                                              const uint8_t check_reply[14]);

/* StopMastorKey writes the 16-byte stop command under |transport_key|.
 * Returns 1. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL StopMastorKey(const uint8_t transport_key[16],
                                                         uint8_t *out_packet,
                                                         int32_t *out_length);

/* ------------------------------------------------------------------------
 * Public-key services
 *
 * Stateless, as are the codecs, the white list and the library ciphers
 * below: they run concurrently.
 * ------------------------------------------------------------------------ */

/* RSA_PSS signs |message_len| (0-256) bytes with RSASSA-PSS (SHA-256,
 * MGF1-SHA-256, 222-byte salt) under the 1410-byte key record file at
 * |key_path|, writing 256 bytes. Returns 1 or 0. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL RSA_PSS(uint8_t signature[256], const uint8_t *message,
                                                   int32_t message_len, const char *key_path);

/* Sign_FirmwareCode signs the SHA-256 of the firmware file with RSASSA-PKCS1-
 * v1_5 under the PEM key and writes the raw signature file, showing the hash,
 * "OK!" and "Sign_SUCCESS". Returns 1 signed, 0 firmware file not opened,
 * 0xFF any later failure. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL Sign_FirmwareCode(const char *firmware_path,
                                                             const char *key_path,
                                                             const char *signature_path);

/* getX509CertificationSubjectName renders the subject of a DER certificate
 * as "C=.., O=.., OU=.., CN=..". |out_len| holds the capacity of |out| on
 * entry and the text length on success. Returns 1 or 0. */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL getX509CertificationSubjectName(const uint8_t *der,
                                                                           int32_t der_len,
                                                                           char *out,
                                                                           int32_t *out_len);

/* verifyHostDataForRefreshToken checks a 256-byte RSASSA-PSS (SHA-256)
 * signature over |data| against the RSA key of a DER certificate. Returns 1
 * valid, 0 otherwise. */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL verifyHostDataForRefreshToken(
    const uint8_t *data, uint32_t data_len, const uint8_t *certificate, int32_t certificate_len,
    const uint8_t signature[256]);

/* signDataToDeviceForRefreshToken signs the 16-byte |value| with RSASSA-PSS
 * (SHA-256, 32-byte salt) under the 2048-bit PEM key at |key_path|, writing
 * 256 bytes and the length 256. Returns 1 or 0. */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL signDataToDeviceForRefreshToken(
    const char *key_path, const uint8_t value[16], uint8_t signature[256],
    uint32_t *signature_len);

/* RSA_PSS_Encrypt signs |data| with RSASSA-PSS (SHA-256, 32-byte salt) under
 * the 1152-byte packed private key, whose public exponent is the device
 * certificate's. |out| has 512 bytes: all are cleared, the first 256 receive
 * the signature. Returns 1, or 0 (|out| untouched) for a |packed_key_len|
 * under 1152, a |data_len| of 0 or less or an |out_len| under 512. */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL RSA_PSS_Encrypt(const uint8_t *packed_key,
                                                           int32_t packed_key_len,
                                                           const uint8_t *data, int32_t data_len,
                                                           uint8_t out[512], int32_t out_len);

/* RSA_PSS_Decrypt applies the raw RSA private-key operation of the packed key
 * to the 256-byte block |in|, writing 256 bytes. Returns 1, or 0 (|out|
 * untouched) for a |packed_key_len| under 1152, an |in_len| other than 256 or
 * an |out_len| under 256. */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL RSA_PSS_Decrypt(const uint8_t *packed_key,
                                                           int32_t packed_key_len,
                                                           const uint8_t *in, int32_t in_len,
                                                           uint8_t out[256], int32_t out_len);

/* ------------------------------------------------------------------------
 * Codecs, white list and library-backed ciphers
 * ------------------------------------------------------------------------ */

/* EncodeTo64FromBits clears the first four bytes of |out|, then writes the
 * Base64 text of |in_length| bytes with a NUL: |out| holds 4 * ceil(n / 3) + 1
 * bytes, and never fewer than 4. Returns 1, or 0 for a null |out| (or a null
 * |in| with a positive length). */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL EncodeTo64FromBits(char *out, const uint8_t *in,
                                                              int32_t in_length);

/* DecodeFrom64ToBits decodes the Base64 text |in| into at most |max_out|
 * bytes (0: no limit). Returns the byte count modulo 256, or 0xFF on an
 * invalid character or an exceeded limit. */
DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL DecodeFrom64ToBits(uint8_t *out, const char *in,
                                                              int32_t max_out);

/* PackWhiteListASN_1 packs a clear white list of 12-digit records (BIN low and
 * high bounds) into a DER Binblob (1,024 bytes suffice) and shows it. Returns
 * 1, or 0 for refused input. */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL PackWhiteListASN_1(const char *text, int32_t count,
                                                              uint8_t *out, uint32_t *out_length);

/* EncDec_TDESECB runs three-key Triple-DES ECB (|direction| 0 encrypt, 1
 * decrypt) over |out_len| bytes (a multiple of 8) of zero-padded |in| into
 * |out|. Returns 1, or 0 (output untouched) for a null key or input, lengths
 * off the block size, or an input that does not fit the output. */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL EncDec_TDESECB(int32_t direction, const uint8_t key[24],
                                                          const uint8_t *in, int32_t in_len,
                                                          uint8_t *out, int32_t out_len);

/* AES_Decrypt decrypts |length| bytes with AES-128 CBC and a zero IV. Returns
 * 1, or 0 for a refused key. */
DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL AES_Decrypt(const uint8_t *in, uint8_t *out,
                                                       const uint8_t key[16], int32_t length);

/* OPENSSL_Applink returns the table of C runtime file entry points that
 * OpenSSL uses across the module boundary (OpenSSL's applink prototype); the
 * same pointer on every call. */
DECRYPTDLL_EXPORT void **DECRYPTDLL_CDECL OPENSSL_Applink(void);

/* ------------------------------------------------------------------------
 * Extension: operator messages
 *
 * The handler may be replaced from any thread; a message already being shown
 * keeps the handler it started with. Messages of exports called on several
 * threads reach the handler on those threads, possibly at the same time.
 * ------------------------------------------------------------------------ */

/* A message handler shows |text| with |caption| and returns the button
 * pressed (1 OK, 2 Cancel). |type| is the Windows message-box type: 0 OK,
 * 1 OK/Cancel. */
typedef int(DECRYPTDLL_CALL *DecryptDLL_MessageHandler)(void *context, const char *text,
                                                         const char *caption, unsigned int type);

/* DecryptDLL_SetMessageHandler routes the library's operator messages to
 * |handler| (NULL restores the default: the system message box on Windows,
 * elsewhere an unseen message answered OK). */
DECRYPTDLL_EXPORT void DECRYPTDLL_CALL DecryptDLL_SetMessageHandler(DecryptDLL_MessageHandler handler,
                                                                     void *context);

#ifdef __cplusplus
}
#endif

#endif /* DECRYPTDLL_H */
