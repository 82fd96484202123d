// ANSI X9.24-1 A.2 non-reversible key generation.
#include <cstring>

#include "dukpt/dukpt_originator.h"
#include "dukpt/key_mask.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

void NonReversibleKeyGen(TdesCipher& cipher, const uint8_t key[16], const uint8_t cr1[8],
                         uint8_t out[16]) noexcept {
  // The masked key K' = K XOR C0C0C0C000000000C0C0C0C000000000 is never
  // formed: KL' is keyed through the mask's round keys, and KR' enters as
  // KR XOR the half mask.
  // |key| is read in full before |out|, which may alias it, is written.
  const uint8_t* left = key;
  const uint8_t* right = key + 8;

  // CR2 = DES-encrypt(CR1 XOR KR) under KL, XOR KR; CR1' the same under K'.
  Key16 result;
  uint8_t* cr1_new = result.data();
  uint8_t* cr2 = result.data() + 8;
  for (int i = 0; i < 8; ++i) {
    cr2[i] = static_cast<uint8_t>(cr1[i] ^ right[i]);
    cr1_new[i] = static_cast<uint8_t>(cr1[i] ^ right[i] ^ kHalfKeyMask[i]);
  }
  cipher.DesEncryptPair(cr2, cr1_new, left, HalfKeyMaskRounds());
  for (int i = 0; i < 8; ++i) {
    cr2[i] ^= right[i];
    cr1_new[i] ^= static_cast<uint8_t>(right[i] ^ kHalfKeyMask[i]);
  }
  std::memcpy(out, result.data(), 16);
}

}  // namespace decryptdll
