// RSASSA-PSS signatures of the refresh-token exchange: signing a value for
// the device and checking the host's signature against its certificate.
#include <algorithm>
#include <array>
#include <limits>

#include "hash/hash.h"
#include "pki/pki.h"
#include "pki/rsa_openssl.h"

namespace decryptdll {
namespace {

constexpr int kBlockBytes = 256;

}  // namespace

bool SignRefreshToken(const char* key_path, std::span<const uint8_t, 16> value,
                      std::span<uint8_t, 256> signature) noexcept {
  RsaKeyRecord record;
  if (!KeyRecordFromPem(record, key_path)) return false;

  std::array<uint8_t, kSha256Length> m_hash{};
  Sha256Digest(value.data(), static_cast<uint32_t>(value.size()), m_hash.data());
  std::array<uint8_t, kBlockBytes> block{};
  if (PssEncode(block.data(), kBlockBytes, m_hash.data(), kSha256Length, -1) != 0) return false;
  if (PssVerify(block.data(), kBlockBytes, m_hash.data(), kSha256Length) != 0) return false;

  std::array<uint8_t, kBlockBytes> result{};
  uint32_t result_length = 0;
  if (RsaPrivateBlock(result.data(), &result_length, block.data(), kBlockBytes, record) != kRsaOk ||
      result_length != kBlockBytes) {
    return false;
  }
  std::copy(result.begin(), result.end(), signature.begin());
  return true;
}

bool VerifyRefreshToken(std::span<const uint8_t> data, std::span<const uint8_t> certificate,
                        std::span<const uint8_t, 256> signature) noexcept {
  if (data.size() > std::numeric_limits<uint32_t>::max()) return false;
  std::array<uint8_t, kSha256Length> m_hash{};
  Sha256Digest(BytesOrEmpty(data), static_cast<uint32_t>(data.size()), m_hash.data());

  // Only the certificate key's modulus and public exponent are used; the
  // block and signature are 256 bytes, so the key must be 2048 bits.
  EvpPkeyPtr key = CertificateRsaKey(certificate);
  if (!key || RsaModulusBits(key.get()) != 2048) return false;

  // RSAVP1 refuses a signature not smaller than the modulus; the block then
  // stays zero and fails the EMSA-PSS check.
  std::array<uint8_t, kBlockBytes> block{};
  if (!RawRsaPublic(key.get(), signature, block)) block.fill(0);
  return PssVerify(block.data(), kBlockBytes, m_hash.data(), kSha256Length) == 0;
}

}  // namespace decryptdll
