// ECB and CBC data under a key handle's key (data_cipher.h), on the block
// modes of the ciphers area.
#include "api/data_cipher.h"

#include <array>
#include <cstring>
#include <span>

namespace decryptdll::api {

namespace {

bool IsMode(int mode) noexcept {
  return mode == DECRYPTDLL_MODE_ECB || mode == DECRYPTDLL_MODE_CBC;
}

// The CBC chain starts from the caller's IV or, when none is given, from a
// block of zeros.
template <BlockCipherKey Cipher>
bool Run(const Cipher& cipher, DataDirection direction, const DataCall& call) noexcept {
  const std::span<const uint8_t> in(call.in, call.in_len);
  const std::span<uint8_t> out(call.out, call.in_len);
  if (call.mode == DECRYPTDLL_MODE_ECB) {
    return direction == DataDirection::kEncipher ? EcbEncrypt(cipher, in, out)
                                                 : EcbDecrypt(cipher, in, out);
  }
  std::array<uint8_t, Cipher::kBlockSize> iv{};
  if (call.iv_len != 0) std::memcpy(iv.data(), call.iv, iv.size());
  return direction == DataDirection::kEncipher ? CbcEncrypt(cipher, std::span(iv), in, out)
                                               : CbcDecrypt(cipher, std::span(iv), in, out);
}

template <BlockCipherKey Cipher>
Status CheckAndRun(const Key& key, DataDirection direction, const DataCall& call) noexcept {
  constexpr std::size_t block = Cipher::kBlockSize;
  const std::size_t iv_taken = call.mode == DECRYPTDLL_MODE_CBC ? block : 0;
  if (call.iv_len != 0 && call.iv_len != iv_taken) return Status::kBadLength;
  if (call.in_len % block != 0) return Status::kBadLength;
  const Status room = CheckOutput(call.out, call.out_len, call.in_len);
  if (room != Status::kOk) return room;
  Cipher cipher;
  if (!KeyCipher(key, cipher)) return Status::kInternal;
  if (call.in_len != 0 && !Run(cipher, direction, call)) return Status::kInternal;
  *call.out_len = call.in_len;
  return Status::kOk;
}

}  // namespace

Status CheckDataCall(const DataCall& call) noexcept {
  if (!IsMode(call.mode) || (call.in == nullptr && call.in_len != 0) ||
      (call.iv == nullptr && call.iv_len != 0) || call.out_len == nullptr) {
    return Status::kBadArgument;
  }
  return Status::kOk;
}

Status RunDataCall(const Key& key, DataDirection direction, const DataCall& call) noexcept {
  const Purpose purpose =
      direction == DataDirection::kEncipher ? Purpose::kDataEncipher : Purpose::kDataDecipher;
  if (!Fits(key, purpose)) return Status::kKeyUsage;
  switch (key.algorithm) {
    case Algorithm::kAes:
      return CheckAndRun<AesKey>(key, direction, call);
    case Algorithm::kDes:
    case Algorithm::kTdes:
      return CheckAndRun<TdesKey>(key, direction, call);
    case Algorithm::kHmac:
      break;
  }
  return Status::kUnsupported;
}

}  // namespace decryptdll::api
