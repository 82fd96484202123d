// The DUKPT keys of one chunk of a batch's items, derived together: each
// item's request checked and built as the single call builds it
// (dukpt_derivation.h), then all Triple-DES jobs handed to
// DeriveTdesDukptKeys and all AES jobs to DeriveAesDukptKeys at once, so that
// their chains run side by side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/api.h"
#include "api/dukpt_derivation.h"
#include "api/wiped_array.h"
#include "decryptdll/decryptdll.h"
#include "dukpt/dukpt_batch.h"

namespace decryptdll::api {

// The most items one chunk holds: a batch runs chunk after chunk, so that
// the memory it takes stays small however many items it has. A small batch
// takes a smaller chunk (the workspace is made and wiped once per call, so
// its size is paid whatever the items' count).
inline constexpr std::size_t kBatchChunk = 256;
inline constexpr std::size_t kSmallBatchChunks[] = {4, 32};

// The derivations of up to N items.
template <std::size_t N>
class BatchDerivations {
 public:
  // Add plans the derivation of chunk position |at| (positions 0, 1, ...
  // each once, below N) for |request| with the key selector |key|
  // (a DECRYPTDLL_TDES_DUKPT_ variant for a 10-byte KSN, otherwise a
  // DECRYPTDLL_AES_DUKPT_ usage), as decryptdll_dukpt_tdes_key or
  // decryptdll_dukpt_aes_key plans it.
  void Add(std::size_t at, const decryptdll_dukpt_key_request& request, int key) noexcept;

  // Run derives every planned job. Then status(at) is what the single call
  // answers for position |at| and, when that is kOk, key(at), algorithm(at)
  // and usage(at) are its key and the handle's algorithm and usage.
  void Run() noexcept;

  Status status(std::size_t at) const noexcept { return status_[at]; }
  const DukptKey& key(std::size_t at) const noexcept { return *key_of_[at]; }
  Algorithm algorithm(std::size_t at) const noexcept { return algorithm_[at]; }
  Usage usage(std::size_t at) const noexcept { return usage_[at]; }

  // Clear wipes the derived keys and forgets the jobs, for the next chunk.
  void Clear() noexcept;

 private:
  // The base key check of the items before, for the next item with the
  // same handle.
  BaseKeyMemo base_memo_;

  // Written by Add for every position before anything reads them.
  Status status_[N];
  Algorithm algorithm_[N];
  Usage usage_[N];
  const DukptKey* key_of_[N];

  std::size_t tdes_count_ = 0;
  TdesDukptJob tdes_jobs_[N];
  std::size_t tdes_at_[N];
  DukptStatus tdes_statuses_[N];

  std::size_t aes_count_ = 0;
  AesDukptJob aes_jobs_[N];
  std::size_t aes_at_[N];
  DukptStatus aes_statuses_[N];

  // The derived keys of both kinds: the Triple-DES jobs' first, then the
  // AES jobs'. Run fills and Clear wipes the first tdes_count_ + aes_count_,
  // as one area.
  WipedArray<DukptKey, N> keys_;
};

extern template class BatchDerivations<kSmallBatchChunks[0]>;
extern template class BatchDerivations<kSmallBatchChunks[1]>;
extern template class BatchDerivations<kBatchChunk>;

}  // namespace decryptdll::api
