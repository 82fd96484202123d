// The parts of the bitsliced DES (des_bitslice.h) that need no AVX2: the
// processor check and the lane masks.
#include "ciphers/des_bitslice.h"

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace decryptdll {

bool DesBitsliceAvailable() noexcept { return Cpu().avx2; }

DesPlane DesLaneRange(std::size_t first, std::size_t count) noexcept {
  DesPlane plane{};
  for (std::size_t lane = first; lane < first + count && lane < kDesBitsliceLanes; ++lane) {
    SetDesLane(plane, lane);
  }
  return plane;
}

}  // namespace decryptdll
