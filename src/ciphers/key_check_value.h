// Key check values of AES and Triple-DES keys held in key handles: the
// legacy method (the key's encryption of an all-zero block) and the CMAC
// method of ANSI X9.24-1:2017 and ANSI X9.143 (KCV algorithm 01: the CMAC of
// one all-zero block). Both keep the leftmost bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "ciphers/block_modes.h"
#include "ciphers/cmac.h"
#include "ciphers/zero_iv.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

// The usual lengths: three bytes for the legacy method, five for CMAC.
inline constexpr std::size_t kLegacyKcvLength = 3;
inline constexpr std::size_t kCmacKcvLength = 5;
// The shortest check value either method writes; the longest is the block.
inline constexpr std::size_t kMinimumKcvLength = 2;

// LegacyKcv writes to |kcv| (2 to block-size bytes) the leftmost bytes of
// the encryption of a zero block under |key|. False (nothing written) for
// an unkeyed key or another length.
template <BlockCipherKey Key>
[[nodiscard]] bool LegacyKcv(const Key& key, std::span<uint8_t> kcv) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (!key.keyed() || kcv.size() < kMinimumKcvLength || kcv.size() > n) return false;
  uint8_t block[n];
  key.EncryptBlock(kZeroIv, block);
  std::memcpy(kcv.data(), block, kcv.size());
  Cleanse(block, n);
  return true;
}

// CmacKcv writes to |kcv| (2 to block-size bytes) the leftmost bytes of the
// CMAC under |key| of one zero block (16 bytes for AES, 8 for Triple-DES).
// False (nothing written) for an unkeyed key or another length.
template <BlockCipherKey Key>
[[nodiscard]] bool CmacKcv(const Key& key, std::span<uint8_t> kcv) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (!key.keyed() || kcv.size() < kMinimumKcvLength || kcv.size() > n) return false;
  uint8_t tag[n];
  if (!Cmac(key, std::span<const uint8_t>(kZeroIv, n), std::span<uint8_t, n>(tag))) return false;
  std::memcpy(kcv.data(), tag, kcv.size());
  Cleanse(tag, n);
  return true;
}

}  // namespace decryptdll
