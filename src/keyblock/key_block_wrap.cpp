// Key block wrap: header checks, padding block, payload (ANSI X9.143: key
// length in bits, key, padding), encryption and MAC.
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

#include "frame/bytes.h"
#include "keyblock/binding_keys.h"
#include "keyblock/check_value_block.h"
#include "keyblock/key_block.h"
#include "keyblock/key_block_hex.h"
#include "keyblock/payload_binding.h"

namespace decryptdll {
namespace {

// The padding block that ends the optional blocks on a cipher block
// boundary: at least its identifier and length, '0' characters as content.
void AppendPaddingBlock(KeyBlockHeader& header) {
  // A header without optional blocks gets no padding block.
  if (header.optional_blocks.empty()) return;
  // A padding block the caller already put last is kept as given, and the header check in
  // WrapKeyBlock sees it unchanged.
  if (header.optional_blocks.back().id == "PB") return;
  const std::size_t block = KeyBlockCipherBlockSize(header.version);
  const std::size_t length = KeyBlockHeaderLength(header);
  // The outer remainder turns an aligned header into 0 rather than a whole extra block. With
  // 16-byte cipher blocks a length of 42 misses 6, giving "PB" with two '0' characters; a length
  // of 46 misses only 2, too few for identifier and length, so it grows to 18 with fourteen.
  std::size_t missing = (block - length % block) % block;
  if (missing == 0) return;
  if (missing < kOptionalBlockOverhead) missing += block;
  header.optional_blocks.push_back({"PB", std::string(missing - kOptionalBlockOverhead, '0')});
}

// KC and KP, when present, must describe the key and the KBPK.
KeyBlockStatus CheckCheckValueBlocks(const KeyBlockHeader& header, std::span<const uint8_t> kbpk,
                                     std::span<const uint8_t> key) {
  // Advances by the written length of each block, so a mismatch is reported at the character
  // offset where that block starts.
  std::size_t at = kFixedHeaderLength;
  for (const OptionalBlock& block : header.optional_blocks) {
    if (block.id == "KC" && !CheckValueBlockMatches(block, header.algorithm, key)) {
      return {KeyBlockError::kKeyCheckValueMismatch, at};
    }
    if (block.id == "KP" && !CheckValueBlockMatches(block, KbpkAlgorithm(header.version), kbpk)) {
      return {KeyBlockError::kKbpkCheckValueMismatch, at};
    }
    at += OptionalBlockLength(block);
  }
  return {};
}

}  // namespace

WrapResult WrapKeyBlock(std::span<const uint8_t> kbpk, const KeyBlockHeader& header,
                        std::span<const uint8_t> key, const WrapOptions& options) {
  WrapResult result;
  // Checked first because AppendPaddingBlock takes a remainder by the version's cipher block size.
  const KeyBlockError version = CheckKeyBlockVersion(header.version);
  if (version != KeyBlockError::kOk) {
    result.status = {version, key_block_field::kVersion};
    return result;
  }
  // Works on a copy, since the padding block is added to it; the header check comes after, so it
  // covers that block too.
  KeyBlockHeader written = header;
  AppendPaddingBlock(written);
  if (result.status = CheckKeyBlockHeader(written); !result.status.ok()) return result;
  const std::size_t header_length = KeyBlockHeaderLength(written);
  if (!KbpkFits(written.version, kbpk.size())) {
    result.status = {KeyBlockError::kWrongKbpk, 0};
    return result;
  }
  // The length field holds bits in 16 bits: 8191 bytes give 65528, while 8192 would give 65536 and
  // wrap to 0. The limit matters for algorithms whose keys KeyLengthFits accepts at any size from
  // 1 up.
  if (!KeyLengthFits(written.algorithm, key.size()) || key.size() > 0xFFFF / 8) {
    result.status = {KeyBlockError::kBadKeyLength, header_length};
    return result;
  }
  if (result.status = CheckCheckValueBlocks(written, kbpk, key); !result.status.ok()) {
    return result;
  }

  const std::size_t block = KeyBlockCipherBlockSize(written.version);
  const std::size_t field = options.obfuscate_key_length
                                ? std::max(key.size(), ObfuscatedKeyLength(written.algorithm))
                                : key.size();
  const std::size_t payload_length = (2 + field + block - 1) / block * block;
  const std::size_t mac_length = KeyBlockMacSize(written.version);
  const std::size_t block_length = header_length + 2 * payload_length + 2 * mac_length;
  if (block_length > kMaxKeyBlockLength) {
    result.status = {KeyBlockError::kTooLong, key_block_field::kLength};
    return result;
  }

  SecureBuffer payload(payload_length);
  // The true key length, not the padded one: UnwrapKeyBlock relies on it to tell the key from the
  // padding.
  StoreBigEndian16(payload.data(), static_cast<uint16_t>(key.size() * 8));
  std::memcpy(payload.data() + 2, key.data(), key.size());
  const std::size_t padding = payload_length - 2 - key.size();
  uint8_t* pad = payload.data() + 2 + key.size();
  // Caller padding may be longer than needed, in which case its first bytes are used; shorter
  // padding is refused rather than topped up.
  if (!options.padding.empty()) {
    if (options.padding.size() < padding) {
      result.status = {KeyBlockError::kBadPadding, header_length};
      return result;
    }
    std::memcpy(pad, options.padding.data(), padding);
  } else if (padding > 0 && RAND_bytes(pad, static_cast<int>(padding)) != 1) {
    result.status = {KeyBlockError::kRandomFailure, header_length};
    return result;
  }

  std::string text;
  text.reserve(block_length);
  // The header, total length included, must be final before sealing, because SealPayload binds
  // exactly these characters.
  AppendKeyBlockHeader(written, block_length, text);
  BindingKeys keys;
  uint8_t mac[16];
  if (!DeriveBindingKeys(written.version, kbpk, keys) ||
      !SealPayload(written.version, keys, text, payload, std::span<uint8_t>(mac, mac_length))) {
    result.status = {KeyBlockError::kWrongKbpk, 0};
    return result;
  }
  // SealPayload encrypted in place, so the buffer now holds cipher text.
  AppendUpperHex(payload, text);
  AppendUpperHex(std::span<const uint8_t>(mac, mac_length), text);
  result.key_block = std::move(text);
  return result;
}

}  // namespace decryptdll
