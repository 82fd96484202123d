// The key lengths of the algorithms a key block can carry, and the KBPK
// algorithm of each version.
#include "keyblock/key_block.h"

namespace decryptdll {

std::size_t ObfuscatedKeyLength(char algorithm) noexcept {
  switch (algorithm) {
    case 'T':
      return 24;
    case 'A':
      return 32;
    case 'D':
      return 8;
    default:
      return 0;
  }
}

bool KeyLengthFits(char algorithm, std::size_t size) noexcept {
  switch (algorithm) {
    case 'T':
      return size == 16 || size == 24;
    case 'D':
      return size == 8;
    case 'A':
      return size == 16 || size == 24 || size == 32;
    default:
      return size >= 1;
  }
}

char KbpkAlgorithm(char version) noexcept { return version == kKeyBlockVersionD ? 'A' : 'T'; }

}  // namespace decryptdll
