// The ANSI X9.24-1 key mask C0C0C0C000000000 C0C0C0C000000000 of the IPEK's
// right half and of the non-reversible key generation.
#pragma once

#include <cstdint>

#include "ciphers/tdes_cipher.h"

namespace decryptdll {

// kHalfKeyMask is the mask of each 8-byte half of a double-length key.
inline constexpr uint8_t kHalfKeyMask[8] = {0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0};

// HalfKeyMaskRounds is kHalfKeyMask with its DES round keys, made once, so
// that a key and its masked twin share one key schedule.
inline const DesKeyMask& HalfKeyMaskRounds() {
  static const DesKeyMask mask = MakeDesKeyMask(kHalfKeyMask);
  return mask;
}

}  // namespace decryptdll
