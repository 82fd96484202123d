// ANSI X9.24-1 A.2 non-reversible key generation: the one place the library
// makes it, for the originator's single steps and the host's chains.
#include <cstddef>
#include <cstdint>

#include "ciphers/tdes_cipher.h"
#include "dukpt/dukpt_originator.h"
#include "dukpt/key_mask.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

void NonReversibleChain(const uint8_t key[16], const uint8_t (*registers)[8], std::size_t steps,
                        const DesKeyMask& mask, uint8_t out[16]) noexcept {
  // Every value of a step is permuted in once (the key, the register, the
  // mask) and the step's XORs run between the permutations; only the left
  // half is taken back out every step, for its key schedule. The masked key
  // L XOR m is never formed: its round keys are L's XOR the mask's.
  struct Schedules {
    uint32_t key[32];
    uint32_t masked[32];
  } schedules;
  const DesHalves m = DesPermuteIn(mask.bytes);
  DesHalves left = DesPermuteIn(key);
  DesHalves right = DesPermuteIn(key + 8);
  for (std::size_t i = 0; i < steps; ++i) {
    ExpandDesEncryptKey(left, schedules.key);
    for (int w = 0; w < 32; ++w) schedules.masked[w] = schedules.key[w] ^ mask.round_keys[w];
    DesHalves plain = DesPermuteIn(registers[i]) ^ right;
    DesHalves masked = plain ^ m;
    DesEncryptPairPermuted(plain, schedules.key, masked, schedules.masked);
    left = masked ^ right ^ m;
    right = plain ^ right;
  }
  DesPermuteOut(left, out);
  DesPermuteOut(right, out + 8);
  Cleanse(&schedules, sizeof(schedules));
}

void NonReversibleKeyGen(const uint8_t key[16], const uint8_t cr1[8], uint8_t out[16]) noexcept {
  const uint8_t(*registers)[8] = reinterpret_cast<const uint8_t(*)[8]>(cr1);
  NonReversibleChain(key, registers, 1, HalfKeyMaskRounds(), out);
}

}  // namespace decryptdll
