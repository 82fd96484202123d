// AES_DUPKT_PIN_Block_Decipher: the whole plain PIN field of an AES DUKPT
// format 4 block, for callers that read the PIN field themselves.
#include <cstdint>
#include <string_view>

#include "frame/secure_bytes.h"
#include "pinblock/pin_block.h"

namespace decryptdll {

bool DecipherAesDukptPinField(aes_dukpt::InitialKeyMethod method, PinBlockType block_type,
                              std::string_view ksn, std::string_view bdk, std::string_view pan,
                              std::string_view block_text, PinFieldText& text) {
  if (bdk.size() != 32 || block_type != PinBlockType::kAesFormat4) return false;
  SecureBytes<16> field;
  if (!DecipherAesFormat4Field(method, ksn, bdk, pan, block_text, field)) return false;
  // Control nibble, length, PIN, fill and random half; the field is handed
  // out only when it is a valid format 4 field.
  return FieldToText(field.span(), text);
}

}  // namespace decryptdll
