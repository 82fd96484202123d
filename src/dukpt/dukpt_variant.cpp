// The Triple-DES DUKPT key variants: PIN and MAC masks of ANSI X9.24-1, and
// the data key (data mask, then the one-way step of ANSI X9.24-1:2009).
#include <cstring>

#include "dukpt/dukpt_originator.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

void ApplyDukptVariant(TdesCipher& cipher, uint8_t variant, uint8_t key[16]) noexcept {
  switch (variant) {
    case kDukptPin:
      key[7] ^= 0xFF;
      key[15] ^= 0xFF;
      return;
    case kDukptMac:
      key[6] ^= 0xFF;
      key[14] ^= 0xFF;
      return;
    case kDukptData: {
      key[5] ^= 0xFF;
      key[13] ^= 0xFF;
      // One-way step: both halves are encrypted under the same masked key,
      // taken before either half changes.
      Key16 variant_key;
      std::memcpy(variant_key.data(), key, 16);
      cipher.TdesEncrypt(key, variant_key.data(), 2);
      return;
    }
    default:
      return;
  }
}

}  // namespace decryptdll
