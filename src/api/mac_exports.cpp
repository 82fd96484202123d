// The MAC functions of the decryptdll_ interface: ISO/IEC 9797-1 MAC
// algorithms 1 and 3, CMAC and HMAC-SHA-256 under a key handle, each MAC
// the leftmost bytes of the algorithm's whole result.
#include <openssl/crypto.h>

#include <array>
#include <span>

#include "api/api.h"
#include "hash/hash.h"

using decryptdll::AesKey;
using decryptdll::Iso9797Padding;
using decryptdll::TdesKey;
using decryptdll::api::Algorithm;
using decryptdll::api::Guard;
using decryptdll::api::Key;
using decryptdll::api::Status;

namespace {

constexpr std::size_t kMinimumMac = 4;

// The whole MAC of |message|: one block of the cipher, or the HMAC digest.
struct WholeMac {
  decryptdll::SecureBytes<32> bytes;
  std::size_t length = 0;
};

bool PaddingOf(int value, Iso9797Padding& padding) noexcept {
  if (value < 1 || value > 3) return false;
  padding = static_cast<Iso9797Padding>(value);
  return true;
}

template <typename Cipher>
Status BlockMac(const Key& key, int algorithm, int padding_value, std::span<const uint8_t> message,
                WholeMac& mac) {
  constexpr std::size_t n = Cipher::kBlockSize;
  const std::span<uint8_t> whole(mac.bytes.data(), n);
  if (algorithm == DECRYPTDLL_MAC_CMAC) {
    Cipher cipher;
    if (!decryptdll::api::KeyCipher(key, cipher)) return Status::kUnsupported;
    if (!decryptdll::Cmac(cipher, message, std::span<uint8_t, n>(whole))) return Status::kInternal;
  } else {
    Iso9797Padding padding{};
    if (!PaddingOf(padding_value, padding)) return Status::kBadArgument;
    if (algorithm == DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_1) {
      Cipher cipher;
      if (!decryptdll::api::KeyCipher(key, cipher)) return Status::kUnsupported;
      if (!decryptdll::Iso9797Mac1(cipher, padding, message, whole)) return Status::kInternal;
    } else {
      // MAC algorithm 3 with single DES: K is the left half of a two-key
      // Triple-DES key, K' the right half (the ANSI X9.19 retail MAC).
      if constexpr (n != TdesKey::kBlockSize) {
        return Status::kUnsupported;
      } else {
        if (key.algorithm != Algorithm::kTdes || key.length != 16) return Status::kUnsupported;
        TdesKey left, right;
        if (!left.SetKey(key.key().first(8)) || !right.SetKey(key.key().subspan(8, 8)) ||
            !decryptdll::Iso9797Mac3(left, right, padding, message, whole)) {
          return Status::kInternal;
        }
      }
    }
  }
  mac.length = n;
  return Status::kOk;
}

Status ComputeWholeMac(const Key& key, int algorithm, int padding, std::span<const uint8_t> message,
                       WholeMac& mac) {
  switch (algorithm) {
    case DECRYPTDLL_MAC_HMAC_SHA256:
      decryptdll::HmacSha256(key.key(), message, mac.bytes.data());
      mac.length = 32;
      return Status::kOk;
    case DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_1:
    case DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3:
    case DECRYPTDLL_MAC_CMAC:
      if (key.algorithm == Algorithm::kAes)
        return BlockMac<AesKey>(key, algorithm, padding, message, mac);
      if (key.algorithm == Algorithm::kHmac) return Status::kUnsupported;
      return BlockMac<TdesKey>(key, algorithm, padding, message, mac);
    default:
      return Status::kBadArgument;
  }
}

// The checks both functions share, before any MAC is computed.
Status CheckMacCall(const Key* key, const uint8_t* message, std::size_t message_len,
                    decryptdll::api::Purpose purpose) noexcept {
  if (key == nullptr || (message == nullptr && message_len != 0)) return Status::kBadArgument;
  return decryptdll::api::Fits(*key, purpose) ? Status::kOk : Status::kKeyUsage;
}

}  // namespace

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_mac_compute(decryptdll_key_t key, int algorithm, int padding, const uint8_t* message,
                       size_t message_len, size_t mac_size, uint8_t* mac, size_t* mac_len) {
  return Guard([&] {
    const Key* k = decryptdll::api::KeyOf(key);
    const Status call =
        CheckMacCall(k, message, message_len, decryptdll::api::Purpose::kMacCompute);
    if (call != Status::kOk) return call;
    if (mac_len == nullptr) return Status::kBadArgument;
    WholeMac whole;
    const Status status = ComputeWholeMac(*k, algorithm, padding, {message, message_len}, whole);
    if (status != Status::kOk) return status;
    if (mac_size == 0) mac_size = whole.length;
    if (mac_size < kMinimumMac || mac_size > whole.length) return Status::kBadLength;
    return decryptdll::api::WriteOutput({whole.bytes.data(), mac_size}, mac, mac_len);
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_mac_verify(decryptdll_key_t key, int algorithm, int padding, const uint8_t* message,
                      size_t message_len, const uint8_t* mac, size_t mac_len) {
  return Guard([&] {
    const Key* k = decryptdll::api::KeyOf(key);
    const Status call = CheckMacCall(k, message, message_len, decryptdll::api::Purpose::kMacVerify);
    if (call != Status::kOk) return call;
    if (mac == nullptr) return Status::kBadArgument;
    WholeMac whole;
    const Status status = ComputeWholeMac(*k, algorithm, padding, {message, message_len}, whole);
    if (status != Status::kOk) return status;
    if (mac_len < kMinimumMac || mac_len > whole.length) return Status::kBadLength;
    return CRYPTO_memcmp(whole.bytes.data(), mac, mac_len) == 0 ? Status::kOk
                                                                : Status::kVerificationFailed;
  });
}
