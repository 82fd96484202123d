// RSASSA-PSS signing and raw RSA decryption under a PackedRsaKey.
#include <algorithm>
#include <array>
#include <cstdint>

#include "frame/secure_bytes.h"
#include "hash/hash.h"
#include "pki/pki.h"
#include "pki/rsa_openssl.h"

namespace decryptdll {
namespace {

constexpr int kBlockBytes = 256;

// The packed layout holds 2048-bit keys; any other modulus size is refused.
EvpPkeyPtr PackedKey(const PackedRsaKey& key, std::span<const uint8_t> certificate) {
  EvpPkeyPtr rsa = BuildRsaFromPackedKey(key, certificate);
  if (!rsa || EVP_PKEY_get_size(rsa.get()) != kBlockBytes) return nullptr;
  return rsa;
}

}  // namespace

bool RsaPssSignPacked(const PackedRsaKey& key, std::span<const uint8_t> certificate,
                      std::span<const uint8_t> data, std::span<uint8_t, 512> out) noexcept {
  if (data.empty() || data.size() > UINT32_MAX) return false;
  std::array<uint8_t, kSha256Length> m_hash{};
  Sha256Digest(data.data(), static_cast<uint32_t>(data.size()), m_hash.data());

  std::array<uint8_t, kBlockBytes> block{};
  if (PssEncode(block.data(), kBlockBytes, m_hash.data(), kSha256Length, -1) != 0) return false;
  if (PssVerify(block.data(), kBlockBytes, m_hash.data(), kSha256Length) != 0) return false;

  EvpPkeyPtr rsa = BuildRsaFromPackedKey(key, certificate);
  if (!rsa) return false;
  std::fill(out.begin(), out.end(), uint8_t{0});
  if (EVP_PKEY_get_size(rsa.get()) != kBlockBytes ||
      !RawRsaPrivate(rsa.get(), block, out.first<kBlockBytes>())) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    return false;
  }
  return true;
}

bool RsaDecryptPacked(const PackedRsaKey& key, std::span<const uint8_t> certificate,
                      std::span<const uint8_t, 256> in, std::span<uint8_t, 256> out) noexcept {
  EvpPkeyPtr rsa = PackedKey(key, certificate);
  if (!rsa) return false;
  // The recovered block may be a secret: it reaches |out| only on success.
  SecureBytes<kBlockBytes> plain;
  if (!RawRsaPrivate(rsa.get(), in, plain.span())) return false;
  std::copy(plain.begin(), plain.end(), out.begin());
  return true;
}

}  // namespace decryptdll
