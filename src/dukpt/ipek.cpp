// ANSI X9.24-1 A.6 initial PIN encryption key (IPEK) derivation.
#include <cstring>

#include "ciphers/tdes_cipher.h"
#include "dukpt/dukpt.h"
#include "dukpt/key_mask.h"
#include "frame/secure_bytes.h"

namespace decryptdll {
namespace {

// The KSN's first 8 bytes with the counter bits of byte 7 cleared, in both
// halves of |ipek|.
void LoadInitialKsn(const uint8_t* ksn, Key16& ipek) noexcept {
  std::memcpy(ipek.data(), ksn, 8);
  ipek[7] &= 0xE0;
  std::memcpy(ipek.data() + 8, ipek.data(), 8);
}

}  // namespace

void DeriveIpek(const uint8_t* ksn, const uint8_t bdk[16], uint8_t out[16]) noexcept {
  Key16 ipek;
  LoadInitialKsn(ksn, ipek);
  // Left half under the BDK, right half under the masked BDK, from one key
  // schedule of the BDK.
  TdesCipher cipher;
  cipher.TdesEncryptPair(ipek.data(), ipek.data() + 8, bdk, HalfKeyMaskRounds());
  std::memcpy(out, ipek.data(), 16);
}

void DeriveIpekLeftHalf(const uint8_t* ksn, const uint8_t bdk[16], uint8_t out[8]) noexcept {
  Key16 ipek;
  LoadInitialKsn(ksn, ipek);
  TdesCipher cipher;
  cipher.TdesEncrypt(ipek.data(), bdk, 1);
  std::memcpy(out, ipek.data(), 8);
}

bool DeriveIpek(const uint8_t* ksn, const uint8_t bdk[16], uint8_t* out, int key_type) noexcept {
  if (key_type == 3) {
    DeriveIpek(ksn, bdk, out);
  } else if (key_type == 2) {
    DeriveIpekLeftHalf(ksn, bdk, out);
  } else {
    return false;
  }
  return true;
}

}  // namespace decryptdll
