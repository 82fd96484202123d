// The checks and requests of the decryptdll_ DUKPT key derivations
// (dukpt_derivation.h).
#include "api/dukpt_derivation.h"

namespace decryptdll::api {

namespace {

// Pairs the derivation variant a selector asks for with the usage given to the resulting handle.
// Request and response differ in the derivation but not in the usage, so both MAC variants end as
// kMac and the four data variants as kData.
struct TdesVariant {
  TdesDukptVariant variant;
  Usage usage;
};

bool TdesVariantOf(int value, TdesVariant& out) noexcept {
  using V = TdesDukptVariant;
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
    // kAny is accepted by UsageFits for each purpose, so this is the one variant whose handle is
    // not tied to PIN, MAC or data work.
    case DECRYPTDLL_TDES_DUKPT_TRANSACTION_KEY:
      out = {V::kTransactionKey, Usage::kAny};
      return true;
    default:
      return false;
  }
}

// Unlike the TDES variants, the MAC and data selectors here carry their direction into the handle:
// MAC generation gives kMacGenerate and data decryption gives kDataDecrypt, while the two-way
// selectors give the wider kMac and kData.
struct AesUsage {
  AesKeyUsage usage;
  Usage key_usage;
};

bool AesUsageOf(int value, AesUsage& out) noexcept {
  switch (value) {
    case DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION:
      out = {kUsagePinEncryption, Usage::kPin};
      return true;
    case DECRYPTDLL_AES_DUKPT_MAC_GENERATION:
      out = {kUsageMacGeneration, Usage::kMacGenerate};
      return true;
    case DECRYPTDLL_AES_DUKPT_MAC_VERIFICATION:
      out = {kUsageMacVerification, Usage::kMacVerify};
      return true;
    case DECRYPTDLL_AES_DUKPT_MAC_BOTH:
      out = {kUsageMacBoth, Usage::kMac};
      return true;
    case DECRYPTDLL_AES_DUKPT_DATA_ENCRYPT:
      out = {kUsageDataEncrypt, Usage::kDataEncrypt};
      return true;
    case DECRYPTDLL_AES_DUKPT_DATA_DECRYPT:
      out = {kUsageDataDecrypt, Usage::kDataDecrypt};
      return true;
    case DECRYPTDLL_AES_DUKPT_DATA_BOTH:
      out = {kUsageDataBoth, Usage::kData};
      return true;
    case DECRYPTDLL_AES_DUKPT_KEY_ENCRYPTION:
      out = {kUsageKeyEncryption, Usage::kKeyEncryption};
      return true;
    default:
      return false;
  }
}

struct WorkingKeyType {
  AesKeyType type;
  Algorithm algorithm;
};

// The algorithm chosen here becomes that of the derived handle, so both TDES sizes give kTdes and
// the three AES sizes give kAes; the size itself travels in |type|. An unknown value returns false
// and leaves |out| untouched.
bool WorkingKeyTypeOf(int value, WorkingKeyType& out) noexcept {
  switch (value) {
    case DECRYPTDLL_WORKING_KEY_TDES2:
      out = {kAesKeyTdes2, Algorithm::kTdes};
      return true;
    case DECRYPTDLL_WORKING_KEY_TDES3:
      out = {kAesKeyTdes3, Algorithm::kTdes};
      return true;
    case DECRYPTDLL_WORKING_KEY_AES128:
      out = {kAesKey128, Algorithm::kAes};
      return true;
    case DECRYPTDLL_WORKING_KEY_AES192:
      out = {kAesKey192, Algorithm::kAes};
      return true;
    case DECRYPTDLL_WORKING_KEY_AES256:
      out = {kAesKey256, Algorithm::kAes};
      return true;
    default:
      return false;
  }
}

// Accepts the three sources of AES DUKPT. PlanTdesDukpt makes its own, shorter test because it
// refuses the legacy source.
bool IsSource(int source) noexcept {
  return source == DECRYPTDLL_DUKPT_FROM_BDK || source == DECRYPTDLL_DUKPT_FROM_INITIAL_KEY ||
         source == DECRYPTDLL_DUKPT_FROM_BDK_LEGACY;
}

// BaseKeyOf through |memo| when there is one.
Status RememberedBaseKeyOf(decryptdll_key_t handle, int source, const Key*& base,
                           BaseKeyMemo* memo) noexcept {
  // A fresh memo also holds a null handle, so a null one bypasses the memo and can never match an
  // entry that was not filled.
  if (memo == nullptr || handle == nullptr) return BaseKeyOf(handle, source, base);
  const bool from_initial_key = source == DECRYPTDLL_DUKPT_FROM_INITIAL_KEY;
  // There is a single entry, keyed by handle and purpose. For items with handles A, A, B, A the
  // key is looked up for the first, third and fourth. Refusals are remembered as well as
  // successes, and the two BDK sources share an entry because BaseKeyOf asks the same purpose of
  // both.
  if (memo->handle != handle || memo->from_initial_key != from_initial_key) {
    memo->status = BaseKeyOf(handle, source, memo->base);
    memo->handle = handle;
    memo->from_initial_key = from_initial_key;
  }
  base = memo->base;
  return memo->status;
}

}  // namespace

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
  // The switch has no default, so a compiler that checks enum switches can point at an enumerator
  // added later; until it is mapped, it is reported as kInternal.
  return Status::kInternal;
}

Status BaseKeyOf(decryptdll_key_t handle, int source, const Key*& base) noexcept {
  base = KeyOf(handle);
  if (base == nullptr) return Status::kBadArgument;
  // The legacy source is a BDK source too, and so is each value other than the initial key one:
  // callers must have checked |source| before. On kKeyUsage |base| is already set, so go by the
  // status and not by the pointer.
  const Purpose purpose = source == DECRYPTDLL_DUKPT_FROM_INITIAL_KEY
                              ? Purpose::kDukptFromInitialKey
                              : Purpose::kDukptFromBdk;
  return Fits(*base, purpose) ? Status::kOk : Status::kKeyUsage;
}

AesKeyType AesTypeOf(const Key& key) noexcept {
  // A length other than 16 or 24 counts as AES-256. This holds only for AES keys, whose lengths
  // IsKeyLength limits to 16, 24 and 32, so callers check the algorithm before they call.
  return key.length == 16 ? kAesKey128 : (key.length == 24 ? kAesKey192 : kAesKey256);
}

Status PlanTdesDukpt(decryptdll_key_t base_key, int source, const uint8_t* ksn, std::size_t ksn_len,
                     int variant, TdesDukptPlan& plan, BaseKeyMemo* memo) noexcept {
  TdesVariant chosen{};
  // Selectors are settled before the handle is looked at, so a bad selector gives kBadArgument
  // even when the key would not fit either. The length of the KSN is not checked here; the
  // derivation gets it through the span.
  if (ksn == nullptr || !TdesVariantOf(variant, chosen) ||
      (source != DECRYPTDLL_DUKPT_FROM_BDK && source != DECRYPTDLL_DUKPT_FROM_INITIAL_KEY)) {
    return Status::kBadArgument;
  }
  const Key* base = nullptr;
  const Status fits = RememberedBaseKeyOf(base_key, source, base, memo);
  if (fits != Status::kOk) return fits;
  // Checked after the usage, and outside the memo, which knows nothing of algorithms. A single DES
  // key is refused here as well.
  if (base->algorithm != Algorithm::kTdes) return Status::kUnsupported;
  plan.job.request = {
      source == DECRYPTDLL_DUKPT_FROM_BDK ? DukptKeySource::kBdk : DukptKeySource::kInitialKey,
      chosen.variant};
  plan.job.base_key = base->key();
  plan.job.ksn = {ksn, ksn_len};
  plan.algorithm = Algorithm::kTdes;
  plan.usage = chosen.usage;
  return Status::kOk;
}

Status PlanAesDukpt(decryptdll_key_t base_key, int source, const uint8_t* ksn, std::size_t ksn_len,
                    int usage, int working_key_type, AesDukptPlan& plan,
                    BaseKeyMemo* memo) noexcept {
  AesUsage chosen_usage{};
  WorkingKeyType chosen_type{};
  if (ksn == nullptr || !IsSource(source) || !AesUsageOf(usage, chosen_usage) ||
      !WorkingKeyTypeOf(working_key_type, chosen_type)) {
    return Status::kBadArgument;
  }
  const Key* base = nullptr;
  const Status fits = RememberedBaseKeyOf(base_key, source, base, memo);
  if (fits != Status::kOk) return fits;
  if (base->algorithm != Algorithm::kAes) return Status::kUnsupported;
  AesDukptRequest& request = plan.job.request;
  // Resets a plan that is used again for another item, so that no field of the previous request
  // survives in this one.
  request = AesDukptRequest{};
  request.source = source == DECRYPTDLL_DUKPT_FROM_INITIAL_KEY ? DukptKeySource::kInitialKey
                                                               : DukptKeySource::kBdk;
  request.bdk_type = AesTypeOf(*base);
  request.usage = chosen_usage.usage;
  request.working_type = chosen_type.type;
  request.derivation = source == DECRYPTDLL_DUKPT_FROM_BDK_LEGACY
                           ? AesDukptDerivation::kLibraryLegacy
                           : AesDukptDerivation::kStandard;
  plan.job.base_key = base->key();
  plan.job.ksn = {ksn, ksn_len};
  // The handle takes the algorithm of the working key and not that of the base key: an AES BDK
  // with DECRYPTDLL_WORKING_KEY_TDES2 yields a kTdes handle.
  plan.algorithm = chosen_type.algorithm;
  plan.usage = chosen_usage.key_usage;
  return Status::kOk;
}

}  // namespace decryptdll::api
