// A chunk's DUKPT keys derived together (batch_derivations.h).
#include "api/batch_derivations.h"

#include <span>

namespace decryptdll::api {

namespace {

// ANSI X9.24-1 KSNs are 10 bytes; a request of any other length is AES
// DUKPT's, whose single call refuses all but 12.
constexpr std::size_t kTdesKsnLength = 10;

}  // namespace

template <std::size_t N>
void BatchDerivations<N>::Add(std::size_t at, const decryptdll_dukpt_key_request& request,
                              int key) noexcept {
  key_of_[at] = nullptr;
  if (request.ksn_len == kTdesKsnLength) {
    TdesDukptPlan plan;
    status_[at] = PlanTdesDukpt(request.base_key, request.source, request.ksn, request.ksn_len, key,
                                plan, &base_memo_);
    if (status_[at] != Status::kOk) return;
    tdes_jobs_[tdes_count_] = plan.job;
    tdes_at_[tdes_count_] = at;
    ++tdes_count_;
    algorithm_[at] = plan.algorithm;
    usage_[at] = plan.usage;
    return;
  }
  AesDukptPlan plan;
  status_[at] = PlanAesDukpt(request.base_key, request.source, request.ksn, request.ksn_len, key,
                             request.working_key_type, plan, &base_memo_);
  if (status_[at] != Status::kOk) return;
  aes_jobs_[aes_count_] = plan.job;
  aes_at_[aes_count_] = at;
  ++aes_count_;
  algorithm_[at] = plan.algorithm;
  usage_[at] = plan.usage;
}

template <std::size_t N>
void BatchDerivations<N>::Run() noexcept {
  DukptKey* const tdes_keys = keys_.Use(tdes_count_ + aes_count_);
  DukptKey* const aes_keys = tdes_keys + tdes_count_;
  DeriveTdesDukptKeys(std::span(tdes_jobs_, tdes_count_), std::span(tdes_keys, tdes_count_),
                      std::span(tdes_statuses_, tdes_count_));
  for (std::size_t j = 0; j < tdes_count_; ++j) {
    status_[tdes_at_[j]] = StatusOf(tdes_statuses_[j]);
    key_of_[tdes_at_[j]] = &tdes_keys[j];
  }
  DeriveAesDukptKeys(std::span(aes_jobs_, aes_count_), std::span(aes_keys, aes_count_),
                     std::span(aes_statuses_, aes_count_));
  for (std::size_t j = 0; j < aes_count_; ++j) {
    status_[aes_at_[j]] = StatusOf(aes_statuses_[j]);
    key_of_[aes_at_[j]] = &aes_keys[j];
  }
}

template <std::size_t N>
void BatchDerivations<N>::Clear() noexcept {
  keys_.Renew(tdes_count_ + aes_count_);
  tdes_count_ = 0;
  aes_count_ = 0;
}

template class BatchDerivations<kSmallBatchChunks[0]>;
template class BatchDerivations<kSmallBatchChunks[1]>;
template class BatchDerivations<kBatchChunk>;

}  // namespace decryptdll::api
