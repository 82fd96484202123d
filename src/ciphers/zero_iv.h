// The all-zero chaining IV.
#pragma once

#include <cstdint>

namespace decryptdll {

// kZeroIv is the IV of every CBC pass that takes no IV argument: Triple-DES
// reads its first 8 bytes, AES all 16. Never written.
inline constexpr uint8_t kZeroIv[16] = {};

}  // namespace decryptdll
