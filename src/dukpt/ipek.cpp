// ANSI X9.24-1 A.6 initial PIN encryption key (IPEK) derivation.
#include <cstring>

#include "ciphers/tdes_cipher.h"
#include "dukpt/dukpt.h"
#include "dukpt/key_mask.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

bool DeriveIpek(const uint8_t* ksn, const uint8_t bdk[16], uint8_t* out, int key_type) noexcept {
  if (key_type != 2 && key_type != 3) return false;

  // The KSN's first 8 bytes with the counter bits of byte 7 cleared.
  uint8_t register_8[8];
  std::memcpy(register_8, ksn, 8);
  register_8[7] &= 0xE0;

  TdesCipher cipher;
  Key16 ipek;
  std::memcpy(ipek.data(), register_8, 8);
  if (key_type == 3) {
    // Left half under the BDK, right half under the masked BDK, from one key
    // schedule of the BDK.
    std::memcpy(ipek.data() + 8, register_8, 8);
    cipher.TdesEncryptPair(ipek.data(), ipek.data() + 8, bdk, HalfKeyMaskRounds());
    std::memcpy(out, ipek.data(), 16);
  } else {
    cipher.TdesEncrypt(ipek.data(), bdk, 1);
    std::memcpy(out, ipek.data(), 8);
  }
  return true;
}

}  // namespace decryptdll
