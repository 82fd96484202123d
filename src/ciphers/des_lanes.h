// DES lanes: many independent DES and Triple-DES blocks, each under its own
// key, run side by side. One block's rounds are a chain of dependent table
// lookups; blocks of other keys interleaved with it keep the processor's
// load ports busy while each chain waits, as the batch derivations of
// DUKPT keys (dukpt_batch.h) and the batch PIN decipherments
// (pin_block_batch.h) need. Built on TdesCipher's rounds and key schedule
// (tdes_cipher.h), between the permutations; results are those of DES.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/tdes_cipher.h"

namespace decryptdll {

// The blocks one pass of the rounds runs in lockstep. Four: two blocks
// leave the load ports half idle, eight spill the halves and the key
// pointers out of the sixteen registers and gain nothing over four
// (bench/tdes_lanes_bench.cpp, BM_DesLanes).
inline constexpr std::size_t kDesLaneWidth = 4;

// The 32 round-key words of one DES key in the order one direction's
// rounds take them (the encryption order encrypts, its reverse decrypts).
// Its owner wipes it.
struct DesRoundKeys {
  uint32_t words[32];
};

// ReverseDesRoundKeys writes |keys| in reverse round order to |reversed|
// (not |keys|): encryption round keys become decryption round keys.
void ReverseDesRoundKeys(const DesRoundKeys& keys, DesRoundKeys& reversed) noexcept;

// MaskDesRoundKeys writes to |masked| the round keys of the key XOR
// |mask| (DesKeyMask): |keys| XOR the mask's round keys, taken in reverse
// when |keys| are in decryption order. |masked| may be |keys|.
void MaskDesRoundKeys(const DesRoundKeys& keys, const DesKeyMask& mask, bool decryption_order,
                      DesRoundKeys& masked) noexcept;

// RunDesLanes runs the sixteen rounds and the exchange of the halves of
// DES on every block of |blocks|, held between the permutations
// (DesPermuteIn), block i under the round keys |keys[i]|, in place:
// kDesLaneWidth blocks at a time, a remainder in smaller groups. |keys| has
// the blocks' count. A Triple-DES block is three runs, the permutations
// left out between them as they cancel.
void RunDesLanes(std::span<DesHalves> blocks, std::span<const uint32_t* const> keys) noexcept;

// One Triple-DES block of a lane run: |key| of 16 bytes (K1 K2, K3 = K1)
// or 24 (K1 K2 K3), parity bits ignored; 8 bytes read from |in| and
// written to |out|, which may be |in|.
struct TripleDesLaneBlock {
  std::span<const uint8_t> key;
  const uint8_t* in;
  uint8_t* out;
};

// TripleDesEncryptLanes and TripleDesDecryptLanes encrypt (E K1, D K2,
// E K3) or decrypt (D K3, E K2, D K1) every block under its own key, the
// key schedules of kDesLaneWidth blocks made and run together in wiped
// memory. A block whose key is of another length is left as it was.
void TripleDesEncryptLanes(std::span<const TripleDesLaneBlock> blocks) noexcept;
void TripleDesDecryptLanes(std::span<const TripleDesLaneBlock> blocks) noexcept;

}  // namespace decryptdll
