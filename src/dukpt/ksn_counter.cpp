// The counters of Triple-DES DUKPT (21 bits at the end of a 10-byte KSN) and
// AES DUKPT (32 bits big-endian at the end of a 12-byte KSN), and the bit
// helpers of the originator.
#include <bit>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_originator.h"

namespace decryptdll {

uint32_t KsnCounter(const uint8_t ksn[10]) noexcept {
  return (static_cast<uint32_t>(ksn[7] & 0x1F) << 16) | (static_cast<uint32_t>(ksn[8]) << 8) |
         ksn[9];
}

void ClearCounter(uint8_t ksn[10]) noexcept {
  ksn[7] &= 0xE0;
  ksn[8] = 0;
  ksn[9] = 0;
}

void WriteCounter(uint8_t ksn[10], uint32_t counter) noexcept {
  // Only the 21 counter bits are written, so a counter that has run past the
  // range never changes the initial key ID bits of byte 7.
  counter &= kDukptCounterMask;
  ksn[7] = static_cast<uint8_t>((ksn[7] & 0xE0) | (counter >> 16));
  ksn[8] = static_cast<uint8_t>(counter >> 8);
  ksn[9] = static_cast<uint8_t>(counter);
}

uint32_t AesKsnCounter(const uint8_t ksn[12]) noexcept {
  return (static_cast<uint32_t>(ksn[8]) << 24) | (static_cast<uint32_t>(ksn[9]) << 16) |
         (static_cast<uint32_t>(ksn[10]) << 8) | ksn[11];
}

int CountOneBits(uint32_t counter) noexcept { return std::popcount(counter & kDukptCounterMask); }

uint32_t CounterPrefix(uint32_t counter, uint8_t n) noexcept {
  uint32_t kept = 0;
  int met = 0;
  for (uint32_t bit = 0x100000; bit != 0 && met < n; bit >>= 1) {
    if ((counter & bit) != 0) {
      kept |= bit;
      ++met;
    }
  }
  return kept;
}

int RegisterIndex(uint32_t value) noexcept {
  value &= kDukptCounterMask;
  if (value == 0) return -1;
  return 20 - std::countr_zero(value);
}

}  // namespace decryptdll
