// The independent references of the tool's interface tests, written on
// OpenSSL EVP and sharing no code with the library: ANSI X9.24-3 AES DUKPT
// of every BDK size and working-key type, ISO 9564-1 PIN blocks of formats 0
// to 4, ISO/IEC 9797-1 MAC algorithms 1 and 3, CMAC and HMAC-SHA-256.
#pragma once

#include <cstdint>
#include <string>

#include "support/test_util.h"

namespace decryptdll::tool_test::reference {

using test::Bytes;

// ---- ANSI X9.24-3 AES DUKPT --------------------------------------------------

// A key type of the derivation data: its --working-key name, algorithm
// indicator and length in bits (2TDEA, 3TDEA, AES-128, AES-192, AES-256).
struct AesDukptKeyType {
  const char* name;
  uint16_t indicator;
  uint16_t bits;
};
inline constexpr AesDukptKeyType kAesDukptKeyTypes[] = {{"tdes2", 0, 128},
                                                        {"tdes3", 1, 192},
                                                        {"aes128", 2, 128},
                                                        {"aes192", 3, 192},
                                                        {"aes256", 4, 256}};
// The type of an AES BDK or initial key of |bytes| bytes.
const AesDukptKeyType& AesTypeOfKey(std::size_t bytes);

// The initial key of |bdk| for the initial key ID in |ksn12| bytes 0-7; the
// derivation data's length field is the key's length (|standard|) or 0 (the
// library's own form).
Bytes AesDukptInitialKey(const Bytes& bdk, const Bytes& ksn12, bool standard);

// The working key of key usage |usage| (0x1000 PIN, 0x2000-0x2002 MAC,
// 0x3000-0x3002 data) and |type| for the counter of |ksn12|, from the
// initial key.
Bytes AesDukptWorkingKey(const Bytes& initial_key, const Bytes& ksn12, uint16_t usage,
                         const AesDukptKeyType& type);

// ---- ISO 9564-1 PIN blocks -----------------------------------------------------

// The block of |pin| in |format| enciphered under |key| (Triple-DES of 16
// or 24 bytes for formats 0-3, AES for format 4). |fill| is the 8 bytes the
// tool's --fill takes: nibble i fills nibble i of the PIN field of formats 1
// and 3; the random half of format 4.
Bytes PinBlock(int format, const Bytes& key, const std::string& pin, const std::string& pan,
               const Bytes& fill);

// ---- MACs ------------------------------------------------------------------------

// ISO/IEC 9797-1 padding method 1, 2 or 3 of |message| for a block of |n|.
Bytes Iso9797Pad(const Bytes& message, int method, std::size_t n);
// MAC algorithm 1: the last CBC block under a DES (8), Triple-DES (16, 24)
// or AES key (|aes|).
Bytes Iso9797Mac1(const Bytes& key, bool aes, const Bytes& message, int padding);
// MAC algorithm 3 (ANSI X9.19): single-DES CBC under K, the last block
// deciphered under K' and enciphered under K again.
Bytes Iso9797Mac3(const Bytes& key16, const Bytes& message, int padding);
// CMAC by EVP_MAC: an AES key, or a DES or Triple-DES key (|aes| false).
Bytes Cmac(const Bytes& key, bool aes, const Bytes& message);
// HMAC-SHA-256 by EVP_MAC.
Bytes HmacSha256(const Bytes& key, const Bytes& message);

}  // namespace decryptdll::tool_test::reference
