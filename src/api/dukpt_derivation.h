// DUKPT derivations of the decryptdll_ interface, checked and built once:
// the argument checks, the base key's fit and the request of
// decryptdll_dukpt_tdes_key and decryptdll_dukpt_aes_key, shared with the
// batches so that each item's derivation is exactly the single call's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/api.h"
#include "dukpt/dukpt_batch.h"
#include "dukpt/dukpt_request.h"

namespace decryptdll::api {

Status StatusOf(DukptStatus status) noexcept;

// The start of a derivation: the key behind |handle|, checked for the usage
// |source| asks of it (kBadArgument for no key, kKeyUsage when it does not
// fit).
Status BaseKeyOf(decryptdll_key_t handle, int source, const Key*& base) noexcept;

// The AES DUKPT type of an AES BDK or initial key, from its length.
AesKeyType AesTypeOf(const Key& key) noexcept;

// A derivation ready to run: the job, and the algorithm and usage of the
// key handle its result becomes.
struct TdesDukptPlan {
  TdesDukptJob job;
  Algorithm algorithm = Algorithm::kTdes;
  Usage usage = Usage::kAny;
};
struct AesDukptPlan {
  AesDukptJob job;
  Algorithm algorithm = Algorithm::kAes;
  Usage usage = Usage::kAny;
};

// PlanTdesDukpt and PlanAesDukpt make the checks decryptdll_dukpt_tdes_key
// and decryptdll_dukpt_aes_key make before deriving (selectors, pointers,
// the base key's usage and algorithm) and build the job; the status is the
// single call's for a refusal, and the derivation's status then completes
// it. The job's spans point into the base key and |ksn|.
Status PlanTdesDukpt(decryptdll_key_t base_key, int source, const uint8_t* ksn, std::size_t ksn_len,
                     int variant, TdesDukptPlan& plan) noexcept;
Status PlanAesDukpt(decryptdll_key_t base_key, int source, const uint8_t* ksn, std::size_t ksn_len,
                    int usage, int working_key_type, AesDukptPlan& plan) noexcept;

}  // namespace decryptdll::api
