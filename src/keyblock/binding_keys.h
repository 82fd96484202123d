// The key block encryption key (KBEK) and key block MAC key (KBMK) that a
// key block protection key (KBPK) yields for each version:
//  A, C: the key variant method of ASC X9 TR-31: KBEK = KBPK XOR 45..45,
//        KBMK = KBPK XOR 4D..4D;
//  B:    the Triple-DES CMAC derivation of ANSI X9.143 (TR-31:2018);
//  D:    the AES-CMAC derivation of ANSI X9.143 and ISO 20038.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/secure_bytes.h"

namespace decryptdll {

// BindingKeys holds both derived keys, each as long as the KBPK, and wipes
// them when it goes out of scope.
struct BindingKeys {
  SecureBytes<32> encryption;
  SecureBytes<32> authentication;
  std::size_t size = 0;

  std::span<const uint8_t> kbek() const noexcept { return {encryption.data(), size}; }
  std::span<const uint8_t> kbmk() const noexcept { return {authentication.data(), size}; }
};

// KbpkFits answers whether |size| bytes is a KBPK of |version|: Triple-DES
// of 16 or 24 bytes for A, B and C, AES of 16, 24 or 32 bytes for D.
bool KbpkFits(char version, std::size_t size) noexcept;

// DeriveBindingKeys writes the KBEK and KBMK of |kbpk| for |version| to
// |keys|; false (keys left empty) for another version or a KBPK that does
// not fit it.
[[nodiscard]] bool DeriveBindingKeys(char version, std::span<const uint8_t> kbpk,
                                     BindingKeys& keys) noexcept;

}  // namespace decryptdll
