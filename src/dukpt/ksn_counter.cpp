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

namespace {

// Binomial coefficient C(n, k) for n <= 32; exact in 64 bits.
uint64_t Binomial(int n, int k) noexcept {
  if (k < 0 || k > n) return 0;
  uint64_t result = 1;
  for (int i = 1; i <= k; ++i) result = result * static_cast<uint64_t>(n - k + i) / i;
  return result;
}

// How many values in [0, limit) of |width| bits have at most |max_ones|
// one-bits (zero included).
uint64_t CountBelow(uint64_t limit, int width, int max_ones) noexcept {
  uint64_t count = 0;
  int ones = 0;
  for (int bit = width - 1; bit >= 0 && ones <= max_ones; --bit) {
    if ((limit >> bit) & 1) {
      // Values that keep the higher bits of |limit| and have 0 here.
      for (int k = 0; k <= max_ones - ones; ++k) count += Binomial(bit, k);
      ++ones;
    }
  }
  return count;
}

}  // namespace

bool IsUsableCounter(DukptCounterRule rule, uint64_t counter) noexcept {
  return counter != 0 && counter < (uint64_t{1} << rule.width) &&
         std::popcount(counter) <= rule.max_one_bits;
}

uint64_t NextUsableCounter(DukptCounterRule rule, uint64_t counter) noexcept {
  const uint64_t end = uint64_t{1} << rule.width;
  uint64_t next = counter;
  do {
    // Adding the lowest one-bit skips every value that would set more bits
    // below it, that is every counter with too many one-bits.
    next = std::popcount(next) < rule.max_one_bits ? next + 1 : next + (next & (~next + 1));
  } while (next < end && !IsUsableCounter(rule, next));
  return next;
}

uint64_t RemainingUsableCounters(DukptCounterRule rule, uint64_t counter) noexcept {
  const uint64_t end = uint64_t{1} << rule.width;
  if (counter >= end - 1) return 0;
  return CountBelow(end, rule.width + 1, rule.max_one_bits) -
         CountBelow(counter + 1, rule.width + 1, rule.max_one_bits);
}

}  // namespace decryptdll
