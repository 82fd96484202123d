// Key block re-wrap: the key is unwrapped into a wiped buffer and wrapped
// again within one call.
#include <algorithm>

#include "keyblock/check_value_block.h"
#include "keyblock/key_block.h"

namespace decryptdll {

WrapResult RewrapKeyBlock(std::span<const uint8_t> kbpk, std::string_view key_block,
                          std::span<const uint8_t> new_kbpk, char new_version,
                          const WrapOptions& options) {
  WrapResult result;
  UnwrapResult unwrapped = UnwrapKeyBlock(kbpk, key_block);
  if (!unwrapped.status.ok()) {
    result.status = unwrapped.status;
    return result;
  }
  KeyBlockHeader header = std::move(unwrapped.header);
  if (new_version != 0) header.version = new_version;
  const KeyBlockError version = CheckKeyBlockVersion(header.version);
  if (version != KeyBlockError::kOk) {
    result.status = {version, key_block_field::kVersion};
    return result;
  }
  // The padding block belonged to the old cipher block; WrapKeyBlock makes
  // the one the new block needs.
  auto& blocks = header.optional_blocks;
  if (!blocks.empty() && blocks.back().id == "PB") blocks.pop_back();
  // KP describes the KBPK: the new one's, by the same KCV algorithm, of the
  // old length where the new KBPK's cipher block holds it.
  const char kbpk_algorithm = KbpkAlgorithm(header.version);
  for (OptionalBlock& block : blocks) {
    CheckValueField old_kcv;
    if (block.id != "KP" || !ReadCheckValueBlock(block, old_kcv)) continue;
    const std::size_t length = std::min(old_kcv.size, KcvBlockSize(kbpk_algorithm));
    std::string value;
    if (!MakeCheckValueContent(kbpk_algorithm, new_kbpk, old_kcv.method, length, value)) {
      result.status = {KeyBlockError::kWrongKbpk, 0};
      return result;
    }
    block.value = std::move(value);
  }
  return WrapKeyBlock(new_kbpk, header, unwrapped.key, options);
}

}  // namespace decryptdll
