// The names of the key block results.
#include "keyblock/key_block_error.h"

namespace decryptdll {

// Maps each result of the key block engine to a fixed English phrase; the phrases are string
// literals, so the pointer stays valid for the whole run of the program and the caller must not
// free it.
const char* KeyBlockErrorName(KeyBlockError error) noexcept {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a value added to KeyBlockError without a phrase here.
  switch (error) {
    case KeyBlockError::kOk:
      return "ok";
    case KeyBlockError::kBadLength:
      return "bad length";
    case KeyBlockError::kBadVersion:
      return "bad version";
    case KeyBlockError::kUnsupportedVersion:
      return "unsupported version";
    case KeyBlockError::kBadKeyUsage:
      return "bad key usage";
    case KeyBlockError::kBadAlgorithm:
      return "bad algorithm";
    case KeyBlockError::kBadModeOfUse:
      return "bad mode of use";
    case KeyBlockError::kBadKeyVersion:
      return "bad key version number";
    case KeyBlockError::kBadExportability:
      return "bad exportability";
    case KeyBlockError::kBadReserved:
      return "bad reserved field";
    case KeyBlockError::kBadOptionalBlocks:
      return "bad optional blocks";
    case KeyBlockError::kBadOptionalBlockValue:
      return "bad optional block value";
    case KeyBlockError::kBadKeyData:
      return "bad encrypted key field";
    case KeyBlockError::kBadMac:
      return "bad MAC";
    case KeyBlockError::kBadKeyLength:
      return "bad key length";
    case KeyBlockError::kWrongKbpk:
      return "wrong key block protection key";
    case KeyBlockError::kKeyCheckValueMismatch:
      return "key check value mismatch";
    case KeyBlockError::kKbpkCheckValueMismatch:
      return "key block protection key check value mismatch";
    case KeyBlockError::kBadPadding:
      return "padding too short";
    case KeyBlockError::kRandomFailure:
      return "random generator failure";
    case KeyBlockError::kTooFewComponents:
      return "too few key components";
    case KeyBlockError::kComponentLengthMismatch:
      return "key component length mismatch";
    case KeyBlockError::kComponentCheckValueMismatch:
      return "key component check value mismatch";
    case KeyBlockError::kTooLong:
      return "key block too long";
  }
  // Reached only by a value that matches no enumerator, for example 200 cast to KeyBlockError,
  // which its uint8_t base can hold. Keeping this return after the switch gives such a value a
  // printable phrase too.
  return "unknown error";
}

}  // namespace decryptdll
