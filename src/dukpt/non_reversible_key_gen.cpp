// ANSI X9.24-1 A.2 non-reversible key generation.
#include <cstring>

#include "dukpt/dukpt_originator.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

namespace {
constexpr uint8_t kKeyMask[16] = {0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0,
                                  0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0};

// CR = DES-encrypt(CR1 XOR KR) under KL, XOR KR.
void HalfKey(TdesCipher& cipher, const uint8_t key[16], const uint8_t cr1[8],
             uint8_t out[8]) noexcept {
  XorBytes(cr1, key + 8, out, 8);
  cipher.DesEncrypt(out, key, 1);
  XorBytes(out, key + 8, out, 8);
}
}  // namespace

void NonReversibleKeyGen(TdesCipher& cipher, const uint8_t key[16], const uint8_t cr1[8],
                         uint8_t out[16]) noexcept {
  Key16 k;
  std::memcpy(k.data(), key, 16);
  SecureBytes<8> register_1;
  std::memcpy(register_1.data(), cr1, 8);

  Key16 result;
  HalfKey(cipher, k.data(), register_1.data(), result.data() + 8);  // CR2
  XorBytes(k.data(), kKeyMask, k.data(), 16);
  HalfKey(cipher, k.data(), register_1.data(), result.data());  // CR1
  std::memcpy(out, result.data(), 16);
}

}  // namespace decryptdll
