// The receiving host's direct derivation of a Triple-DES DUKPT transaction
// key (ANSI X9.24-1 A.2): one non-reversible key generation per counter
// one-bit.
#include <cstddef>
#include <cstring>

#include "dukpt/dukpt_originator.h"
#include "dukpt/key_mask.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

void HostTransactionKey(const uint8_t ipek[16], const uint8_t ksn[10], uint32_t counter,
                        uint8_t out[16]) noexcept {
  // The crypto register of each step: the rightmost 8 KSN bytes carrying the
  // counter bits processed so far. The registers are public; the steps then
  // run as one chain, so the keys in between are never stored.
  uint8_t ksn_register[10];
  std::memcpy(ksn_register, ksn, 10);
  ClearCounter(ksn_register);
  uint8_t registers[21][8];
  std::size_t steps = 0;
  uint32_t processed = 0;
  for (uint32_t bit = 0x100000; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    processed |= bit;
    WriteCounter(ksn_register, processed);
    std::memcpy(registers[steps++], ksn_register + 2, 8);
  }
  // The transaction key is made in a wiped buffer of its own: the caller
  // applies its variant to |out| in place.
  Key16 key;
  NonReversibleChain(ipek, registers, steps, HalfKeyMaskRounds(), key.data());
  std::memcpy(out, key.data(), 16);
}

}  // namespace decryptdll
