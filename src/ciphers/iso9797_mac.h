// ISO/IEC 9797-1 MAC algorithm 1 (CBC-MAC) and MAC algorithm 3 (CBC-MAC with
// the output transformation under a second key; with DES and K || K' this
// is the ANSI X9.19 retail MAC), with padding methods 1, 2 and 3, over any
// key handle of block_modes.h (DES and Triple-DES through TdesKey, AES
// through AesKey). The MAC is the leftmost 4 to block-size bytes of the last
// block; verification compares in constant time.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "ciphers/block_modes.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

// ISO/IEC 9797-1 padding methods:
//  1: zero bytes up to a whole block, none added to a whole last block; the
//     empty message is one zero block.
//  2: one 0x80 byte, then zero bytes up to a whole block.
//  3: a first block holding the message length in bits, big-endian, then
//     the message padded by method 1.
enum class Iso9797Padding { kMethod1 = 1, kMethod2 = 2, kMethod3 = 3 };

// The shortest MAC the algorithms here write or verify; the longest is the
// cipher's block.
inline constexpr std::size_t kIso9797MinimumMacLength = 4;

namespace iso9797_detail {

template <BlockCipherKey Key>
bool ValidMacLength(std::size_t length) noexcept {
  return length >= kIso9797MinimumMacLength && length <= Key::kBlockSize;
}

// H_q of ISO/IEC 9797-1 with initial transformation 1 and final
// iteration 1: CBC-MAC under |key| of the padded message, the padding made
// in a local block, never in a copy of the message. |chain| receives H_q.
template <BlockCipherKey Key>
bool PaddedCbcMac(const Key& key, Iso9797Padding padding, std::span<const uint8_t> message,
                  std::span<uint8_t, Key::kBlockSize> chain) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (padding != Iso9797Padding::kMethod1 && padding != Iso9797Padding::kMethod2 &&
      padding != Iso9797Padding::kMethod3) {
    return false;
  }
  std::memset(chain.data(), 0, n);
  uint8_t block[n] = {};
  if (padding == Iso9797Padding::kMethod3) {
    // The length block L; a message in memory has fewer than 2^61 bytes, so
    // its bit length fits the last eight bytes.
    const uint64_t bits = uint64_t{message.size()} * 8u;
    for (std::size_t i = 0; i < 8; ++i) block[n - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    CbcMacBlocks(key, chain, std::span<const uint8_t>(block));
    std::memset(block, 0, n);
  }
  const std::size_t rest = message.size() % n;
  CbcMacBlocks(key, chain, message);
  // Method 1 (and so method 3) adds no block to a whole last block.
  if (padding == Iso9797Padding::kMethod2 || rest != 0 || message.empty()) {
    if (rest != 0) std::memcpy(block, message.data() + message.size() - rest, rest);
    if (padding == Iso9797Padding::kMethod2) block[rest] = 0x80;
    CbcMacBlocks(key, chain, std::span<const uint8_t>(block));
    Cleanse(block, n);
  }
  return true;
}

// Compares |mac| with the leftmost bytes of |computed| in constant time and
// wipes |computed|.
template <std::size_t kSize>
bool MatchAndWipe(uint8_t (&computed)[kSize], std::span<const uint8_t> mac) noexcept {
  const bool equal = CRYPTO_memcmp(computed, mac.data(), mac.size()) == 0;
  Cleanse(computed, kSize);
  return equal;
}

}  // namespace iso9797_detail

// Iso9797Mac1 writes to |mac| (4 to block-size bytes) the leftmost bytes of
// MAC algorithm 1 of |message| under |key|. False (nothing written) for an
// unkeyed key, another MAC length or an unknown padding method.
template <BlockCipherKey Key>
[[nodiscard]] bool Iso9797Mac1(const Key& key, Iso9797Padding padding,
                               std::span<const uint8_t> message, std::span<uint8_t> mac) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (!key.keyed() || !iso9797_detail::ValidMacLength<Key>(mac.size())) return false;
  uint8_t chain[n];
  if (!iso9797_detail::PaddedCbcMac(key, padding, message, std::span<uint8_t, n>(chain))) {
    return false;
  }
  std::memcpy(mac.data(), chain, mac.size());
  Cleanse(chain, n);
  return true;
}

// Iso9797Mac3 is MAC algorithm 3: H_q as for algorithm 1 under |key|, then
// output transformation 3, G = E_key(D_key_prime(H_q)); |mac| gets the
// leftmost bytes of G. False (nothing written) as for Iso9797Mac1, or when
// |key_prime| is unkeyed.
template <BlockCipherKey Key>
[[nodiscard]] bool Iso9797Mac3(const Key& key, const Key& key_prime, Iso9797Padding padding,
                               std::span<const uint8_t> message, std::span<uint8_t> mac) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (!key.keyed() || !key_prime.keyed() || !iso9797_detail::ValidMacLength<Key>(mac.size())) {
    return false;
  }
  uint8_t chain[n];
  if (!iso9797_detail::PaddedCbcMac(key, padding, message, std::span<uint8_t, n>(chain))) {
    return false;
  }
  key_prime.DecryptBlock(chain, chain);
  key.EncryptBlock(chain, chain);
  std::memcpy(mac.data(), chain, mac.size());
  Cleanse(chain, n);
  return true;
}

// The verifications: true when |mac| (4 to block-size bytes) equals the MAC
// of that length, compared in constant time; false otherwise or where the
// MAC function would refuse.
template <BlockCipherKey Key>
[[nodiscard]] bool Iso9797Mac1Verify(const Key& key, Iso9797Padding padding,
                                     std::span<const uint8_t> message,
                                     std::span<const uint8_t> mac) noexcept {
  if (!iso9797_detail::ValidMacLength<Key>(mac.size())) return false;
  uint8_t computed[Key::kBlockSize];
  if (!Iso9797Mac1(key, padding, message, std::span<uint8_t>(computed, mac.size()))) {
    return false;
  }
  return iso9797_detail::MatchAndWipe(computed, mac);
}

template <BlockCipherKey Key>
[[nodiscard]] bool Iso9797Mac3Verify(const Key& key, const Key& key_prime, Iso9797Padding padding,
                                     std::span<const uint8_t> message,
                                     std::span<const uint8_t> mac) noexcept {
  if (!iso9797_detail::ValidMacLength<Key>(mac.size())) return false;
  uint8_t computed[Key::kBlockSize];
  if (!Iso9797Mac3(key, key_prime, padding, message, std::span<uint8_t>(computed, mac.size()))) {
    return false;
  }
  return iso9797_detail::MatchAndWipe(computed, mac);
}

// RetailMac is the ANSI X9.19 retail MAC: MAC algorithm 3 with single DES
// under the 16-byte |key| K || K'. The two DES schedules are made for the
// call and wiped after it. False (nothing written) for another key length
// or where Iso9797Mac3 refuses.
[[nodiscard]] bool RetailMac(std::span<const uint8_t> key, Iso9797Padding padding,
                             std::span<const uint8_t> message, std::span<uint8_t> mac) noexcept;
[[nodiscard]] bool RetailMacVerify(std::span<const uint8_t> key, Iso9797Padding padding,
                                   std::span<const uint8_t> message,
                                   std::span<const uint8_t> mac) noexcept;

}  // namespace decryptdll
