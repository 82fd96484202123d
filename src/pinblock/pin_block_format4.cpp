// Format4_PIN_Block_Decipherment: a DUKPT-enciphered ISO 9564-1 PIN block
// back to the clear PIN, the case chosen by the lengths of the texts.
#include <array>
#include <cstdint>
#include <string_view>

#include "frame/hex_codec.h"
#include "frame/platform.h"
#include "frame/secure_bytes.h"
#include "pinblock/pin_block.h"
#include "transaction/transaction.h"

namespace decryptdll {
namespace {

// PIN-key decryption modes of the three cases.
constexpr int32_t kModeTdesDukpt = 1;
constexpr int32_t kModeAesDukptTdes = 4;

constexpr const char* kCheckDigitMessage =
    "Please Check the Account Number! It should be include the Last One Check Digit";
constexpr const char* kCheckDigitCaption = "Error";

// AES DUKPT, ISO 9564-1 format 4: the PAN is used whole, check digit
// included.
bool DecipherAesFormat4(std::string_view ksn_text, std::string_view block_text,
                        std::string_view pan, std::string_view bdk_text, ClearPin& pin) {
  std::array<uint8_t, 12> ksn{};
  Key16 bdk;
  SecureBytes<16> block;
  // Hex faults are not refused here: undecoded bytes stay zero.
  HexToBytes(ksn_text, ksn.data(), static_cast<int>(ksn.size()));
  HexToBytes(bdk_text, bdk.data(), static_cast<int>(bdk.size()));
  HexToBytes(block_text, block.data(), static_cast<int>(block.size()));
  // The PIN key of PIN_DecryptDLL mode 3, derived once for both steps.
  const AesDukptPinDecipher pin_key(kInitialKeyAesDukpt, ksn.data(), bdk.data());
  const auto decipher = [&](uint8_t* data) { return pin_key.Decipher(data, 16); };
  if (!UndoFormat4(decipher, pan, block)) return false;
  return PinFromField(block.span(), pin);
}

// ISO 9564-1 format 0 under a Triple-DES DUKPT key (mode 1, 10-byte KSN) or
// an AES DUKPT key used as a Triple-DES key (mode 4, 12-byte KSN). |pan| has
// had its check digit removed.
bool DecipherFormat0(int32_t mode, std::string_view ksn_text, std::string_view bdk_text,
                     std::string_view pan, std::string_view block_text, ClearPin& pin) {
  std::array<uint8_t, 12> ksn{};
  Key16 bdk;
  SecureBytes<8> block;
  const int ksn_bytes = mode == kModeTdesDukpt ? 10 : 12;
  HexToBytes(ksn_text, ksn.data(), ksn_bytes);
  HexToBytes(bdk_text, bdk.data(), static_cast<int>(bdk.size()));
  HexToBytes(block_text, block.data(), static_cast<int>(block.size()));
  // A refused decipherment (a Triple-DES KSN with counter 0) leaves the block
  // enciphered; no PIN is read from it.
  if (PinDecrypt(mode, ksn.data(), bdk.data(), block.data(), 8) != 1) return false;
  XorInto(block.span(), Format0PanField(pan));
  return PinFromField(block.span(), pin);
}

}  // namespace

bool DecipherFormat4PinBlock(std::string_view ksn, std::string_view text3, std::string_view pan,
                             std::string_view text7, ClearPin& pin) {
  if (text3.size() != 32) return false;
  if (!IsAcceptablePan(pan)) return false;

  if (ksn.size() == 24 && text7.size() == 32) {
    // Format 4 carries the whole PAN; a PAN without its check digit is
    // pointed out to the operator, and decipherment goes on with it as given.
    if (!LuhnCheckPasses(pan)) {
      ShowMessageBox(kCheckDigitMessage, kCheckDigitCaption, kMessageBoxOkCancel);
    }
    return DecipherAesFormat4(ksn, text3, pan, text7, pin);
  }

  const std::string_view account = WithoutCheckDigit(pan);
  if (ksn.size() == 24) {
    if (text7.size() != 16) return false;
    return DecipherFormat0(kModeAesDukptTdes, ksn, text3, account, text7, pin);
  }
  if (ksn.size() == 20) return DecipherFormat0(kModeTdesDukpt, ksn, text3, account, text7, pin);
  return false;
}

}  // namespace decryptdll
