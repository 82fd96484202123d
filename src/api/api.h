// The decryptdll_ interface's own frame: its statuses, the key behind a
// decryptdll_key_t, the output-buffer rule and the guard every function
// runs in. The exports of this area include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

#include "ciphers/ciphers.h"
#include "decryptdll/decryptdll.h"
#include "frame/secure_bytes.h"

namespace decryptdll::api {

enum class Status : int {
  kOk = DECRYPTDLL_OK,
  kBadArgument = DECRYPTDLL_ERROR_BAD_ARGUMENT,
  kBadLength = DECRYPTDLL_ERROR_BAD_LENGTH,
  kBufferTooSmall = DECRYPTDLL_ERROR_BUFFER_TOO_SMALL,
  kBadFormat = DECRYPTDLL_ERROR_BAD_FORMAT,
  kVerificationFailed = DECRYPTDLL_ERROR_VERIFICATION_FAILED,
  kUnsupported = DECRYPTDLL_ERROR_UNSUPPORTED,
  kKeyUsage = DECRYPTDLL_ERROR_KEY_USAGE,
  kKsn = DECRYPTDLL_ERROR_KSN,
  kRandom = DECRYPTDLL_ERROR_RANDOM,
  kInternal = DECRYPTDLL_ERROR_INTERNAL,
};

// Algorithms and usages as the C interface numbers them.
enum class Algorithm : int {
  kDes = DECRYPTDLL_ALGORITHM_DES,
  kTdes = DECRYPTDLL_ALGORITHM_TDES,
  kAes = DECRYPTDLL_ALGORITHM_AES,
  kHmac = DECRYPTDLL_ALGORITHM_HMAC,
};

enum class Usage : int {
  kAny = DECRYPTDLL_USAGE_ANY,
  kBdk = DECRYPTDLL_USAGE_BDK,
  kInitialKey = DECRYPTDLL_USAGE_INITIAL_KEY,
  kPin = DECRYPTDLL_USAGE_PIN,
  kMac = DECRYPTDLL_USAGE_MAC,
  kMacGenerate = DECRYPTDLL_USAGE_MAC_GENERATE,
  kMacVerify = DECRYPTDLL_USAGE_MAC_VERIFY,
  kData = DECRYPTDLL_USAGE_DATA,
  kDataEncrypt = DECRYPTDLL_USAGE_DATA_ENCRYPT,
  kDataDecrypt = DECRYPTDLL_USAGE_DATA_DECRYPT,
  kKeyEncryption = DECRYPTDLL_USAGE_KEY_ENCRYPTION,
  kOther = DECRYPTDLL_USAGE_OTHER,
};

// AlgorithmOf and UsageOf read a selector of the C interface; false for a
// value outside its list (UsageOf: of the usages a caller may give, which
// "other" is not).
bool AlgorithmOf(int value, Algorithm& algorithm) noexcept;
bool UsageOf(int value, Usage& usage) noexcept;

// True when |length| bytes make a key of |algorithm|.
bool IsKeyLength(Algorithm algorithm, std::size_t length) noexcept;

// The operations a key may be asked for. A key made for any use fits
// every one; a MAC key of either direction fits both computing and
// verifying a MAC, as a host verifies with the key a terminal generated
// with; a key from a key block fits only where its mode of use allows too.
enum class Purpose {
  kDukptFromBdk,
  kDukptFromInitialKey,
  kPinEncipher,
  kPinDecipher,
  kMacCompute,
  kMacVerify,
  kDataEncipher,
  kDataDecipher,
  kKeyBlockProtection,
};
}  // namespace decryptdll::api

struct decryptdll_key_struct;

namespace decryptdll::api {

bool Fits(const decryptdll_key_struct& key, Purpose purpose) noexcept;

}  // namespace decryptdll::api

// The key a decryptdll_key_t points to. It is made once and never changed,
// so a handle may be used by many threads at once; its bytes are wiped when
// it is destroyed.
struct decryptdll_key_struct {
  static constexpr uint32_t kMagic = 0x4B455944;  // "KEYD"
  static constexpr std::size_t kMaxLength = 64;

  uint32_t magic = kMagic;
  decryptdll::api::Algorithm algorithm = decryptdll::api::Algorithm::kAes;
  decryptdll::api::Usage usage = decryptdll::api::Usage::kAny;
  // The key block header's mode of use and exportability of a key that came
  // from a key block; 0 for one made from bytes or derived.
  char mode_of_use = 0;
  char exportability = 0;
  std::size_t length = 0;
  decryptdll::SecureBytes<kMaxLength> bytes;

  std::span<const uint8_t> key() const noexcept { return {bytes.data(), length}; }
  ~decryptdll_key_struct() { magic = 0; }
};

namespace decryptdll::api {

using Key = decryptdll_key_struct;

// The key behind |handle|, or null for a null handle or one this library
// did not make (or has destroyed, while its memory still reads so).
const Key* KeyOf(decryptdll_key_t handle) noexcept;

// AssignKey makes |key| a key of |algorithm| and |usage| holding |bytes| (whose
// length the caller has checked; what it held before is wiped), as NewKey
// makes a handle's: for a key that lives only inside one call of the library
// (a batch's derived keys).
void AssignKey(Key& key, Algorithm algorithm, Usage usage, std::span<const uint8_t> bytes) noexcept;

// NewKey makes a handle of |algorithm| and |usage| holding |bytes| (whose
// length the caller has checked) and stores it in |*out|.
Status NewKey(Algorithm algorithm, Usage usage, std::span<const uint8_t> bytes,
              decryptdll_key_t* out);

// Keys a cipher handle with |key|: AesKey for AES keys, TdesKey for DES and
// Triple-DES keys. False when the key is of the other kind.
bool KeyCipher(const Key& key, AesKey& cipher) noexcept;
bool KeyCipher(const Key& key, TdesKey& cipher) noexcept;

// WriteOutput copies |result| to |out| under the output-buffer rule: a
// null |out_len| is a bad argument; a buffer smaller than the result gets
// nothing, and |*out_len| the size needed; otherwise |*out_len| becomes the
// size written.
Status WriteOutput(std::span<const uint8_t> result, uint8_t* out, std::size_t* out_len) noexcept;

// Checks an output buffer before any work: kOk when |out_len| is not null
// and |*out_len| is at least |needed| with |out| not null; otherwise the
// status WriteOutput would give, |*out_len| set to |needed| when too small.
Status CheckOutput(const void* out, std::size_t* out_len, std::size_t needed) noexcept;

// Guard runs |body| (which returns a Status) and turns anything it throws
// into kInternal: no exception crosses into the host.
template <typename Body>
int Guard(Body&& body) noexcept {
  try {
    return static_cast<int>(body());
  } catch (...) {
    return static_cast<int>(Status::kInternal);
  }
}

}  // namespace decryptdll::api
