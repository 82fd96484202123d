// Many DUKPT derivations at once. A host with many transactions derives
// their keys together, so that several independent derivation chains run
// side by side and the processor overlaps them; each job's result is exactly
// what the single request (dukpt_request.h) gives for it.
#pragma once

#include <cstddef>
#include <span>

#include "dukpt/dukpt_request.h"

namespace decryptdll {

// One AES DUKPT derivation: DeriveAesDukptKey(request, base_key, ksn, key).
struct AesDukptJob {
  AesDukptRequest request;
  std::span<const uint8_t> base_key;
  std::span<const uint8_t> ksn;
};

// One Triple-DES DUKPT derivation: DeriveTdesDukptKey(request, base_key,
// ksn, key).
struct TdesDukptJob {
  TdesDukptRequest request;
  std::span<const uint8_t> base_key;
  std::span<const uint8_t> ksn;
};

// DeriveAesDukptKeys and DeriveTdesDukptKeys set statuses[i] to what the
// single request of jobs[i] answers and, when that is kOk, keys[i] to its
// key; the key of a refused job is left as it was. |keys| and |statuses|
// have the jobs' count. Every intermediate key stays in wiped memory or in
// registers that are cleared.
void DeriveAesDukptKeys(std::span<const AesDukptJob> jobs, std::span<DukptKey> keys,
                        std::span<DukptStatus> statuses) noexcept;
void DeriveTdesDukptKeys(std::span<const TdesDukptJob> jobs, std::span<DukptKey> keys,
                         std::span<DukptStatus> statuses) noexcept;

}  // namespace decryptdll
