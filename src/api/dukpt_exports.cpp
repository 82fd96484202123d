// The DUKPT functions of the decryptdll_ interface: every ANSI X9.24-1
// Triple-DES and ANSI X9.24-3 AES DUKPT key into a new key handle, and the
// KSN checks and advance.
#include <span>

#include "api/api.h"
#include "api/dukpt_derivation.h"
#include "dukpt/dukpt_request.h"

using decryptdll::AesDukptDerivation;
using decryptdll::DukptKey;
using decryptdll::api::AesDukptPlan;
using decryptdll::api::AesTypeOf;
using decryptdll::api::Algorithm;
using decryptdll::api::BaseKeyOf;
using decryptdll::api::Guard;
using decryptdll::api::Key;
using decryptdll::api::Status;
using decryptdll::api::StatusOf;
using decryptdll::api::TdesDukptPlan;
using decryptdll::api::Usage;

namespace {

// NewKey copies the bytes into the new handle, so |key| may go out of scope in the caller right
// after. It does not check the length, which therefore has to suit |algorithm| already.
Status NewDerivedKey(Algorithm algorithm, Usage usage, const DukptKey& key, decryptdll_key_t* out) {
  return decryptdll::api::NewKey(algorithm, usage, key.bytes(), out);
}

}  // namespace

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_dukpt_tdes_key(decryptdll_key_t* working_key, decryptdll_key_t base_key, int source,
                          const uint8_t* ksn, size_t ksn_len, int variant) {
  return Guard([&] {
    // NewKey writes through this pointer without testing it, so it is refused here, before any key
    // is derived.
    if (working_key == nullptr) return Status::kBadArgument;
    TdesDukptPlan plan;
    // Called without a memo, so the base key is checked afresh on each call. The plan's spans
    // point into the base key and |ksn|, and both must stay alive until the derivation below has
    // run.
    const Status planned =
        decryptdll::api::PlanTdesDukpt(base_key, source, ksn, ksn_len, variant, plan);
    if (planned != Status::kOk) return planned;
    DukptKey key;
    const Status derived = StatusOf(
        decryptdll::DeriveTdesDukptKey(plan.job.request, plan.job.base_key, plan.job.ksn, key));
    if (derived != Status::kOk) return derived;
    // This is the first write to the caller's handle variable; after a refusal above it still
    // holds what it held before.
    return NewDerivedKey(plan.algorithm, plan.usage, key, working_key);
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_dukpt_aes_key(decryptdll_key_t* working_key, decryptdll_key_t base_key, int source,
                         const uint8_t* ksn, size_t ksn_len, int usage, int working_key_type) {
  return Guard([&] {
    if (working_key == nullptr) return Status::kBadArgument;
    AesDukptPlan plan;
    // The same three steps as for TDES: plan, derive, wrap the result in a handle. The working
    // key's type affects both the request and the algorithm of the new handle, and the plan keeps
    // the two in agreement.
    const Status planned = decryptdll::api::PlanAesDukpt(base_key, source, ksn, ksn_len, usage,
                                                         working_key_type, plan);
    if (planned != Status::kOk) return planned;
    DukptKey key;
    const Status derived = StatusOf(
        decryptdll::DeriveAesDukptKey(plan.job.request, plan.job.base_key, plan.job.ksn, key));
    if (derived != Status::kOk) return derived;
    return NewDerivedKey(plan.algorithm, plan.usage, key, working_key);
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_dukpt_initial_key(decryptdll_key_t* initial_key, decryptdll_key_t bdk, int source,
                             const uint8_t* ksn, size_t ksn_len) {
  return Guard([&] {
    // Initial keys come from a BDK, so the initial key source is refused here although both
    // working key functions accept it.
    if (initial_key == nullptr || ksn == nullptr ||
        (source != DECRYPTDLL_DUKPT_FROM_BDK && source != DECRYPTDLL_DUKPT_FROM_BDK_LEGACY)) {
      return Status::kBadArgument;
    }
    const Key* base = nullptr;
    // The plain BDK source is passed for the legacy one too, since both ask the same usage of the
    // key; the difference matters only in the AES branch below.
    const Status fits = BaseKeyOf(bdk, DECRYPTDLL_DUKPT_FROM_BDK, base);
    if (fits != Status::kOk) return fits;
    DukptKey key;
    // This status stands when the KSN is neither 10 nor 12 bytes long, as neither branch then
    // replaces it. A KSN of 11 bytes with a fitting BDK thus ends in kBadLength.
    Status derived = Status::kBadLength;
    if (ksn_len == 10) {
      // ANSI X9.24-1 has one initial key; the legacy form is AES DUKPT's.
      if (source != DECRYPTDLL_DUKPT_FROM_BDK) return Status::kBadArgument;
      if (base->algorithm != Algorithm::kTdes) return Status::kUnsupported;
      derived = StatusOf(decryptdll::DeriveTdesDukptInitialKey(base->key(), {ksn, ksn_len}, key));
    } else if (ksn_len == 12) {
      // The length of the KSN picks the scheme and the key has to follow: a TDES BDK with a
      // 12-byte KSN gives kUnsupported. The test also has to come before AesTypeOf, which reads
      // its answer from the length alone.
      if (base->algorithm != Algorithm::kAes) return Status::kUnsupported;
      const AesDukptDerivation derivation = source == DECRYPTDLL_DUKPT_FROM_BDK_LEGACY
                                                ? AesDukptDerivation::kLibraryLegacy
                                                : AesDukptDerivation::kStandard;
      derived = StatusOf(decryptdll::DeriveAesDukptInitialKey(AesTypeOf(*base), derivation,
                                                              base->key(), {ksn, ksn_len}, key));
    }
    if (derived != Status::kOk) return derived;
    // The handle keeps the BDK's algorithm but gets the initial key usage, so it fits
    // DECRYPTDLL_DUKPT_FROM_INITIAL_KEY and is refused where a BDK is asked for.
    return NewDerivedKey(base->algorithm, Usage::kInitialKey, key, initial_key);
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_ksn_check(const uint8_t* ksn,
                                                                            size_t ksn_len) {
  return Guard([&] {
    if (ksn == nullptr) return Status::kBadArgument;
    return StatusOf(decryptdll::CheckDukptKsn({ksn, ksn_len}));
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_ksn_next(
    const uint8_t* ksn, size_t ksn_len, uint8_t* next, size_t* next_len, uint64_t* remaining) {
  return Guard([&] {
    if (ksn == nullptr) return Status::kBadArgument;
    // The test also bounds the span over |advanced| below, which has room for 12 bytes.
    if (ksn_len != 10 && ksn_len != 12) return Status::kBadLength;
    // The next KSN is as long as the current one, so room can be checked before any work. A caller
    // may pass a |next_len| of 0 to learn the size.
    const Status room = decryptdll::api::CheckOutput(next, next_len, ksn_len);
    if (room != Status::kOk) return room;
    // The result is built in a local buffer, so |next| is untouched if a later step fails, and it
    // may be the same buffer as |ksn| to advance in place.
    uint8_t advanced[12];
    const std::span<uint8_t> out(advanced, ksn_len);
    Status status = StatusOf(decryptdll::NextDukptKsn({ksn, ksn_len}, out));
    uint64_t left = 0;
    if (status == Status::kOk && remaining != nullptr) {
      // Counted from the advanced KSN, not from the one passed in. The count is skipped when the
      // caller does not want it, so it cannot fail such a call.
      status = StatusOf(decryptdll::RemainingDukptCounters(out, left));
    }
    if (status != Status::kOk) return status;
    // Written only once both steps have succeeded. The room was checked above for this same
    // length, so the write that follows has nothing left to refuse.
    if (remaining != nullptr) *remaining = left;
    return decryptdll::api::WriteOutput(out, next, next_len);
  });
}
