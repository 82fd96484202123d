// The key block tests' independent reference: versions A-D written
// literally on OpenSSL's EVP ciphers and EVP_MAC "CMAC", sharing no code
// with the library. Its own known answers (the KBEK and KBMK of the
// published examples, their MACs and keys) are checked in
// known_answers_test.cpp.
#pragma once

#include <string>

#include "support/test_util.h"

namespace decryptdll::test::key_block_reference {

struct BindingKeys {
  Bytes kbek;
  Bytes kbmk;
};

// KBEK and KBMK: the TR-31 variants (A, C) or the CMAC derivation (B, D).
BindingKeys Derive(char version, const Bytes& kbpk);

// The key block of |header| (complete, length digits included) and the
// clear |payload| (key length, key, padding) under |kbpk|.
std::string Wrap(char version, const Bytes& kbpk, const std::string& header, const Bytes& payload);

// The clear payload of |block| whose header is its first |header_length|
// characters, or empty when the MAC does not verify.
Bytes Unwrap(char version, const Bytes& kbpk, const std::string& block, std::size_t header_length);

// The payload a wrap builds: the key length in bits (2 bytes), the key,
// |padding|.
Bytes Payload(const Bytes& key, const Bytes& padding);

// Check values over OpenSSL: legacy (ECB of a zero block) and CMAC of a
// zero block, for algorithm T, D or A; the leftmost |length| bytes.
Bytes LegacyKcv(char algorithm, const Bytes& key, std::size_t length);
Bytes CmacKcv(char algorithm, const Bytes& key, std::size_t length);

}  // namespace decryptdll::test::key_block_reference
