// RSASSA-PSS signing with a key record file (the RSA_PSS export).
#include <algorithm>
#include <array>

#include "hash/hash.h"
#include "pki/pki.h"

namespace decryptdll {

bool RsaPssSignWithKeyFile(std::span<const uint8_t> message, const char* key_path,
                           std::span<uint8_t, 256> signature) noexcept {
  if (message.size() > 256) return false;
  std::array<uint8_t, kSha256Length> m_hash{};
  Sha256Digest(BytesOrEmpty(message), static_cast<uint32_t>(message.size()), m_hash.data());

  // EMSA-PSS with the largest salt (222 bytes, no zero padding string),
  // checked before it is signed.
  std::array<uint8_t, 256> block{};
  if (PssEncode(block.data(), 256, m_hash.data(), kSha256Length, -2) != 0) return false;
  if (PssVerify(block.data(), 256, m_hash.data(), kSha256Length) != 0) return false;

  RsaKeyRecord record;
  if (!ReadKeyRecordFile(record, key_path)) return false;
  std::array<uint8_t, 256> result{};
  uint32_t result_length = 0;
  if (RsaPrivateBlock(result.data(), &result_length, block.data(), 256, record) != kRsaOk ||
      result_length != 256) {
    return false;
  }
  std::copy(result.begin(), result.end(), signature.begin());
  return true;
}

}  // namespace decryptdll
