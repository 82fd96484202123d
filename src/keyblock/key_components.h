// Key components: a clear key entered as two or more components of the same
// length, combined by exclusive-or, each component's check value checked
// when it comes with one and the result's check value reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "keyblock/check_value.h"
#include "keyblock/key_block_error.h"
#include "keyblock/secure_buffer.h"

namespace decryptdll {

struct KeyComponent {
  std::span<const uint8_t> value;
  // The component's check value (2 bytes to the cipher block); empty when
  // none was given.
  std::span<const uint8_t> check_value;
  // Its method; unset means the algorithm's usual one (legacy for
  // Triple-DES and DES, CMAC for AES).
  std::optional<KcvMethod> method;
};

struct CombinedKey {
  // On refusal the position is the index of the component refused.
  KeyBlockStatus status;
  SecureBuffer key;  // empty unless status.ok()
  KcvMethod check_value_method = KcvMethod::kLegacy;
  uint8_t check_value[16] = {};
  std::size_t check_value_length = 0;
};

// CombineKeyComponents XORs |components| (at least two, all of one length
// that |algorithm| has: T 16 or 24 bytes, D 8, A 16, 24 or 32) into the key
// and gives its check value by |result_method| (unset: the algorithm's
// usual one) at the usual length (3 bytes legacy, 5 CMAC). Refusals:
// kBadAlgorithm for an algorithm other than T, D and A; kTooFewComponents;
// kComponentLengthMismatch; kBadKeyLength; kComponentCheckValueMismatch.
CombinedKey CombineKeyComponents(char algorithm, std::span<const KeyComponent> components,
                                 std::optional<KcvMethod> result_method = std::nullopt);

}  // namespace decryptdll
