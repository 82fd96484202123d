// Key block unwrap: every field checked in the order of the block, the MAC
// before any decrypted byte is trusted, then the key length and the check
// value blocks.
#include <algorithm>

#include "frame/bytes.h"
#include "keyblock/binding_keys.h"
#include "keyblock/check_value_block.h"
#include "keyblock/key_block.h"
#include "keyblock/key_block_hex.h"
#include "keyblock/payload_binding.h"

namespace decryptdll {
namespace {

UnwrapResult Refuse(UnwrapResult& result, KeyBlockError error, std::size_t position) {
  result.status = {error, position};
  result.key.clear();
  return std::move(result);
}

}  // namespace

UnwrapResult UnwrapKeyBlock(std::span<const uint8_t> kbpk, std::string_view key_block) {
  UnwrapResult result;
  std::size_t header_length = 0;
  result.status = ParseKeyBlockHeader(key_block, result.header, header_length);
  if (!result.status.ok()) return result;
  const KeyBlockHeader& header = result.header;
  if (!KbpkFits(header.version, kbpk.size())) return Refuse(result, KeyBlockError::kWrongKbpk, 0);

  // The encrypted key field (whole cipher blocks, at least one) and the MAC
  // fill the rest of the block as hexadecimal.
  const std::size_t block = KeyBlockCipherBlockSize(header.version);
  const std::size_t mac_length = KeyBlockMacSize(header.version);
  const std::size_t rest = key_block.size() - header_length;
  if (rest < 2 * (block + mac_length) || (rest - 2 * mac_length) % (2 * block) != 0) {
    return Refuse(result, KeyBlockError::kBadLength, header_length);
  }
  const std::size_t payload_length = (rest - 2 * mac_length) / 2;
  const std::size_t mac_at = header_length + 2 * payload_length;
  SecureBuffer payload(payload_length);
  const std::size_t bad_digit =
      DecodeUpperHex(key_block.substr(header_length, 2 * payload_length), payload);
  if (bad_digit != std::string_view::npos) {
    return Refuse(result, KeyBlockError::kBadKeyData, header_length + bad_digit);
  }
  uint8_t mac[16];
  const std::size_t bad_mac_digit =
      DecodeUpperHex(key_block.substr(mac_at), std::span<uint8_t>(mac, mac_length));
  if (bad_mac_digit != std::string_view::npos) {
    return Refuse(result, KeyBlockError::kBadMac, mac_at + bad_mac_digit);
  }

  BindingKeys keys;
  if (!DeriveBindingKeys(header.version, kbpk, keys)) {
    return Refuse(result, KeyBlockError::kWrongKbpk, 0);
  }
  if (!OpenPayload(header.version, keys, key_block.substr(0, header_length), payload,
                   std::span<const uint8_t>(mac, mac_length))) {
    return Refuse(result, KeyBlockError::kBadMac, mac_at);
  }

  // The MAC has verified: the payload is the sender's.
  const std::size_t bits = LoadBigEndian16(payload.data());
  const std::size_t key_length = bits / 8;
  if (bits % 8 != 0 || key_length > payload_length - 2 ||
      !KeyLengthFits(header.algorithm, key_length)) {
    return Refuse(result, KeyBlockError::kBadKeyLength, header_length);
  }
  const std::span<const uint8_t> key(payload.data() + 2, key_length);

  // The check value blocks, at their positions in the text (read again: a
  // block may have used the extended length form).
  std::size_t next = kFixedHeaderLength;
  for (const OptionalBlock& optional : header.optional_blocks) {
    const std::size_t at = next;
    OptionalBlock read;
    if (!ReadOptionalBlock(key_block, next, read).ok()) break;
    if (optional.id == "KC" && !CheckValueBlockMatches(optional, header.algorithm, key)) {
      return Refuse(result, KeyBlockError::kKeyCheckValueMismatch, at);
    }
    if (optional.id == "KP" &&
        !CheckValueBlockMatches(optional, KbpkAlgorithm(header.version), kbpk)) {
      return Refuse(result, KeyBlockError::kKbpkCheckValueMismatch, at);
    }
  }
  result.key.assign(key.begin(), key.end());
  return result;
}

}  // namespace decryptdll
