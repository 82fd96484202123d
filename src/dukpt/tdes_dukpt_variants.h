// The ANSI X9.24-1-2009 Annex A key variants of Triple-DES DUKPT as one
// table, for the single request (tdes_dukpt_request.cpp) and the batch
// (tdes_dukpt_batch.cpp): the mask XORed into each half of the transaction
// key, and whether the one-way step (each half of the variant key Triple-DES
// encrypted under it) follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "dukpt/dukpt_request.h"

namespace decryptdll {

struct TdesVariantRow {
  TdesDukptVariant variant;
  uint8_t half_mask[8];  // one half shown
  bool one_way;
};

inline constexpr TdesVariantRow kTdesVariants[] = {
    {TdesDukptVariant::kTransactionKey, {0, 0, 0, 0, 0, 0, 0, 0}, false},
    {TdesDukptVariant::kPin, {0, 0, 0, 0, 0, 0, 0, 0xFF}, false},
    {TdesDukptVariant::kMacRequest, {0, 0, 0, 0, 0, 0, 0xFF, 0}, false},
    {TdesDukptVariant::kMacResponse, {0, 0, 0, 0, 0xFF, 0, 0, 0}, false},
    {TdesDukptVariant::kDataRequest, {0, 0, 0, 0, 0, 0xFF, 0, 0}, false},
    {TdesDukptVariant::kDataResponse, {0, 0, 0, 0xFF, 0, 0, 0, 0}, false},
    {TdesDukptVariant::kDataRequestOneWay, {0, 0, 0, 0, 0, 0xFF, 0, 0}, true},
    {TdesDukptVariant::kDataResponseOneWay, {0, 0, 0, 0xFF, 0, 0, 0, 0}, true},
};

// The table lists the variants in order from 0, so a variant is its row's
// index.
constexpr bool TdesVariantsAreIndices() {
  for (std::size_t i = 0; i < std::size(kTdesVariants); ++i) {
    if (static_cast<std::size_t>(kTdesVariants[i].variant) != i) return false;
  }
  return true;
}
static_assert(TdesVariantsAreIndices());

// The row of |variant|, or null for a value outside the list.
constexpr const TdesVariantRow* FindTdesVariant(TdesDukptVariant variant) noexcept {
  const auto index = static_cast<std::size_t>(variant);
  return index < std::size(kTdesVariants) ? &kTdesVariants[index] : nullptr;
}

}  // namespace decryptdll
