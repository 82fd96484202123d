// CMAC (NIST SP 800-38B) over any key handle of block_modes.h: AES-128,
// AES-192 and AES-256 (AesKey) and Triple-DES (TdesKey), one-shot, over
// messages of any length including none.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "ciphers/block_modes.h"
#include "ciphers/tdes_cipher.h"
#include "ciphers/zero_iv.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

// The shortest truncated tag CmacVerify accepts.
inline constexpr std::size_t kCmacMinimumTagLength = 4;

namespace cmac_detail {

// SP 800-38B 6.1: the block shifted left by one bit in GF(2^n), with R_b
// (0x87 for a 128-bit block, 0x1B for a 64-bit one) XORed into the last byte
// when the bit shifted out was set. No branch on the key-derived bit.
template <std::size_t kSize>
void Double(const uint8_t in[kSize], uint8_t out[kSize]) noexcept {
  constexpr uint8_t kRb = kSize == 16 ? 0x87 : 0x1B;
  const auto carry = static_cast<uint8_t>(0u - (in[0] >> 7));
  for (std::size_t i = 0; i + 1 < kSize; ++i) {
    out[i] = static_cast<uint8_t>((in[i] << 1) | (in[i + 1] >> 7));
  }
  out[kSize - 1] = static_cast<uint8_t>((in[kSize - 1] << 1) ^ (kRb & carry));
}

}  // namespace cmac_detail

// CmacSubkeys writes the subkeys K1 = dbl(E(0^n)) and K2 = dbl(K1) of
// SP 800-38B 6.1; false (nothing written) for an unkeyed key. The caller
// wipes them.
template <BlockCipherKey Key>
[[nodiscard]] bool CmacSubkeys(const Key& key, std::span<uint8_t, Key::kBlockSize> k1,
                               std::span<uint8_t, Key::kBlockSize> k2) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (!key.keyed()) return false;
  uint8_t l[n];
  key.EncryptBlock(kZeroIv, l);
  cmac_detail::Double<n>(l, k1.data());
  cmac_detail::Double<n>(k1.data(), k2.data());
  Cleanse(l, n);
  return true;
}

// Cmac writes the full-length tag of |message| under |key| (SP 800-38B 6.2):
// CBC-MAC over the message whose last block is XORed with K1 when it is
// whole, or padded with 10...0 and XORed with K2 when it is partial or the
// message is empty. False (nothing written) for an unkeyed key.
template <BlockCipherKey Key>
[[nodiscard]] bool Cmac(const Key& key, std::span<const uint8_t> message,
                        std::span<uint8_t, Key::kBlockSize> tag) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  uint8_t k1[n];
  uint8_t k2[n];
  if (!CmacSubkeys(key, std::span<uint8_t, n>(k1), std::span<uint8_t, n>(k2))) return false;
  const std::size_t rest = message.size() % n;
  const bool whole = !message.empty() && rest == 0;
  const std::size_t last_at = whole ? message.size() - n : message.size() - rest;
  uint8_t last[n] = {};
  if (whole) {
    XorBytes(message.data() + last_at, k1, last, n);
  } else {
    if (rest != 0) std::memcpy(last, message.data() + last_at, rest);
    last[rest] = 0x80;
    XorBytes(last, k2, last, n);
  }
  uint8_t chain[n] = {};
  CbcMacBlocks(key, std::span<uint8_t, n>(chain), message.first(last_at));
  CbcMacBlocks(key, std::span<uint8_t, n>(chain), std::span<const uint8_t>(last));
  std::memcpy(tag.data(), chain, n);
  Cleanse(k1, n);
  Cleanse(k2, n);
  Cleanse(last, n);
  Cleanse(chain, n);
  return true;
}

// CmacVerify is true when |tag| (kCmacMinimumTagLength to the block size
// bytes) equals the leftmost bytes of the CMAC of |message|, compared in
// constant time; false for another tag length or an unkeyed key.
template <BlockCipherKey Key>
[[nodiscard]] bool CmacVerify(const Key& key, std::span<const uint8_t> message,
                              std::span<const uint8_t> tag) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (tag.size() < kCmacMinimumTagLength || tag.size() > n) return false;
  uint8_t expected[n];
  if (!Cmac(key, message, std::span<uint8_t, n>(expected))) return false;
  const bool equal = CRYPTO_memcmp(expected, tag.data(), tag.size()) == 0;
  Cleanse(expected, n);
  return equal;
}

}  // namespace decryptdll
