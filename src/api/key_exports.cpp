// The key-handle functions of the decryptdll_ interface.
#include <array>
#include <span>

#include "api/api.h"

using decryptdll::api::Algorithm;
using decryptdll::api::Guard;
using decryptdll::api::Key;
using decryptdll::api::KeyOf;
using decryptdll::api::Status;
using decryptdll::api::Usage;

namespace {

// The check value of |key| by |method| into |value|, whose length the
// caller has checked against the cipher's block.
template <typename Cipher>
Status CheckValue(const Key& key, int method, std::span<uint8_t> value) {
  Cipher cipher;
  // KeyCipher refuses a key whose algorithm does not belong to |Cipher|. The caller picks the
  // template argument from the same field, so a mismatch is an internal error and not a bad
  // argument.
  if (!decryptdll::api::KeyCipher(key, cipher)) return Status::kInternal;
  const bool done = method == DECRYPTDLL_KCV_LEGACY ? decryptdll::LegacyKcv(cipher, value)
                                                    : decryptdll::CmacKcv(cipher, value);
  return done ? Status::kOk : Status::kInternal;
}

}  // namespace

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_key_create(decryptdll_key_t* key,
                                                                       int algorithm, int usage,
                                                                       const uint8_t* bytes,
                                                                       size_t length) {
  return Guard([&] {
    Algorithm chosen_algorithm{};
    Usage chosen_usage{};
    // The output pointer is tested here because NewKey writes through it unchecked. Both selectors
    // are converted in the same test, so nothing past it sees an unknown algorithm or usage.
    if (key == nullptr || bytes == nullptr ||
        !decryptdll::api::AlgorithmOf(algorithm, chosen_algorithm) ||
        !decryptdll::api::UsageOf(usage, chosen_usage)) {
      return Status::kBadArgument;
    }
    // Which lengths are allowed depends on the algorithm, so this follows the conversion: 8 bytes
    // are right for DES but give kBadLength for TDES. It also keeps the copy in AssignKey within
    // the handle's storage.
    if (!decryptdll::api::IsKeyLength(chosen_algorithm, length)) return Status::kBadLength;
    return decryptdll::api::NewKey(chosen_algorithm, chosen_usage, {bytes, length}, key);
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_key_destroy(decryptdll_key_t key) {
  return Guard([&] {
    // Destroying a null handle succeeds, as freeing a null pointer does, so cleanup code needs no
    // test of its own.
    if (key == nullptr) return Status::kOk;
    if (KeyOf(key) == nullptr) return Status::kBadArgument;
    delete key;  // the destructor wipes the bytes
    return Status::kOk;
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_key_info(decryptdll_key_t key,
                                                                     int* algorithm, int* usage,
                                                                     size_t* length) {
  return Guard([&] {
    const Key* k = KeyOf(key);
    if (k == nullptr) return Status::kBadArgument;
    // Each output is optional, and a caller may ask for just one of them. The casts undo those of
    // AlgorithmOf and UsageOf, so a created key reports the numbers it was created with.
    if (algorithm != nullptr) *algorithm = static_cast<int>(k->algorithm);
    if (usage != nullptr) *usage = static_cast<int>(k->usage);
    if (length != nullptr) *length = k->length;
    return Status::kOk;
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_key_export(decryptdll_key_t key,
                                                                       uint8_t* out,
                                                                       size_t* out_len) {
  return Guard([&] {
    const Key* k = KeyOf(key);
    if (k == nullptr) return Status::kBadArgument;
    // ANSI X9.143 exportability N: the key leaves in no form.
    if (k->exportability == 'N') return Status::kKeyUsage;
    // The buffer rule applies: with |out_len| too small the call stores the key's length there and
    // copies nothing.
    return decryptdll::api::WriteOutput(k->key(), out, out_len);
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_key_check_value(
    decryptdll_key_t key, int method, size_t length, uint8_t* out, size_t* out_len) {
  return Guard([&] {
    const Key* k = KeyOf(key);
    if (k == nullptr || (method != DECRYPTDLL_KCV_LEGACY && method != DECRYPTDLL_KCV_CMAC)) {
      return Status::kBadArgument;
    }
    // A check value is computed with a block cipher under the key, and an HMAC key has none.
    if (k->algorithm == Algorithm::kHmac) return Status::kUnsupported;
    // DES and TDES share the 8-byte block; AES has 16. The block is the upper limit for the check
    // value, so a length of 16 is accepted for AES and refused for TDES.
    const std::size_t block = k->algorithm == Algorithm::kAes ? decryptdll::AesKey::kBlockSize
                                                              : decryptdll::TdesKey::kBlockSize;
    // Zero asks for the usual length of the method. It is replaced before the range test, which
    // then covers the defaults too.
    if (length == 0) {
      length = method == DECRYPTDLL_KCV_LEGACY ? decryptdll::kLegacyKcvLength
                                               : decryptdll::kCmacKcvLength;
    }
    if (length < decryptdll::kMinimumKcvLength || length > block) return Status::kBadLength;
    // An undersized buffer is reported before the cipher is set up, and |out_len| then holds the
    // resolved length even if the caller passed 0.
    const Status room = decryptdll::api::CheckOutput(out, out_len, length);
    if (room != Status::kOk) return room;
    // Sized for the larger of the two blocks, so the one array serves both ciphers; |wanted|
    // covers just the bytes asked for.
    std::array<uint8_t, decryptdll::AesKey::kBlockSize> value{};
    const std::span<uint8_t> wanted(value.data(), length);
    const Status status = k->algorithm == Algorithm::kAes
                              ? CheckValue<decryptdll::AesKey>(*k, method, wanted)
                              : CheckValue<decryptdll::TdesKey>(*k, method, wanted);
    if (status != Status::kOk) return status;
    return decryptdll::api::WriteOutput(wanted, out, out_len);
  });
}
