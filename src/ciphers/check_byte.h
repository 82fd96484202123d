// The XOR check byte (longitudinal redundancy check) of the device packets
// and of the DUKPT future-key registers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decryptdll {

// LongitudinalCheck is the XOR of the |length| bytes at |data|.
inline uint8_t LongitudinalCheck(const uint8_t* data, std::size_t length) noexcept {
  uint8_t check = 0;
  for (std::size_t i = 0; i < length; ++i) check ^= data[i];
  return check;
}

}  // namespace decryptdll
