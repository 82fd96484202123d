// Format4_PIN_Block_Decipherment: a DUKPT-enciphered ISO 9564-1 PIN block
// back to the clear PIN, the case chosen by the lengths of the texts.
#include <cstdint>
#include <string_view>

#include "frame/platform.h"
#include "frame/secure_bytes.h"
#include "pinblock/pin_block.h"
#include "transaction/transaction.h"

namespace decryptdll {
namespace {

constexpr const char* kCheckDigitMessage =
    "Please Check the Account Number! It should be include the Last One Check Digit";
constexpr const char* kCheckDigitCaption = "Error";

// Format 4 carries the whole PAN; a PAN without its check digit is pointed
// out to the operator, and decipherment goes on with it as given.
void PointOutMissingCheckDigit(std::string_view /*pan*/) {
  ShowMessageBox(kCheckDigitMessage, kCheckDigitCaption, kMessageBoxOkCancel);
}

}  // namespace

bool DecipherFormat4PinBlock(std::string_view ksn, std::string_view text3, std::string_view pan,
                             std::string_view text7, ClearPin& pin) {
  if (text3.size() != 32) return false;

  if (ksn.size() == 24 && text7.size() == 32) {
    // AES DUKPT, ISO 9564-1 format 4: |text3| the block, |text7| the BDK,
    // the PAN used whole, check digit included. The PAN is checked once the
    // key derivation is under way.
    SecureBytes<16> field;
    if (!DecipherAesFormat4Field(aes_dukpt::InitialKeyMethod::kAesDukptOfBdk, ksn, text7, pan,
                                 text3, field, PointOutMissingCheckDigit)) {
      return false;
    }
    return PinFromField(field.span(), pin);
  }

  if (!IsAcceptablePan(pan)) return false;
  const std::string_view account = WithoutCheckDigit(pan);
  if (ksn.size() == 24) {
    if (text7.size() != 16) return false;
    return DecipherDukptFormat0Block(DukptMode::kAesKeyTdesCipher, ksn, text3, account, text7, pin);
  }
  if (ksn.size() == 20) {
    return DecipherDukptFormat0Block(DukptMode::kTdesKeyTdesCipher, ksn, text3, account, text7,
                                     pin);
  }
  return false;
}

}  // namespace decryptdll
