// ANSI X9.24-1 Triple-DES DUKPT on the host, every key variant: the IPEK
// (DeriveIpek), the transaction key of the counter (HostTransactionKey, the
// non-reversible key generation per one-bit), then the variant mask of
// ANSI X9.24-1-2009 Annex A and, for the one-way data keys, each half of the
// variant key encrypted under it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ciphers/tdes_cipher.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_originator.h"
#include "dukpt/dukpt_request.h"
#include "dukpt/tdes_dukpt_variants.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

namespace {

using VariantRow = TdesVariantRow;

// Applies |row| to the 16-byte transaction key in |key|, in place.
void ApplyVariant(TdesCipher& cipher, const VariantRow& row, Key16& key) noexcept {
  for (std::size_t i = 0; i < 16; ++i) key[i] ^= row.half_mask[i % 8];
  if (!row.one_way) return;
  // The one-way step: both halves encrypted under the variant key, taken
  // before either half changes.
  const Key16 variant_key = key;
  cipher.TdesEncrypt(key.data(), variant_key.data(), 2);
}

}  // namespace

DukptStatus DeriveTdesDukptKey(const TdesDukptRequest& request, std::span<const uint8_t> base_key,
                               std::span<const uint8_t> ksn, DukptKey& key,
                               DukptKey* initial_key) noexcept {
  const VariantRow* row = FindTdesVariant(request.variant);
  if (row == nullptr ||
      (request.source != DukptKeySource::kBdk && request.source != DukptKeySource::kInitialKey)) {
    return DukptStatus::kBadArgument;
  }
  if (base_key.size() != 16 || ksn.size() != 10) return DukptStatus::kBadLength;
  const uint32_t counter = KsnCounter(ksn.data());
  if (!IsUsableCounter(kTdesCounterRule, counter)) return DukptStatus::kKsnNotUsable;

  Key16 ipek;
  if (request.source == DukptKeySource::kBdk) {
    DeriveIpek(ksn.data(), base_key.data(), ipek.data());
  } else {
    std::memcpy(ipek.data(), base_key.data(), 16);
  }
  TdesCipher cipher;
  Key16 derived;
  HostTransactionKey(ipek.data(), ksn.data(), counter, derived.data());
  ApplyVariant(cipher, *row, derived);

  key.Assign(derived.span());
  if (initial_key != nullptr) initial_key->Assign(ipek.span());
  return DukptStatus::kOk;
}

DukptStatus DeriveTdesDukptInitialKey(std::span<const uint8_t> bdk, std::span<const uint8_t> ksn,
                                      DukptKey& initial_key) noexcept {
  if (bdk.size() != 16 || ksn.size() != 10) return DukptStatus::kBadLength;
  Key16 ipek;
  DeriveIpek(ksn.data(), bdk.data(), ipek.data());
  initial_key.Assign(ipek.span());
  return DukptStatus::kOk;
}

}  // namespace decryptdll
