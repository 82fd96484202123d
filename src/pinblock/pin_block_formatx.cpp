// FormatX_PIN_Block_Decipherment: the PIN of an AES DUKPT format 4 block
// (initial key chosen by the caller) or of a Triple-DES DUKPT format 0
// block, the block type given explicitly and the PAN used as given.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ciphers/aes_key128.h"
#include "dukpt/aes_dukpt.h"
#include "dukpt/dukpt.h"
#include "frame/hex_codec.h"
#include "frame/secure_bytes.h"
#include "pinblock/pin_block.h"
#include "transaction/transaction.h"

namespace decryptdll {
namespace {

// Digits a KSN text must at least hold for each block type.
constexpr std::size_t kAesKsnDigits = 24;
constexpr std::size_t kTdesKsnDigits = 20;

}  // namespace

bool DecipherDukptFormat0Block(DukptMode mode, std::string_view ksn_text, std::string_view bdk_text,
                               std::string_view pan, std::string_view block_text, ClearPin& pin) {
  std::array<uint8_t, 12> ksn{};
  Key16 bdk;
  SecureBytes<8> block;
  const int ksn_bytes = mode == DukptMode::kTdesKeyTdesCipher ? 10 : 12;
  HexToBytes(ksn_text, ksn.data(), ksn_bytes);
  HexToBytes(bdk_text, bdk.data(), static_cast<int>(bdk.size()));
  HexToBytes(block_text, block.data(), static_cast<int>(block.size()));
  // A refused decipherment leaves the block enciphered; no PIN is read from
  // it.
  if (PinDecrypt(mode, ksn.data(), bdk.data(), block.data(), 8) != 1) return false;
  XorInto(block.span(), Format0PanField(pan));
  return PinFromField(block.span(), pin);
}

bool DecipherAesFormat4Field(aes_dukpt::InitialKeyMethod method, std::string_view ksn_text,
                             std::string_view bdk_text, std::string_view pan,
                             std::string_view block_text, SecureBytes<16>& field,
                             void (*missing_check_digit)(std::string_view pan)) {
  if (block_text.size() != 32 || ksn_text.size() < kAesKsnDigits) return false;
  std::array<uint8_t, 12> ksn{};
  Key16 bdk;
  HexToBytes(ksn_text, ksn.data(), static_cast<int>(ksn.size()));
  HexToBytes(bdk_text, bdk.data(), static_cast<int>(bdk.size()));
  HexToBytes(block_text, field.data(), static_cast<int>(field.size()));
  // ISO 9564-1 format 4 under the PIN key of PIN_DecryptDLL_FormatX mode
  // 3: the key, decipher, exclusive-or the PAN field, decipher again. The
  // PAN is checked after it: a field deciphered with an unacceptable PAN is
  // not handed out, and the check does not hold up the derivation's chain
  // of dependent AES steps.
  AesKey128 pin_key;
  if (!aes_dukpt::DeriveAes128Key({method, kAesKey128, kUsagePinEncryption, kAesKey128}, bdk.data(),
                                  ksn.data(), AesKsnCounter(ksn.data()), pin_key)) {
    return false;
  }
  pin_key.DecryptBlock(field.data(), field.data());
  XorInto(field.span(), Format4PanField(pan));
  pin_key.DecryptBlock(field.data(), field.data());
  const PanCheck check = CheckPan(pan);
  if (!check.acceptable) return false;
  if (!check.check_digit_passes && missing_check_digit != nullptr) missing_check_digit(pan);
  return true;
}

bool DecipherFormatXPinBlock(aes_dukpt::InitialKeyMethod method, PinBlockType block_type,
                             std::string_view ksn, std::string_view bdk, std::string_view pan,
                             std::string_view block_text, ClearPin& pin) {
  if (bdk.size() != 32) return false;
  if (block_type == PinBlockType::kAesFormat4) {
    SecureBytes<16> field;
    if (!DecipherAesFormat4Field(method, ksn, bdk, pan, block_text, field)) return false;
    return PinFromField(field.span(), pin);
  }
  if (!IsAcceptablePan(pan)) return false;
  if (block_type == PinBlockType::kTdesFormat0) {
    // Triple-DES DUKPT, the PAN taken as given.
    if (ksn.size() < kTdesKsnDigits || block_text.size() < 16) return false;
    return DecipherDukptFormat0Block(DukptMode::kTdesKeyTdesCipher, ksn, bdk, pan, block_text, pin);
  }
  return false;
}

}  // namespace decryptdll
