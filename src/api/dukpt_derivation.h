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

// BaseKeyOf's answer for the last handle and purpose a batch asked about:
// the items of a batch mostly share one base key, and a handle's key does
// not change while it lives, so the answer holds for the whole call.
struct BaseKeyMemo {
  decryptdll_key_t handle = nullptr;
  bool from_initial_key = false;
  Status status = Status::kBadArgument;
  const Key* base = nullptr;
};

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
// With |memo|, the base key's check is read from it when it holds the
// answer for this handle and purpose, and kept there otherwise.
Status PlanTdesDukpt(decryptdll_key_t base_key, int source, const uint8_t* ksn, std::size_t ksn_len,
                     int variant, TdesDukptPlan& plan, BaseKeyMemo* memo = nullptr) noexcept;
Status PlanAesDukpt(decryptdll_key_t base_key, int source, const uint8_t* ksn, std::size_t ksn_len,
                    int usage, int working_key_type, AesDukptPlan& plan,
                    BaseKeyMemo* memo = nullptr) noexcept;

}  // namespace decryptdll::api
