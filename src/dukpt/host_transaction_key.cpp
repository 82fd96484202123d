// The receiving host's direct derivation of a Triple-DES DUKPT transaction
// key (ANSI X9.24-1 A.2): one non-reversible key generation per counter
// one-bit.
#include <cstring>

#include "dukpt/dukpt_originator.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

void HostTransactionKey(TdesCipher& cipher, const uint8_t ipek[16], const uint8_t ksn[10],
                        uint32_t counter, uint8_t out[16]) noexcept {
  uint8_t ksn_register[10];
  std::memcpy(ksn_register, ksn, 10);
  ClearCounter(ksn_register);

  Key16 key;
  std::memcpy(key.data(), ipek, 16);
  uint32_t processed = 0;
  for (uint32_t bit = 0x100000; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    processed |= bit;
    WriteCounter(ksn_register, processed);
    NonReversibleKeyGen(cipher, key.data(), ksn_register + 2, key.data());
  }
  std::memcpy(out, key.data(), 16);
}

}  // namespace decryptdll
