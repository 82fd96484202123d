// The checks an ANSI X9.24-3 AES DUKPT request passes before any key is
// derived, and the derivation data of its initial key, shared by the single
// request (aes_dukpt_request.cpp) and the batch (aes_dukpt_batch.cpp) so
// that both refuse the same jobs with the same status and derive the same
// keys.
#pragma once

#include <cstdint>
#include <span>

#include "dukpt/aes_dukpt.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_request.h"
#include "frame/bytes.h"

namespace decryptdll::aes_dukpt {

// ANSI X9.24-3 lets a BDK derive working keys of its own strength or less;
// the library's type codes are numbered in that order of strength.
static_assert(kAesKeyTdes2 < kAesKeyTdes3 && kAesKeyTdes3 < kAesKey128 && kAesKey128 < kAesKey192 &&
              kAesKey192 < kAesKey256);

inline bool IsAesType(AesKeyType type) noexcept {
  return type == kAesKey128 || type == kAesKey192 || type == kAesKey256;
}

// The usages of working keys; the two derivation usages name the keys of
// the chain itself, which no request asks for as a working key.
inline bool IsWorkingKeyUsage(AesKeyUsage usage) noexcept {
  return usage != kUsageKeyDerivation && usage != kUsageInitialKeyDerivation;
}

inline uint8_t KeyBytes(const KeyTypeInfo& info) noexcept {
  return static_cast<uint8_t>(info.length_bits / 8);
}

// CheckRequest answers what every AES request answers before any key is
// derived, the counter aside; |bdk| and |working| receive the table rows of
// the two types.
inline DukptStatus CheckRequest(const AesDukptRequest& request, std::span<const uint8_t> base_key,
                                std::span<const uint8_t> ksn, KeyTypeInfo& bdk,
                                KeyTypeInfo& working) noexcept {
  uint16_t indicator = 0;
  if (request.source != DukptKeySource::kBdk && request.source != DukptKeySource::kInitialKey) {
    return DukptStatus::kBadArgument;
  }
  if (request.derivation != AesDukptDerivation::kStandard &&
      request.derivation != AesDukptDerivation::kLibraryLegacy) {
    return DukptStatus::kBadArgument;
  }
  if (request.counters != AesDukptCounters::kDeviceCounters &&
      request.counters != AesDukptCounters::kAnyNonZeroCounter) {
    return DukptStatus::kBadArgument;
  }
  if (!LookUpKeyType(request.bdk_type, &bdk) || !LookUpKeyType(request.working_type, &working) ||
      !LookUpKeyUsage(request.usage, &indicator)) {
    return DukptStatus::kBadArgument;
  }
  if (!IsAesType(request.bdk_type) || !IsWorkingKeyUsage(request.usage) ||
      request.working_type > request.bdk_type) {
    return DukptStatus::kUnsupported;
  }
  if (base_key.size() != KeyBytes(bdk) || ksn.size() != 12) return DukptStatus::kBadLength;
  return DukptStatus::kOk;
}

// CheckWorkingKeyRequest is CheckRequest and then the counter of |ksn|,
// which must be one the request takes: every check DeriveAesDukptKey makes.
// |counter| receives it.
inline DukptStatus CheckWorkingKeyRequest(const AesDukptRequest& request,
                                          std::span<const uint8_t> base_key,
                                          std::span<const uint8_t> ksn, KeyTypeInfo& bdk,
                                          KeyTypeInfo& working, uint32_t& counter) noexcept {
  const DukptStatus status = CheckRequest(request, base_key, ksn, bdk, working);
  if (status != DukptStatus::kOk) return status;
  counter = AesKsnCounter(ksn.data());
  const bool usable = request.counters == AesDukptCounters::kAnyNonZeroCounter
                          ? counter != 0
                          : IsUsableCounter(kAesCounterRule, counter);
  return usable ? DukptStatus::kOk : DukptStatus::kKsnNotUsable;
}

// The derivation data of the initial key of a BDK of |bdk_type| for the
// initial key ID in |ksn| bytes 0-7: key usage 0x8001 and the BDK's own
// type, with the length field |derivation| says.
inline void InitialKeyData(AesKeyType bdk_type, const KeyTypeInfo& info,
                           AesDukptDerivation derivation, const uint8_t* ksn,
                           uint8_t data[16]) noexcept {
  BuildDerivationData(kInitialKey, kUsageInitialKeyDerivation, bdk_type, ksn, 0, data);
  // BuildDerivationData writes the library's 0x0000 length field; ANSI
  // X9.24-3 has the length of the key derived there.
  if (derivation == AesDukptDerivation::kStandard) StoreBigEndian16(data + 6, info.length_bits);
}

}  // namespace decryptdll::aes_dukpt
