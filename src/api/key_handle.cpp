// Key handles of the decryptdll_ interface and the interface's buffer rule.
#include <cstring>
#include <memory>

#include "api/api.h"

namespace decryptdll::api {

bool AlgorithmOf(int value, Algorithm& algorithm) noexcept {
  switch (value) {
    case DECRYPTDLL_ALGORITHM_DES:
    case DECRYPTDLL_ALGORITHM_TDES:
    case DECRYPTDLL_ALGORITHM_AES:
    case DECRYPTDLL_ALGORITHM_HMAC:
      // The cast keeps the number, so the enumerators of Algorithm have to stay equal to the
      // interface's constants.
      algorithm = static_cast<Algorithm>(value);
      return true;
    default:
      return false;
  }
}

bool UsageOf(int value, Usage& usage) noexcept {
  // A range test, which relies on the usage constants running without gaps from the first to the
  // last named here. A usage added beyond the upper one is refused until this bound moves.
  if (value < DECRYPTDLL_USAGE_ANY || value > DECRYPTDLL_USAGE_KEY_ENCRYPTION) return false;
  usage = static_cast<Usage>(value);
  return true;
}

bool IsKeyLength(Algorithm algorithm, std::size_t length) noexcept {
  switch (algorithm) {
    case Algorithm::kDes:
      return length == 8;
    case Algorithm::kTdes:
      // Two-key and three-key Triple-DES.
      return length == 16 || length == 24;
    case Algorithm::kAes:
      return length == 16 || length == 24 || length == 32;
    case Algorithm::kHmac:
      return length >= 1 && length <= Key::kMaxLength;
  }
  return false;
}

namespace {

bool UsageFits(Usage usage, Purpose purpose) noexcept {
  // An unrestricted key passes here for each purpose, yet its mode of use can still refuse it in
  // ModeFits.
  if (usage == Usage::kAny) return true;
  switch (purpose) {
    case Purpose::kDukptFromBdk:
      return usage == Usage::kBdk;
    case Purpose::kDukptFromInitialKey:
      return usage == Usage::kInitialKey;
    case Purpose::kPinEncipher:
    case Purpose::kPinDecipher:
      return usage == Usage::kPin;
    case Purpose::kMacCompute:
    case Purpose::kMacVerify:
      return usage == Usage::kMac || usage == Usage::kMacGenerate || usage == Usage::kMacVerify;
    case Purpose::kDataEncipher:
      return usage == Usage::kData || usage == Usage::kDataEncrypt;
    case Purpose::kDataDecipher:
      return usage == Usage::kData || usage == Usage::kDataDecrypt;
    case Purpose::kKeyBlockProtection:
      return usage == Usage::kKeyEncryption;
  }
  // A key of usage kOther ends here or on a false comparison above: it can be held in a handle but
  // fits none of these purposes.
  return false;
}

// ANSI X9.143 modes of use: N no special restriction; B both ways, E
// encrypt or wrap only, D decrypt or unwrap only (data and PINs alike); C MAC both ways, G
// generate only, V verify only; X key derivation.
bool ModeFits(char mode, Purpose purpose) noexcept {
  // Zero stands beside N as no restriction, for a key that carries no mode.
  if (mode == 0 || mode == 'N') return true;
  switch (purpose) {
    case Purpose::kDukptFromBdk:
    case Purpose::kDukptFromInitialKey:
      return mode == 'X';
    case Purpose::kPinEncipher:
    case Purpose::kDataEncipher:
      return mode == 'E' || mode == 'B';
    case Purpose::kPinDecipher:
    case Purpose::kDataDecipher:
      return mode == 'D' || mode == 'B';
    case Purpose::kMacCompute:
      return mode == 'G' || mode == 'C';
    case Purpose::kMacVerify:
      return mode == 'V' || mode == 'C';
    case Purpose::kKeyBlockProtection:
      // Wrapping and unwrapping are one purpose here, so a mode limited to one direction is enough
      // for both.
      return mode == 'B' || mode == 'D' || mode == 'E';
  }
  return false;
}

}  // namespace

bool Fits(const Key& key, Purpose purpose) noexcept {
  // Both tests must pass. A kPin key with mode D satisfies the usage test for kPinEncipher but
  // fails the mode test, so it can decipher PINs and not encipher them.
  return UsageFits(key.usage, purpose) && ModeFits(key.mode_of_use, purpose);
}

const Key* KeyOf(decryptdll_key_t handle) noexcept {
  // The null test has to come first, as the magic is read through the handle. The functions of the
  // interface turn the null result into kBadArgument.
  if (handle == nullptr || handle->magic != Key::kMagic) return nullptr;
  return handle;
}

void AssignKey(Key& key, Algorithm algorithm, Usage usage,
               std::span<const uint8_t> bytes) noexcept {
  // The old bytes go before the new ones come, so a 16-byte key assigned over a 32-byte one leaves
  // no tail behind. The span must be no longer than the handle's storage and must not point into
  // this key. Mode of use and exportability are not changed here.
  key.bytes.Wipe();
  key.algorithm = algorithm;
  key.usage = usage;
  key.length = bytes.size();
  std::memcpy(key.bytes.data(), bytes.data(), bytes.size());
}

Status NewKey(Algorithm algorithm, Usage usage, std::span<const uint8_t> bytes,
              decryptdll_key_t* out) {
  // The unique_ptr owns the key until it is filled; after the release the caller owns it and ends
  // it with decryptdll_key_destroy.
  auto key = std::make_unique<Key>();
  AssignKey(*key, algorithm, usage, bytes);
  *out = key.release();
  return Status::kOk;
}

bool KeyCipher(const Key& key, AesKey& cipher) noexcept {
  return key.algorithm == Algorithm::kAes && cipher.SetKey(key.key());
}

bool KeyCipher(const Key& key, TdesKey& cipher) noexcept {
  return (key.algorithm == Algorithm::kTdes || key.algorithm == Algorithm::kDes) &&
         cipher.SetKey(key.key());
}

Status CheckOutput(const void* out, std::size_t* out_len, std::size_t needed) noexcept {
  if (out_len == nullptr) return Status::kBadArgument;
  // Size comes before the pointer, so a null |out| with |*out_len| at 0 is a query: for a result
  // of 16 bytes it stores 16 and returns kBufferTooSmall. A null |out| with enough claimed room is
  // a bad argument.
  if (*out_len < needed) {
    *out_len = needed;
    return Status::kBufferTooSmall;
  }
  if (out == nullptr) return Status::kBadArgument;
  return Status::kOk;
}

Status WriteOutput(std::span<const uint8_t> result, uint8_t* out, std::size_t* out_len) noexcept {
  // Repeated even where a caller has checked already, so the copy below never depends on an
  // earlier call.
  const Status status = CheckOutput(out, out_len, result.size());
  if (status != Status::kOk) return status;
  std::memcpy(out, result.data(), result.size());
  *out_len = result.size();
  return Status::kOk;
}

}  // namespace decryptdll::api
