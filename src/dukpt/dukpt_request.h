// DUKPT key requests: every ANSI X9.24-3-2017 AES DUKPT working key (AES-128,
// AES-192 and AES-256 BDKs; Triple-DES and AES working keys of every usage)
// and every ANSI X9.24-1 Triple-DES DUKPT variant, from a BDK or straight
// from the device's initial key, and the KSN checks and advance of both. The
// library's C interface for new hosts is built on these; the legacy exports
// keep their own tuned paths (aes_dukpt.h, DeriveDukptKey).
//
// Every function either answers kOk with all its outputs written, or answers
// why it refused and leaves every output as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "dukpt/dukpt.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

// Why a request was refused, for the C interface to map onto its statuses.
enum class DukptStatus : uint8_t {
  kOk = 0,
  kBadArgument,   // a selector outside its list
  kBadLength,     // a key or KSN of a length the request does not take
  kUnsupported,   // a combination DUKPT does not define (a working key
                  // stronger than its BDK, a Triple-DES BDK for AES DUKPT)
  kKsnNotUsable,  // counter 0, more one-bits than the DUKPT kind allows, or
                  // no counter left to advance to
};

// DukptKey holds one derived key of up to 32 bytes in memory that is wiped
// when it is cleared, re-assigned or destroyed.
class DukptKey {
 public:
  static constexpr std::size_t kMaxSize = 32;

  DukptKey() noexcept = default;

  std::span<const uint8_t> bytes() const noexcept { return {key_.data(), size_}; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // Replaces what it held (wiped) with a copy of |bytes|; false, and left
  // empty, when they are longer than kMaxSize.
  // |bytes| may lie in this key: they are copied before it is wiped.
  bool Assign(std::span<const uint8_t> bytes) noexcept {
    if (bytes.size() > kMaxSize) {
      Clear();
      return false;
    }
    // Moved into place (they may overlap), and the old key's bytes past
    // the new one wiped; the bytes past size_ are always wiped or unwritten.
    std::memmove(key_.data(), bytes.data(), bytes.size());
    if (size_ > bytes.size()) Cleanse(key_.data() + bytes.size(), size_ - bytes.size());
    size_ = bytes.size();
    return true;
  }
  // Wipes the key and leaves the object empty.
  void Clear() noexcept {
    key_.Wipe();
    size_ = 0;
  }

 private:
  SecureBytes<kMaxSize> key_;
  std::size_t size_ = 0;
};

// Where a derivation starts: the BDK, or the initial key a device was loaded
// with (the Triple-DES IPEK, the AES DUKPT initial key).
enum class DukptKeySource : uint8_t { kBdk = 0, kInitialKey = 1 };

// ---- ANSI X9.24-3 AES DUKPT ------------------------------------------------

// How the AES initial key is derived from the BDK. kStandard follows ANSI
// X9.24-3, with the initial key's length in the length field of the
// derivation data. kLibraryLegacy is the library's own form, with 0x0000
// there, as the AES DUKPT exports of DecryptDLL.h derive it; every key below
// the initial key then follows the standard.
enum class AesDukptDerivation : uint8_t { kStandard = 0, kLibraryLegacy = 1 };

// Which counters a request takes. kDeviceCounters: those a device uses (not
// 0, at most sixteen one-bits). kAnyNonZeroCounter: any counter but 0, for
// tools that replay published values of counters no device reaches.
enum class AesDukptCounters : uint8_t { kDeviceCounters = 0, kAnyNonZeroCounter = 1 };

struct AesDukptRequest {
  DukptKeySource source = DukptKeySource::kBdk;
  // The type of the BDK: kAesKey128, kAesKey192 or kAesKey256. The initial
  // key and the intermediate derivation keys are of this type too, so an
  // initial key given as the source is of this type.
  AesKeyType bdk_type = kAesKey128;
  // The working key's usage: key encryption, PIN encryption, MAC generation,
  // verification or both, data encryption, decryption or both.
  AesKeyUsage usage = kUsagePinEncryption;
  // The working key's type, none stronger than |bdk_type| (the order is
  // 2TDEA, 3TDEA, AES-128, AES-192, AES-256).
  AesKeyType working_type = kAesKey128;
  AesDukptDerivation derivation = AesDukptDerivation::kStandard;
  AesDukptCounters counters = AesDukptCounters::kDeviceCounters;
};

// The keys a request can hand back besides the working key, for tests and
// tools: the initial key (the source itself when that is the initial key)
// and the intermediate derivation key of the counter (of the BDK's type).
struct AesDukptTrace {
  DukptKey initial_key;
  DukptKey derivation_key;
};

// DeriveAesDukptKey derives into |working_key| the ANSI X9.24-3 working key
// of |request| for the 12-byte |ksn| (8-byte initial key ID, then the
// big-endian 32-bit counter) from |base_key| (the BDK or the initial key, as
// |request.source| says, of |request.bdk_type|'s length). |trace|, when not
// null, receives the keys above it. The working key holds 16 bytes for
// 2TDEA and AES-128, 24 for 3TDEA and AES-192, 32 for AES-256.
DukptStatus DeriveAesDukptKey(const AesDukptRequest& request, std::span<const uint8_t> base_key,
                              std::span<const uint8_t> ksn, DukptKey& working_key,
                              AesDukptTrace* trace = nullptr) noexcept;

// DeriveAesDukptUpdateKey derives into |update_key| the key a host uses to
// send a device a new initial key (ANSI X9.24-3 "update key"): the key
// encryption key of the derivation key of counter FFFFFFFF, whatever the
// counter of |ksn| is. |request.usage| must be kUsageKeyEncryption and
// |request.counters| is not read; the rest is as for DeriveAesDukptKey.
DukptStatus DeriveAesDukptUpdateKey(const AesDukptRequest& request,
                                    std::span<const uint8_t> base_key, std::span<const uint8_t> ksn,
                                    DukptKey& update_key, AesDukptTrace* trace = nullptr) noexcept;

// DeriveAesDukptInitialKey derives into |initial_key| the AES DUKPT initial
// key of an AES |bdk| of |bdk_type| for the initial key ID in the first 8
// bytes of the 12-byte |ksn| (its counter does not take part).
DukptStatus DeriveAesDukptInitialKey(AesKeyType bdk_type, AesDukptDerivation derivation,
                                     std::span<const uint8_t> bdk, std::span<const uint8_t> ksn,
                                     DukptKey& initial_key) noexcept;

// ---- ANSI X9.24-1 Triple-DES DUKPT ----------------------------------------

// The key variants of ANSI X9.24-1-2009 Annex A: the transaction key XOR a
// mask repeated over both halves. The data variants come as the variant key
// itself and in the one-way form (each half of the variant key Triple-DES
// encrypted under it) that the library's data exports use, kDukptData.
enum class TdesDukptVariant : uint8_t {
  kTransactionKey = 0,      // no mask
  kPin = 1,                 // 00000000000000FF
  kMacRequest = 2,          // 000000000000FF00
  kMacResponse = 3,         // 00000000FF000000
  kDataRequest = 4,         // 0000000000FF0000
  kDataResponse = 5,        // 000000FF00000000
  kDataRequestOneWay = 6,   // kDataRequest, then the one-way step
  kDataResponseOneWay = 7,  // kDataResponse, then the one-way step
};

struct TdesDukptRequest {
  DukptKeySource source = DukptKeySource::kBdk;
  TdesDukptVariant variant = TdesDukptVariant::kPin;
};

// DeriveTdesDukptKey derives into |key| the 16-byte key of |request.variant|
// for the 10-byte |ksn| from the 16-byte |base_key| (the BDK or the IPEK, as
// |request.source| says). |initial_key|, when not null, receives the IPEK.
// kKsnNotUsable for a counter of 0 or with more than ten one-bits.
DukptStatus DeriveTdesDukptKey(const TdesDukptRequest& request, std::span<const uint8_t> base_key,
                               std::span<const uint8_t> ksn, DukptKey& key,
                               DukptKey* initial_key = nullptr) noexcept;

// DeriveTdesDukptInitialKey derives into |initial_key| the 16-byte IPEK of
// the 16-byte |bdk| for the 10-byte |ksn| (its counter does not take part).
DukptStatus DeriveTdesDukptInitialKey(std::span<const uint8_t> bdk, std::span<const uint8_t> ksn,
                                      DukptKey& initial_key) noexcept;

// ---- KSNs of both ----------------------------------------------------------

// A KSN's kind is its length: 10 bytes Triple-DES DUKPT (21-bit counter, at
// most ten one-bits), 12 bytes AES DUKPT (32-bit counter, at most sixteen).
// Any other length is kBadLength.

// CheckDukptKsn answers kOk when a device uses the counter of |ksn|,
// kKsnNotUsable when it does not.
DukptStatus CheckDukptKsn(std::span<const uint8_t> ksn) noexcept;

// NextDukptKsn writes to |next| (of |ksn|'s length; it may be |ksn|) the KSN
// a device uses after |ksn|: the initial key ID kept, the counter advanced
// as ANSI X9.24-1 and X9.24-3 advance it. |ksn| may carry any counter.
// kKsnNotUsable when no counter is left.
DukptStatus NextDukptKsn(std::span<const uint8_t> ksn, std::span<uint8_t> next) noexcept;

// RemainingDukptCounters writes to |remaining| how many counters a device
// can still use after the one of |ksn|.
DukptStatus RemainingDukptCounters(std::span<const uint8_t> ksn, uint64_t& remaining) noexcept;

}  // namespace decryptdll
