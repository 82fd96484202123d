// The DUKPT functions of the decryptdll_ interface: every ANSI X9.24-1
// Triple-DES and ANSI X9.24-3 AES DUKPT key into a new key handle, and the
// KSN checks and advance.
#include <span>

#include "api/api.h"
#include "dukpt/dukpt_request.h"

using decryptdll::AesDukptDerivation;
using decryptdll::DukptKey;
using decryptdll::DukptKeySource;
using decryptdll::DukptStatus;
using decryptdll::api::Algorithm;
using decryptdll::api::Guard;
using decryptdll::api::Key;
using decryptdll::api::KeyOf;
using decryptdll::api::Purpose;
using decryptdll::api::Status;
using decryptdll::api::Usage;

namespace {

Status StatusOf(DukptStatus status) noexcept {
  switch (status) {
    case DukptStatus::kOk:
      return Status::kOk;
    case DukptStatus::kBadArgument:
      return Status::kBadArgument;
    case DukptStatus::kBadLength:
      return Status::kBadLength;
    case DukptStatus::kUnsupported:
      return Status::kUnsupported;
    case DukptStatus::kKsnNotUsable:
      return Status::kKsn;
  }
  return Status::kInternal;
}

// The start of a derivation: the base key, checked for the usage |source|
// asks of it.
Status BaseKeyOf(decryptdll_key_t handle, int source, const Key*& base) noexcept {
  base = KeyOf(handle);
  if (base == nullptr) return Status::kBadArgument;
  const Purpose purpose = source == DECRYPTDLL_DUKPT_FROM_INITIAL_KEY
                              ? Purpose::kDukptFromInitialKey
                              : Purpose::kDukptFromBdk;
  return decryptdll::api::Fits(*base, purpose) ? Status::kOk : Status::kKeyUsage;
}

Status NewDerivedKey(Algorithm algorithm, Usage usage, const DukptKey& key, decryptdll_key_t* out) {
  return decryptdll::api::NewKey(algorithm, usage, key.bytes(), out);
}

struct TdesVariant {
  decryptdll::TdesDukptVariant variant;
  Usage usage;
};

bool TdesVariantOf(int value, TdesVariant& out) noexcept {
  using V = decryptdll::TdesDukptVariant;
  switch (value) {
    case DECRYPTDLL_TDES_DUKPT_PIN:
      out = {V::kPin, Usage::kPin};
      return true;
    case DECRYPTDLL_TDES_DUKPT_MAC_REQUEST:
      out = {V::kMacRequest, Usage::kMac};
      return true;
    case DECRYPTDLL_TDES_DUKPT_MAC_RESPONSE:
      out = {V::kMacResponse, Usage::kMac};
      return true;
    case DECRYPTDLL_TDES_DUKPT_DATA_REQUEST:
      out = {V::kDataRequest, Usage::kData};
      return true;
    case DECRYPTDLL_TDES_DUKPT_DATA_RESPONSE:
      out = {V::kDataResponse, Usage::kData};
      return true;
    case DECRYPTDLL_TDES_DUKPT_DATA_REQUEST_ONE_WAY:
      out = {V::kDataRequestOneWay, Usage::kData};
      return true;
    case DECRYPTDLL_TDES_DUKPT_DATA_RESPONSE_ONE_WAY:
      out = {V::kDataResponseOneWay, Usage::kData};
      return true;
    case DECRYPTDLL_TDES_DUKPT_TRANSACTION_KEY:
      out = {V::kTransactionKey, Usage::kAny};
      return true;
    default:
      return false;
  }
}

struct AesUsage {
  decryptdll::AesKeyUsage usage;
  Usage key_usage;
};

bool AesUsageOf(int value, AesUsage& out) noexcept {
  switch (value) {
    case DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION:
      out = {decryptdll::kUsagePinEncryption, Usage::kPin};
      return true;
    case DECRYPTDLL_AES_DUKPT_MAC_GENERATION:
      out = {decryptdll::kUsageMacGeneration, Usage::kMacGenerate};
      return true;
    case DECRYPTDLL_AES_DUKPT_MAC_VERIFICATION:
      out = {decryptdll::kUsageMacVerification, Usage::kMacVerify};
      return true;
    case DECRYPTDLL_AES_DUKPT_MAC_BOTH:
      out = {decryptdll::kUsageMacBoth, Usage::kMac};
      return true;
    case DECRYPTDLL_AES_DUKPT_DATA_ENCRYPT:
      out = {decryptdll::kUsageDataEncrypt, Usage::kDataEncrypt};
      return true;
    case DECRYPTDLL_AES_DUKPT_DATA_DECRYPT:
      out = {decryptdll::kUsageDataDecrypt, Usage::kDataDecrypt};
      return true;
    case DECRYPTDLL_AES_DUKPT_DATA_BOTH:
      out = {decryptdll::kUsageDataBoth, Usage::kData};
      return true;
    case DECRYPTDLL_AES_DUKPT_KEY_ENCRYPTION:
      out = {decryptdll::kUsageKeyEncryption, Usage::kKeyEncryption};
      return true;
    default:
      return false;
  }
}

struct WorkingKeyType {
  decryptdll::AesKeyType type;
  Algorithm algorithm;
};

bool WorkingKeyTypeOf(int value, WorkingKeyType& out) noexcept {
  switch (value) {
    case DECRYPTDLL_WORKING_KEY_TDES2:
      out = {decryptdll::kAesKeyTdes2, Algorithm::kTdes};
      return true;
    case DECRYPTDLL_WORKING_KEY_TDES3:
      out = {decryptdll::kAesKeyTdes3, Algorithm::kTdes};
      return true;
    case DECRYPTDLL_WORKING_KEY_AES128:
      out = {decryptdll::kAesKey128, Algorithm::kAes};
      return true;
    case DECRYPTDLL_WORKING_KEY_AES192:
      out = {decryptdll::kAesKey192, Algorithm::kAes};
      return true;
    case DECRYPTDLL_WORKING_KEY_AES256:
      out = {decryptdll::kAesKey256, Algorithm::kAes};
      return true;
    default:
      return false;
  }
}

// The AES DUKPT type of an AES BDK or initial key, from its length.
decryptdll::AesKeyType AesTypeOf(const Key& key) noexcept {
  return key.length == 16 ? decryptdll::kAesKey128
                          : (key.length == 24 ? decryptdll::kAesKey192 : decryptdll::kAesKey256);
}

bool IsSource(int source) noexcept {
  return source == DECRYPTDLL_DUKPT_FROM_BDK || source == DECRYPTDLL_DUKPT_FROM_INITIAL_KEY ||
         source == DECRYPTDLL_DUKPT_FROM_BDK_LEGACY;
}

}  // namespace

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_dukpt_tdes_key(decryptdll_key_t* working_key, decryptdll_key_t base_key, int source,
                          const uint8_t* ksn, size_t ksn_len, int variant) {
  return Guard([&] {
    TdesVariant chosen{};
    if (working_key == nullptr || ksn == nullptr || !TdesVariantOf(variant, chosen) ||
        (source != DECRYPTDLL_DUKPT_FROM_BDK && source != DECRYPTDLL_DUKPT_FROM_INITIAL_KEY)) {
      return Status::kBadArgument;
    }
    const Key* base = nullptr;
    const Status fits = BaseKeyOf(base_key, source, base);
    if (fits != Status::kOk) return fits;
    if (base->algorithm != Algorithm::kTdes) return Status::kUnsupported;
    const decryptdll::TdesDukptRequest request{
        source == DECRYPTDLL_DUKPT_FROM_BDK ? DukptKeySource::kBdk : DukptKeySource::kInitialKey,
        chosen.variant};
    DukptKey key;
    const Status derived =
        StatusOf(decryptdll::DeriveTdesDukptKey(request, base->key(), {ksn, ksn_len}, key));
    if (derived != Status::kOk) return derived;
    return NewDerivedKey(Algorithm::kTdes, chosen.usage, key, working_key);
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_dukpt_aes_key(decryptdll_key_t* working_key, decryptdll_key_t base_key, int source,
                         const uint8_t* ksn, size_t ksn_len, int usage, int working_key_type) {
  return Guard([&] {
    AesUsage chosen_usage{};
    WorkingKeyType chosen_type{};
    if (working_key == nullptr || ksn == nullptr || !IsSource(source) ||
        !AesUsageOf(usage, chosen_usage) || !WorkingKeyTypeOf(working_key_type, chosen_type)) {
      return Status::kBadArgument;
    }
    const Key* base = nullptr;
    const Status fits = BaseKeyOf(base_key, source, base);
    if (fits != Status::kOk) return fits;
    if (base->algorithm != Algorithm::kAes) return Status::kUnsupported;
    decryptdll::AesDukptRequest request;
    request.source = source == DECRYPTDLL_DUKPT_FROM_INITIAL_KEY ? DukptKeySource::kInitialKey
                                                                 : DukptKeySource::kBdk;
    request.bdk_type = AesTypeOf(*base);
    request.usage = chosen_usage.usage;
    request.working_type = chosen_type.type;
    request.derivation = source == DECRYPTDLL_DUKPT_FROM_BDK_LEGACY
                             ? AesDukptDerivation::kLibraryLegacy
                             : AesDukptDerivation::kStandard;
    DukptKey key;
    const Status derived =
        StatusOf(decryptdll::DeriveAesDukptKey(request, base->key(), {ksn, ksn_len}, key));
    if (derived != Status::kOk) return derived;
    return NewDerivedKey(chosen_type.algorithm, chosen_usage.key_usage, key, working_key);
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_dukpt_initial_key(decryptdll_key_t* initial_key, decryptdll_key_t bdk, int source,
                             const uint8_t* ksn, size_t ksn_len) {
  return Guard([&] {
    if (initial_key == nullptr || ksn == nullptr ||
        (source != DECRYPTDLL_DUKPT_FROM_BDK && source != DECRYPTDLL_DUKPT_FROM_BDK_LEGACY)) {
      return Status::kBadArgument;
    }
    const Key* base = nullptr;
    const Status fits = BaseKeyOf(bdk, DECRYPTDLL_DUKPT_FROM_BDK, base);
    if (fits != Status::kOk) return fits;
    DukptKey key;
    Status derived = Status::kBadLength;
    if (ksn_len == 10) {
      // ANSI X9.24-1 has one initial key; the legacy form is AES DUKPT's.
      if (source != DECRYPTDLL_DUKPT_FROM_BDK) return Status::kBadArgument;
      if (base->algorithm != Algorithm::kTdes) return Status::kUnsupported;
      derived = StatusOf(decryptdll::DeriveTdesDukptInitialKey(base->key(), {ksn, ksn_len}, key));
    } else if (ksn_len == 12) {
      if (base->algorithm != Algorithm::kAes) return Status::kUnsupported;
      const AesDukptDerivation derivation = source == DECRYPTDLL_DUKPT_FROM_BDK_LEGACY
                                                ? AesDukptDerivation::kLibraryLegacy
                                                : AesDukptDerivation::kStandard;
      derived = StatusOf(decryptdll::DeriveAesDukptInitialKey(AesTypeOf(*base), derivation,
                                                              base->key(), {ksn, ksn_len}, key));
    }
    if (derived != Status::kOk) return derived;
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
    if (ksn_len != 10 && ksn_len != 12) return Status::kBadLength;
    const Status room = decryptdll::api::CheckOutput(next, next_len, ksn_len);
    if (room != Status::kOk) return room;
    uint8_t advanced[12];
    const std::span<uint8_t> out(advanced, ksn_len);
    Status status = StatusOf(decryptdll::NextDukptKsn({ksn, ksn_len}, out));
    uint64_t left = 0;
    if (status == Status::kOk && remaining != nullptr) {
      status = StatusOf(decryptdll::RemainingDukptCounters(out, left));
    }
    if (status != Status::kOk) return status;
    if (remaining != nullptr) *remaining = left;
    return decryptdll::api::WriteOutput(out, next, next_len);
  });
}
