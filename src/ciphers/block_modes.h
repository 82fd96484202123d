// The block cipher modes, written once over any key handle with a block
// size and single-block encryption and decryption (AesKey, TdesKey): ECB,
// CBC, full-block CFB and OFB (NIST SP 800-38A) over whole blocks, and the
// CBC-MAC chaining that CMAC and the ISO/IEC 9797-1 MACs run on.
//
// Every mode takes |in| and |out| of the same whole number of blocks; |out|
// may be |in| itself but must not otherwise overlap it. A mode answers false
// and writes nothing when the key is unkeyed or the lengths do not fit.
// Chaining modes read the IV from |iv| and leave there the value that
// continues the chain (CBC and CFB: the last cipher block; OFB: the last key
// stream block), so that a message can be processed in pieces.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "ciphers/tdes_cipher.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

// A key handle the modes run on: a 64- or 128-bit block and one block each
// way, |in| allowed to equal |out|.
template <typename Key>
concept BlockCipherKey = requires(const Key& key, const uint8_t* in, uint8_t* out) {
  requires Key::kBlockSize == 8 || Key::kBlockSize == 16;
  { key.keyed() } -> std::same_as<bool>;
  key.EncryptBlock(in, out);
  key.DecryptBlock(in, out);
};

namespace block_modes_detail {

template <BlockCipherKey Key>
bool CanRun(const Key& key, std::span<const uint8_t> in, std::span<uint8_t> out) noexcept {
  return key.keyed() && in.size() == out.size() && in.size() % Key::kBlockSize == 0;
}

}  // namespace block_modes_detail

template <BlockCipherKey Key>
[[nodiscard]] bool EcbEncrypt(const Key& key, std::span<const uint8_t> in,
                              std::span<uint8_t> out) noexcept {
  if (!block_modes_detail::CanRun(key, in, out)) return false;
  for (std::size_t at = 0; at < in.size(); at += Key::kBlockSize) {
    key.EncryptBlock(in.data() + at, out.data() + at);
  }
  return true;
}

template <BlockCipherKey Key>
[[nodiscard]] bool EcbDecrypt(const Key& key, std::span<const uint8_t> in,
                              std::span<uint8_t> out) noexcept {
  if (!block_modes_detail::CanRun(key, in, out)) return false;
  for (std::size_t at = 0; at < in.size(); at += Key::kBlockSize) {
    key.DecryptBlock(in.data() + at, out.data() + at);
  }
  return true;
}

// SP 800-38A 6.2: C_i = E(P_i XOR C_{i-1}), C_0 = IV.
template <BlockCipherKey Key>
[[nodiscard]] bool CbcEncrypt(const Key& key, std::span<uint8_t, Key::kBlockSize> iv,
                              std::span<const uint8_t> in, std::span<uint8_t> out) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (!block_modes_detail::CanRun(key, in, out)) return false;
  if (in.empty()) return true;
  const uint8_t* previous = iv.data();
  for (std::size_t at = 0; at < in.size(); at += n) {
    XorBytes(in.data() + at, previous, out.data() + at, n);
    key.EncryptBlock(out.data() + at, out.data() + at);
    previous = out.data() + at;
  }
  std::memcpy(iv.data(), previous, n);
  return true;
}

// P_i = D(C_i) XOR C_{i-1}; each cipher block is kept aside before its
// plain block overwrites it in place.
template <BlockCipherKey Key>
[[nodiscard]] bool CbcDecrypt(const Key& key, std::span<uint8_t, Key::kBlockSize> iv,
                              std::span<const uint8_t> in, std::span<uint8_t> out) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (!block_modes_detail::CanRun(key, in, out)) return false;
  uint8_t cipher[n];
  for (std::size_t at = 0; at < in.size(); at += n) {
    std::memcpy(cipher, in.data() + at, n);
    key.DecryptBlock(cipher, out.data() + at);
    XorBytes(out.data() + at, iv.data(), out.data() + at, n);
    std::memcpy(iv.data(), cipher, n);
  }
  return true;
}

// SP 800-38A 6.3 with a full-block segment: C_i = P_i XOR E(C_{i-1}).
template <BlockCipherKey Key>
[[nodiscard]] bool CfbEncrypt(const Key& key, std::span<uint8_t, Key::kBlockSize> iv,
                              std::span<const uint8_t> in, std::span<uint8_t> out) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (!block_modes_detail::CanRun(key, in, out)) return false;
  for (std::size_t at = 0; at < in.size(); at += n) {
    key.EncryptBlock(iv.data(), iv.data());
    XorBytes(in.data() + at, iv.data(), iv.data(), n);
    std::memcpy(out.data() + at, iv.data(), n);
  }
  return true;
}

// P_i = C_i XOR E(C_{i-1}); the key stream block is wiped after use.
template <BlockCipherKey Key>
[[nodiscard]] bool CfbDecrypt(const Key& key, std::span<uint8_t, Key::kBlockSize> iv,
                              std::span<const uint8_t> in, std::span<uint8_t> out) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (!block_modes_detail::CanRun(key, in, out)) return false;
  uint8_t stream[n];
  for (std::size_t at = 0; at < in.size(); at += n) {
    key.EncryptBlock(iv.data(), stream);
    std::memcpy(iv.data(), in.data() + at, n);
    XorBytes(iv.data(), stream, out.data() + at, n);
  }
  Cleanse(stream, n);
  return true;
}

// SP 800-38A 6.4: O_i = E(O_{i-1}), C_i = P_i XOR O_i; the same both ways.
template <BlockCipherKey Key>
[[nodiscard]] bool OfbCrypt(const Key& key, std::span<uint8_t, Key::kBlockSize> iv,
                            std::span<const uint8_t> in, std::span<uint8_t> out) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  if (!block_modes_detail::CanRun(key, in, out)) return false;
  for (std::size_t at = 0; at < in.size(); at += n) {
    key.EncryptBlock(iv.data(), iv.data());
    XorBytes(in.data() + at, iv.data(), out.data() + at, n);
  }
  return true;
}

// CbcMacBlocks runs CBC encryption over the whole blocks of |data| keeping
// only the chain: chain = E(chain XOR block). A partial block at the end of
// |data| is not read. The caller owns (and wipes) |chain|.
template <BlockCipherKey Key>
void CbcMacBlocks(const Key& key, std::span<uint8_t, Key::kBlockSize> chain,
                  std::span<const uint8_t> data) noexcept {
  constexpr std::size_t n = Key::kBlockSize;
  for (std::size_t at = 0; at + n <= data.size(); at += n) {
    XorBytes(chain.data(), data.data() + at, chain.data(), n);
    key.EncryptBlock(chain.data(), chain.data());
  }
}

}  // namespace decryptdll
