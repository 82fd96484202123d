// The PIN-block exports: cut the texts to their counts, run the PIN-block
// layer and write the result only when it succeeded.
#include <cstdint>
#include <cstring>

#include "DecryptDLL.h"
#include "frame/export_arguments.h"
#include "frame/export_guard.h"
#include "pinblock/pin_block.h"

using decryptdll::CheckedExport;
using decryptdll::ClearPin;
using decryptdll::CutText;
using decryptdll::PinBlockType;
using decryptdll::PinFieldText;
using decryptdll::Present;
using decryptdll::aes_dukpt::InitialKeyMethod;

namespace {

// The block type of the format X exports: 1 Triple-DES DUKPT format 0, 2 AES
// DUKPT format 4, every other value refused.
constexpr PinBlockType PinBlockTypeOf(int32_t block_type) noexcept {
  switch (block_type) {
    case 1:
      return PinBlockType::kTdesFormat0;
    case 2:
      return PinBlockType::kAesFormat4;
    default:
      return PinBlockType::kUnknown;
  }
}

// The initial-key method of the format X exports: 1 the Triple-DES DUKPT
// IPEK of the BDK, every other value the AES DUKPT initial key.
constexpr InitialKeyMethod InitialKeyMethodOf(int32_t method) noexcept {
  return method == 1 ? InitialKeyMethod::kTdesIpekOfBdk : InitialKeyMethod::kAesDukptOfBdk;
}

template <typename Text>
int32_t WriteText(const Text& text, char* out, uint32_t* out_length) {
  std::memcpy(out, text.chars.data(), text.length + 1);
  *out_length = text.length;
  return 1;
}

}  // namespace

DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL Format4_PIN_Block_Decipherment(
    const char* ksn_text, int32_t ksn_count, const char* text3, int32_t count3,
    const char* pan_text, int32_t pan_count, const char* text7, int32_t count7, char* pin_out,
    uint32_t* pin_length) {
  return CheckedExport(int32_t{0}, Present(pin_out, pin_length), [&]() -> int32_t {
    ClearPin pin;
    if (!decryptdll::DecipherFormat4PinBlock(CutText(ksn_text, ksn_count), CutText(text3, count3),
                                             CutText(pan_text, pan_count), CutText(text7, count7),
                                             pin)) {
      return 0;
    }
    return WriteText(pin, pin_out, pin_length);
  });
}

DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL FormatX_PIN_Block_Decipherment(
    int32_t method, int32_t block_type, const char* ksn_text, int32_t ksn_count,
    const char* bdk_text, int32_t bdk_count, const char* pan_text, int32_t pan_count,
    const char* pin_block_text, int32_t pin_block_count, char* out, uint32_t* out_length) {
  return CheckedExport(int32_t{0}, Present(out, out_length), [&]() -> int32_t {
    ClearPin pin;
    const PinBlockType type = PinBlockTypeOf(block_type);
    const std::string_view ksn =
        type == PinBlockType::kTdesFormat0
            ? decryptdll::LeadingText(ksn_text, decryptdll::kFormatXTdesKsnDigits)
            : CutText(ksn_text, ksn_count);
    if (!decryptdll::DecipherFormatXPinBlock(
            InitialKeyMethodOf(method), type, ksn, CutText(bdk_text, bdk_count),
            CutText(pan_text, pan_count), CutText(pin_block_text, pin_block_count), pin)) {
      return 0;
    }
    return WriteText(pin, out, out_length);
  });
}

DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL AES_DUPKT_PIN_Block_Decipher(
    int32_t method, int32_t block_type, const char* ksn_text, int32_t ksn_count,
    const char* bdk_text, int32_t bdk_count, const char* pan_text, int32_t pan_count,
    const char* pin_block_text, int32_t pin_block_count, char* out, uint32_t* out_length) {
  return CheckedExport(int32_t{0}, Present(out, out_length), [&]() -> int32_t {
    PinFieldText field;
    if (!decryptdll::DecipherAesDukptPinField(
            InitialKeyMethodOf(method), PinBlockTypeOf(block_type), CutText(ksn_text, ksn_count),
            CutText(bdk_text, bdk_count), CutText(pan_text, pan_count),
            CutText(pin_block_text, pin_block_count), field)) {
      return 0;
    }
    return WriteText(field, out, out_length);
  });
}
