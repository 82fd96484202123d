// Data under a key of the decryptdll_ interface: ECB and CBC (NIST SP
// 800-38A) over whole blocks, without padding. The work behind
// decryptdll_data_encipher and decryptdll_data_decipher, shared with the
// DUKPT data batch so that each of its records gets exactly what the single
// call gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/api.h"

namespace decryptdll::api {

enum class DataDirection { kEncipher, kDecipher };

// The arguments of one call, as the C interface passes them.
struct DataCall {
  int mode = 0;
  const uint8_t* iv = nullptr;
  std::size_t iv_len = 0;
  const uint8_t* in = nullptr;
  std::size_t in_len = 0;
  uint8_t* out = nullptr;
  std::size_t* out_len = nullptr;
};

// CheckDataCall makes the checks that do not read the key: kBadArgument for
// a mode outside the list, a null |in| or |iv| with a length, or a null
// |out_len|.
Status CheckDataCall(const DataCall& call) noexcept;

// RunDataCall runs |call|, which CheckDataCall accepted, under |key|:
// kKeyUsage when the key does not fit |direction|, kUnsupported for a key
// that is not DES, Triple-DES or AES, kBadLength for an IV other than none
// or one block (ECB takes none) or data that is not whole blocks, then the
// output-buffer rule; on kOk |*out_len| is |in_len|.
Status RunDataCall(const Key& key, DataDirection direction, const DataCall& call) noexcept;

}  // namespace decryptdll::api
