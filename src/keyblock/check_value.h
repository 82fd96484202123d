// Key check values of the block cipher keys a key block can carry or be
// protected by: Triple-DES (algorithm T, 16 or 24 bytes), DES (D, 8 bytes)
// and AES (A, 16, 24 or 32 bytes), by either method of ANSI X9.24-1:2017
// and ANSI X9.143 (KCV algorithm 00 legacy, 01 CMAC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace decryptdll {

enum class KcvMethod : uint8_t {
  kLegacy = 0,  // leftmost bytes of the key's encryption of a zero block
  kCmac = 1,    // leftmost bytes of the key's CMAC of one zero block
};

// The usual method and length of an algorithm's check value: legacy and
// three bytes for Triple-DES and DES, CMAC and five bytes for AES.
KcvMethod DefaultKcvMethod(char algorithm) noexcept;
std::size_t DefaultKcvLength(KcvMethod method) noexcept;

// The cipher block of |algorithm| (8 for T and D, 16 for A), 0 for an
// algorithm that has no check value here.
std::size_t KcvBlockSize(char algorithm) noexcept;

// ComputeCheckValue writes to |kcv| (2 bytes to the cipher block) the check
// value of |key| under |algorithm| by |method|. False (nothing written) for
// another algorithm, a key length the algorithm does not have, or another
// check value length.
[[nodiscard]] bool ComputeCheckValue(char algorithm, std::span<const uint8_t> key, KcvMethod method,
                                     std::span<uint8_t> kcv) noexcept;

// CheckValueMatches is true when |expected| (2 bytes to the cipher block)
// equals the check value of that length, compared in constant time.
[[nodiscard]] bool CheckValueMatches(char algorithm, std::span<const uint8_t> key, KcvMethod method,
                                     std::span<const uint8_t> expected) noexcept;

}  // namespace decryptdll
