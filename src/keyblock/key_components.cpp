// Key components combined by exclusive-or.
#include "keyblock/key_components.h"

#include "ciphers/ciphers.h"

namespace decryptdll {
namespace {

// Builds a fresh result, so a refusal carries no key or check value from a partly filled one.
CombinedKey Refuse(KeyBlockError error, std::size_t component) {
  CombinedKey refused;
  refused.status = {error, component};
  return refused;
}

}  // namespace

CombinedKey CombineKeyComponents(char algorithm, std::span<const KeyComponent> components,
                                 std::optional<KcvMethod> result_method) {
  // A KCV block size of 0 marks an algorithm that is not supported.
  if (KcvBlockSize(algorithm) == 0) return Refuse(KeyBlockError::kBadAlgorithm, 0);
  // Here the position is the number of components given, 0 or 1, not an index.
  if (components.size() < 2) return Refuse(KeyBlockError::kTooFewComponents, components.size());
  const std::size_t length = components[0].value.size();
  for (std::size_t i = 1; i < components.size(); ++i) {
    if (components[i].value.size() != length) {
      return Refuse(KeyBlockError::kComponentLengthMismatch, i);
    }
  }
  const KcvMethod usual = DefaultKcvMethod(algorithm);
  CombinedKey combined;
  combined.check_value_method = result_method.value_or(usual);
  combined.check_value_length = DefaultKcvLength(combined.check_value_method);
  // A trial run to test the key length: all components share one length, so the first stands for
  // the rest. It comes before the check values so that a bad length is not reported as a mismatch;
  // its output is overwritten below.
  if (!ComputeCheckValue(algorithm, components[0].value, usual,
                         std::span<uint8_t>(combined.check_value, combined.check_value_length))) {
    return Refuse(KeyBlockError::kBadKeyLength, 0);
  }
  // Every supplied check value is verified before anything is combined, so a mistyped component is
  // named by its index.
  for (std::size_t i = 0; i < components.size(); ++i) {
    const KeyComponent& component = components[i];
    if (!component.check_value.empty() &&
        !CheckValueMatches(algorithm, component.value, component.method.value_or(usual),
                           component.check_value)) {
      return Refuse(KeyBlockError::kComponentCheckValueMismatch, i);
    }
  }
  combined.key.assign(components[0].value.begin(), components[0].value.end());
  // Folds each further component into the running result in place; the order of components does
  // not affect the key.
  for (std::size_t i = 1; i < components.size(); ++i) {
    XorBytes(combined.key.data(), components[i].value.data(), combined.key.data(), length);
  }
  // The reported check value, over the combined key and by the requested method, replaces the
  // trial one.
  if (!ComputeCheckValue(algorithm, combined.key, combined.check_value_method,
                         std::span<uint8_t>(combined.check_value, combined.check_value_length))) {
    return Refuse(KeyBlockError::kBadKeyLength, 0);
  }
  return combined;
}

}  // namespace decryptdll
