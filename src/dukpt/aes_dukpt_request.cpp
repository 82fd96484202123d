// ANSI X9.24-3-2017 AES DUKPT on the host (section 6), for every BDK type
// and every working key: the initial key, the intermediate derivation keys
// along the counter's one-bits and the working key, each derived by AES-ECB
// encryption of its derivation data under the key above it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ciphers/aes_key.h"
#include "dukpt/aes_dukpt.h"
#include "dukpt/aes_dukpt_check.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_request.h"
#include "frame/bytes.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

namespace {

using aes_dukpt::CheckRequest;
using aes_dukpt::IsAesType;
using aes_dukpt::KeyBytes;
using aes_dukpt::KeyTypeInfo;

// The counter the ANSI X9.24-3 update key is derived for.
constexpr uint32_t kUpdateKeyCounter = 0xFFFFFFFF;

// The initial key of |bdk| for the initial key ID in |ksn| bytes 0-7: key
// usage 0x8001 and the BDK's own type.
void DeriveInitialKey(AesKeyType bdk_type, const KeyTypeInfo& info, AesDukptDerivation derivation,
                      std::span<const uint8_t> bdk, const uint8_t* ksn,
                      SecureBytes<32>& out) noexcept {
  uint8_t data[16];
  aes_dukpt::InitialKeyData(bdk_type, info, derivation, ksn, data);
  aes_dukpt::DeriveKey(bdk, bdk_type, data, out.span());
}

// Walks from the initial key in |key| along the one-bits of |counter| (bit
// 31 down), replacing it with each intermediate derivation key in turn (key
// usage 0x8000, the BDK's type, the counter bits taken so far), and leaves
// the derivation key of |counter| there.
void WalkCounter(AesKeyType bdk_type, const KeyTypeInfo& info, const uint8_t* ksn, uint32_t counter,
                 SecureBytes<32>& key) noexcept {
  uint8_t data[16];
  uint32_t taken = 0;
  for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    taken |= bit;
    aes_dukpt::BuildDerivationData(aes_dukpt::kDerivedKey, kUsageKeyDerivation, bdk_type, ksn,
                                   taken, data);
    aes_dukpt::DeriveKey(key.span().first(KeyBytes(info)), bdk_type, data, key.span());
  }
}

// The working key of |usage| and |working_type| under |derivation_key|.
// aes_dukpt::DeriveKey keys its AES with a key of the derived type's
// size; a working key may be of another type than the key it is derived
// under, so its blocks are encrypted here under an AesKey of the derivation
// key's size.
void DeriveWorkingKey(std::span<const uint8_t> derivation_key, AesKeyUsage usage,
                      AesKeyType working_type, const KeyTypeInfo& working, const uint8_t* ksn,
                      uint32_t counter, SecureBytes<32>& out) noexcept {
  uint8_t data[16];
  aes_dukpt::BuildDerivationData(aes_dukpt::kDerivedKey, usage, working_type, ksn, counter, data);
  AesKey key;
  key.SetKey(derivation_key);
  for (uint8_t block = 1; block <= working.blocks; ++block) {
    data[1] = block;
    key.EncryptBlock(data, out.data() + (block - 1) * 16);
  }
}

// The whole derivation for |counter|, on a request CheckRequest passed.
// Outputs are written only at the end, so they may hold |base_key|.
void DeriveForCounter(const AesDukptRequest& request, const KeyTypeInfo& bdk,
                      const KeyTypeInfo& working, std::span<const uint8_t> base_key,
                      const uint8_t* ksn, uint32_t counter, DukptKey& working_key,
                      AesDukptTrace* trace) noexcept {
  const std::size_t bdk_bytes = KeyBytes(bdk);
  SecureBytes<32> initial_key;
  if (request.source == DukptKeySource::kBdk) {
    DeriveInitialKey(request.bdk_type, bdk, request.derivation, base_key, ksn, initial_key);
  } else {
    std::memcpy(initial_key.data(), base_key.data(), bdk_bytes);
  }
  SecureBytes<32> derivation_key = initial_key;
  WalkCounter(request.bdk_type, bdk, ksn, counter, derivation_key);
  SecureBytes<32> key;
  DeriveWorkingKey(derivation_key.span().first(bdk_bytes), request.usage, request.working_type,
                   working, ksn, counter, key);

  working_key.Assign(key.span().first(KeyBytes(working)));
  if (trace != nullptr) {
    trace->initial_key.Assign(initial_key.span().first(bdk_bytes));
    trace->derivation_key.Assign(derivation_key.span().first(bdk_bytes));
  }
}

}  // namespace

DukptStatus DeriveAesDukptKey(const AesDukptRequest& request, std::span<const uint8_t> base_key,
                              std::span<const uint8_t> ksn, DukptKey& working_key,
                              AesDukptTrace* trace) noexcept {
  KeyTypeInfo bdk;
  KeyTypeInfo working;
  uint32_t counter = 0;
  const DukptStatus status =
      aes_dukpt::CheckWorkingKeyRequest(request, base_key, ksn, bdk, working, counter);
  if (status != DukptStatus::kOk) return status;
  DeriveForCounter(request, bdk, working, base_key, ksn.data(), counter, working_key, trace);
  return DukptStatus::kOk;
}

DukptStatus DeriveAesDukptUpdateKey(const AesDukptRequest& request,
                                    std::span<const uint8_t> base_key, std::span<const uint8_t> ksn,
                                    DukptKey& update_key, AesDukptTrace* trace) noexcept {
  KeyTypeInfo bdk;
  KeyTypeInfo working;
  AesDukptRequest checked = request;
  checked.counters = AesDukptCounters::kDeviceCounters;
  const DukptStatus status = CheckRequest(checked, base_key, ksn, bdk, working);
  if (status != DukptStatus::kOk) return status;
  if (request.usage != kUsageKeyEncryption) return DukptStatus::kUnsupported;
  DeriveForCounter(request, bdk, working, base_key, ksn.data(), kUpdateKeyCounter, update_key,
                   trace);
  return DukptStatus::kOk;
}

DukptStatus DeriveAesDukptInitialKey(AesKeyType bdk_type, AesDukptDerivation derivation,
                                     std::span<const uint8_t> bdk, std::span<const uint8_t> ksn,
                                     DukptKey& initial_key) noexcept {
  KeyTypeInfo info;
  if (!aes_dukpt::LookUpKeyType(bdk_type, &info) ||
      (derivation != AesDukptDerivation::kStandard &&
       derivation != AesDukptDerivation::kLibraryLegacy)) {
    return DukptStatus::kBadArgument;
  }
  if (!IsAesType(bdk_type)) return DukptStatus::kUnsupported;
  if (bdk.size() != KeyBytes(info) || ksn.size() != 12) return DukptStatus::kBadLength;
  SecureBytes<32> key;
  DeriveInitialKey(bdk_type, info, derivation, bdk, ksn.data(), key);
  initial_key.Assign(key.span().first(KeyBytes(info)));
  return DukptStatus::kOk;
}

}  // namespace decryptdll
