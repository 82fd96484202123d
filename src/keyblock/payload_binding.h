// The cryptographic binding of a key block's payload (the key length, the
// key and its padding) to its header, per version:
//  A, C: CBC encryption under the KBEK with the first eight header
//        characters as IV, then ISO/IEC 9797-1 MAC algorithm 1 (CBC-MAC,
//        padding method 1) under the KBMK over header and cipher text, the
//        leftmost 4 bytes kept;
//  B, D: CMAC under the KBMK over header and clear payload (8 bytes for
//        Triple-DES, 16 for AES), then CBC encryption under the KBEK with
//        that MAC as IV.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "keyblock/binding_keys.h"

namespace decryptdll {

// SealPayload encrypts |payload| (whole cipher blocks) in place and writes
// its MAC (KeyBlockMacSize(version) bytes) to |mac|. False (nothing
// changed) when the keys or lengths do not fit the version.
[[nodiscard]] bool SealPayload(char version, const BindingKeys& keys, std::string_view header,
                               std::span<uint8_t> payload, std::span<uint8_t> mac);

// OpenPayload verifies |mac| (in constant time) and decrypts |payload| in
// place. For A and C the MAC is checked before anything is decrypted; for B
// and D over the decrypted payload, which is wiped when it fails. False
// when the MAC does not verify or the lengths do not fit.
[[nodiscard]] bool OpenPayload(char version, const BindingKeys& keys, std::string_view header,
                               std::span<uint8_t> payload, std::span<const uint8_t> mac);

}  // namespace decryptdll
