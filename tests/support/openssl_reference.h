// The tests' independent reference cryptography: one-shot EVP ciphers and
// the host-side DUKPT derivations (ANSI X9.24-1 Triple-DES DUKPT and
// ANSI X9.24-3 AES-128 DUKPT), written literally on OpenSSL and sharing no
// code with the library. Its own known answers are checked in
// tests/dukpt/reference_test.cpp.
//
// Every function fails the calling test (and returns an empty result) when
// OpenSSL refuses the operation or an argument has the wrong length.
#pragma once

#include <cstdint>
#include <string>

#include "support/test_util.h"

namespace decryptdll::test::reference {

// ---- EVP one-shots -----------------------------------------------------------

// One run of the OpenSSL cipher |name| ("DES-EDE-CBC", "AES-128-ECB", ...)
// without padding. |key| must have the cipher's key length; |iv| is empty
// for an all-zero IV, otherwise its leading IV-length bytes are used (ECB
// ignores it); |data| must be a whole number of blocks.
Bytes Cipher(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& data,
             bool encrypt);

// Single DES ECB (three-key Triple-DES with K1 = K2 = K3 = |key8|).
Bytes DesEcb(const Bytes& key8, const Bytes& data, bool encrypt = true);
// Two-key Triple-DES (K1 K2 K1) ECB and CBC.
Bytes TdesEcb(const Bytes& key16, const Bytes& data, bool encrypt = true);
Bytes TdesCbc(const Bytes& key16, const Bytes& iv, const Bytes& data, bool encrypt);
// AES ECB with a key of 16, 24 or 32 bytes; AES-128 CBC.
Bytes AesEcb(const Bytes& key, const Bytes& data, bool encrypt = true);
Bytes AesCbc(const Bytes& key16, const Bytes& iv, const Bytes& data, bool encrypt);

// Key check values: the first three bytes of a zero block encrypted under a
// single-length DES key or a double-length Triple-DES key.
Bytes DesKcv(const Bytes& key8);
Bytes TdesKcv(const Bytes& key16);

// Byte-wise XOR of two strings of the same length.
Bytes Xor(const Bytes& a, const Bytes& b);

// HMAC-SHA-256 of |message| under |key| by OpenSSL's EVP_MAC.
Bytes HmacSha256(const Bytes& key, const Bytes& message);

// ---- ANSI X9.24-1 Triple-DES DUKPT -------------------------------------------

// The 21-bit transaction counter of a 10-byte KSN.
uint32_t TdesCounter(const Bytes& ksn10);

// The initial PIN encryption key of a double-length BDK and the first eight
// KSN bytes (counter bits cleared); longer KSNs (AES DUKPT) are accepted.
Bytes Ipek(const Bytes& bdk16, const Bytes& ksn);

// Non-reversible key generation of key register |key16| and crypto
// register |cr8|.
Bytes NonReversibleKey(const Bytes& key16, const Bytes& cr8);

// The host derivation of the transaction key: one non-reversible key
// generation per counter one-bit, high bit first (valid for counters with
// at most ten one-bits).
Bytes TransactionKey(const Bytes& bdk16, const Bytes& ksn10);

// The PIN variant of the transaction key, and the data key: the data
// variant with each half Triple-DES encrypted under the variant key.
Bytes PinKey(const Bytes& bdk16, const Bytes& ksn10);
Bytes DataKey(const Bytes& bdk16, const Bytes& ksn10);

// The counter an originator run forward from 1 last produces a key for: the
// largest value not above |counter| with at most ten one-bits.
uint32_t LastForwardCounter(uint32_t counter);

// ---- ANSI X9.24-3 AES-128 DUKPT ----------------------------------------------

inline constexpr uint16_t kAesPinUsage = 0x1000;
inline constexpr uint16_t kAesMacBothUsage = 0x2002;
inline constexpr uint16_t kAesDataBothUsage = 0x3002;

// The 32-bit transaction counter of a 12-byte KSN (bytes 8-11).
uint32_t AesCounter(const Bytes& ksn12);

// The initial key from the first eight KSN bytes; |length_field| is the
// length field of the derivation data: 0x0080 in the standard, 0x0000 in the
// library's initial-key derivation.
Bytes AesInitialKey(const Bytes& bdk16, const Bytes& ksn12, uint16_t length_field);

// The working key of |usage| from an initial key: intermediate keys along
// the one-bits of |counter| from bit 31, then the working-key step; KSN bytes
// 4-7 enter the derivation data.
Bytes AesWorkingKeyAt(const Bytes& initial_key, const Bytes& ksn12, uint32_t counter,
                      uint16_t usage);
// The same with the KSN's own counter.
Bytes AesWorkingKeyFrom(const Bytes& initial_key, const Bytes& ksn12, uint16_t usage);

// The library's AES DUKPT working key (initial-key length field 0x0000).
Bytes AesWorkingKey(const Bytes& bdk16, const Bytes& ksn12, uint16_t usage);

}  // namespace decryptdll::test::reference
