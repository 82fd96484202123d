// KBEK and KBMK derivation for key block versions A-D.
#include "keyblock/binding_keys.h"

#include <algorithm>
#include <cstring>

#include "ciphers/ciphers.h"
#include "frame/bytes.h"
#include "keyblock/key_block_header.h"

namespace decryptdll {
namespace {

// The key usage indicators of the derivation data.
constexpr uint16_t kEncryptionUsage = 0x0000;
constexpr uint16_t kMacUsage = 0x0001;

// ASC X9 TR-31 key variant binding: each byte of the KBPK XOR a constant.
void Variant(std::span<const uint8_t> kbpk, uint8_t constant, SecureBytes<32>& out) noexcept {
  for (std::size_t i = 0; i < kbpk.size(); ++i) out[i] = kbpk[i] ^ constant;
}

// ANSI X9.143 key derivation binding: CMAC under the KBPK of the eight
// bytes counter (from 1), key usage indicator (2 bytes), separator 00,
// algorithm indicator of the KBPK (0000 two-key and 0001 three-key
// Triple-DES, 0002/0003/0004 AES-128/192/256, 2 bytes) and the derived key's
// length in bits (2 bytes), once per cipher block of key needed; the last
// block is cut to the key's length.
template <typename Key>
bool DeriveByCmac(std::span<const uint8_t> kbpk, uint16_t usage, uint16_t algorithm,
                  SecureBytes<32>& out) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  Key handle;
  if (!handle.SetKey(kbpk)) return false;
  const auto bits = static_cast<uint16_t>(kbpk.size() * 8);
  uint8_t data[8] = {};
  StoreBigEndian16(data + 1, usage);
  StoreBigEndian16(data + 4, algorithm);
  StoreBigEndian16(data + 6, bits);
  uint8_t block[n];
  for (std::size_t at = 0, counter = 1; at < kbpk.size(); at += n, ++counter) {
    data[0] = static_cast<uint8_t>(counter);
    if (!Cmac(handle, std::span<const uint8_t>(data), std::span<uint8_t, n>(block))) return false;
    std::memcpy(out.data() + at, block, std::min(n, kbpk.size() - at));
  }
  Cleanse(block, n);
  return true;
}

}  // namespace

bool KbpkFits(char version, std::size_t size) noexcept {
  switch (version) {
    case kKeyBlockVersionA:
    case kKeyBlockVersionB:
    case kKeyBlockVersionC:
      return size == 16 || size == 24;
    case kKeyBlockVersionD:
      return size == 16 || size == 24 || size == 32;
    default:
      return false;
  }
}

bool DeriveBindingKeys(char version, std::span<const uint8_t> kbpk, BindingKeys& keys) noexcept {
  keys.size = 0;
  if (!KbpkFits(version, kbpk.size())) return false;
  bool derived = true;
  if (version == kKeyBlockVersionA || version == kKeyBlockVersionC) {
    Variant(kbpk, 0x45, keys.encryption);
    Variant(kbpk, 0x4D, keys.authentication);
  } else if (version == kKeyBlockVersionB) {
    const uint16_t algorithm = kbpk.size() == 16 ? 0x0000 : 0x0001;
    derived = DeriveByCmac<TdesKey>(kbpk, kEncryptionUsage, algorithm, keys.encryption) &&
              DeriveByCmac<TdesKey>(kbpk, kMacUsage, algorithm, keys.authentication);
  } else {
    const auto algorithm = static_cast<uint16_t>(kbpk.size() == 16   ? 0x0002
                                                 : kbpk.size() == 24 ? 0x0003
                                                                     : 0x0004);
    derived = DeriveByCmac<AesKey>(kbpk, kEncryptionUsage, algorithm, keys.encryption) &&
              DeriveByCmac<AesKey>(kbpk, kMacUsage, algorithm, keys.authentication);
  }
  if (!derived) {
    keys.encryption.Wipe();
    keys.authentication.Wipe();
    return false;
  }
  keys.size = kbpk.size();
  return true;
}

}  // namespace decryptdll
