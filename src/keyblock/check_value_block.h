// Optional blocks KC and KP: the KCV algorithm (00 legacy, 01 CMAC) and the
// check value in hexadecimal, checked against the key they describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "keyblock/check_value.h"
#include "keyblock/optional_block.h"

namespace decryptdll {

// The method and bytes of a KC or KP block whose content passed
// CheckOptionalBlockValue.
struct CheckValueField {
  KcvMethod method = KcvMethod::kLegacy;
  uint8_t bytes[16] = {};
  std::size_t size = 0;
};
[[nodiscard]] bool ReadCheckValueBlock(const OptionalBlock& block, CheckValueField& field) noexcept;

// CheckValueBlockMatches is true when the KC or KP |block| holds the check
// value of |key| under |algorithm|; false for a mismatch and for an
// algorithm or key that has no check value here.
[[nodiscard]] bool CheckValueBlockMatches(const OptionalBlock& block, char algorithm,
                                          std::span<const uint8_t> key) noexcept;

// MakeCheckValueContent sets |value| to the content of a KC or KP block:
// the KCV algorithm and |length| bytes of check value of |key| in
// hexadecimal; false (|value| untouched) where ComputeCheckValue refuses.
[[nodiscard]] bool MakeCheckValueContent(char algorithm, std::span<const uint8_t> key,
                                         KcvMethod method, std::size_t length, std::string& value);

}  // namespace decryptdll
