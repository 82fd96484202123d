// KC and KP blocks: reading, checking and making them.
#include "keyblock/check_value_block.h"

#include "frame/hex_codec.h"
#include "keyblock/key_block.h"

namespace decryptdll {

// Converts between the text of a KC or KP block, two method digits followed by hexadecimal, and
// check value bytes. Reading runs CheckOptionalBlockValue and then decodes into a CheckValueField,
// which CheckValueBlockMatches hands to CheckValueMatches with the key. Making goes the other way:
// ComputeCheckValue fills a local buffer, MakeCheckValueContent turns it into text, and
// MakeCheckValueBlock adds the identifier and picks the default length.
bool ReadCheckValueBlock(const OptionalBlock& block, CheckValueField& field) noexcept {
  const std::string_view value = block.value;
  if (CheckOptionalBlockValue(block) != KeyBlockError::kOk || value.size() < 2) return false;
  field.method = value.substr(0, 2) == "01" ? KcvMethod::kCmac : KcvMethod::kLegacy;
  const std::string_view hex = value.substr(2);
  field.size = hex.size() / 2;
  // Keeps the loop inside |bytes|: 34 characters give 16 bytes and just fit, 36 give 17 and are
  // refused.
  if (field.size > sizeof(field.bytes)) return false;
  for (std::size_t i = 0; i < field.size; ++i) {
    field.bytes[i] =
        static_cast<uint8_t>(HexDigitValue(hex[2 * i]) * 16 + HexDigitValue(hex[2 * i + 1]));
  }
  return true;
}

bool CheckValueBlockMatches(const OptionalBlock& block, char algorithm,
                            std::span<const uint8_t> key) noexcept {
  CheckValueField field;
  if (!ReadCheckValueBlock(block, field)) return false;
  return CheckValueMatches(algorithm, key, field.method,
                           std::span<const uint8_t>(field.bytes, field.size));
}

bool MakeCheckValueContent(char algorithm, std::span<const uint8_t> key, KcvMethod method,
                           std::size_t length, std::string& value) {
  uint8_t kcv[16];
  if (length > sizeof(kcv) ||
      !ComputeCheckValue(algorithm, key, method, std::span<uint8_t>(kcv, length))) {
    return false;
  }
  // Assigned only after the computation succeeded, so a refusal leaves |value| alone. Three legacy
  // bytes make 2 + 6 = 8 characters.
  value.assign(2 + 2 * length, '0');
  value[1] = method == KcvMethod::kCmac ? '1' : '0';
  BytesToHex(kcv, value.data() + 2, static_cast<uint32_t>(length));
  return true;
}

KeyBlockStatus MakeCheckValueBlock(std::string_view id, char algorithm,
                                   std::span<const uint8_t> key, KcvMethod method,
                                   OptionalBlock& block) {
  if (id != "KC" && id != "KP") return {KeyBlockError::kBadOptionalBlocks, 0};
  std::string value;
  if (!MakeCheckValueContent(algorithm, key, method, DefaultKcvLength(method), value)) {
    return {KeyBlockError::kBadKeyLength, 0};
  }
  block.id = std::string(id);
  block.value = std::move(value);
  return {};
}

}  // namespace decryptdll
