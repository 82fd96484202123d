// PIN-block layer: ISO 9564-1 format 4 (AES) and format 0 (Triple-DES) PIN
// blocks enciphered under DUKPT, turned back into the clear PIN on top of the
// PIN-key decryption of transaction.h. What the PIN-block exports call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "dukpt/aes_dukpt.h"
#include "frame/secure_bytes.h"
#include "transaction/transaction.h"

namespace decryptdll {

// The longest PAN the library accepts (ISO/IEC 7812-1).
inline constexpr std::size_t kMaxPanDigits = 19;

// IsAcceptablePan answers whether |pan| holds decimal digits only and at most
// 19 of them; the PIN-block exports refuse any other account number.
bool IsAcceptablePan(std::string_view pan) noexcept;

// LuhnCheckPasses applies the ISO/IEC 7812-1 annex B check-digit rule to the
// whole text (its last digit taken as the check digit). An empty text passes.
bool LuhnCheckPasses(std::string_view pan) noexcept;

// CheckPan answers IsAcceptablePan and, for an acceptable PAN, LuhnCheckPasses
// from one pass over the digits (|check_digit_passes| is false for a PAN that
// is not acceptable).
struct PanCheck {
  bool acceptable;
  bool check_digit_passes;
};
PanCheck CheckPan(std::string_view pan) noexcept;

// WithoutCheckDigit drops the last digit of a PAN that passes the Luhn rule
// and returns any other PAN unchanged: the Triple-DES and mixed PIN-block
// cases take a PAN with or without its check digit.
std::string_view WithoutCheckDigit(std::string_view pan) noexcept;

// Format4PanField builds the ISO 9564-1 format 4 plain-text PAN field: the
// PAN length indicator (digits beyond 12), the PAN, zero fill; a PAN below 12
// digits is right-justified in 12 with indicator 0. |pan| is decimal, at most
// 19 digits.
std::array<uint8_t, 16> Format4PanField(std::string_view pan) noexcept;

// Format0PanField builds the ISO 9564-1 format 0 PAN field: four zero digits
// and the rightmost 12 PAN digits, a shorter PAN right-justified with zeros.
std::array<uint8_t, 8> Format0PanField(std::string_view pan) noexcept;

// PinText holds a clear PIN or PIN field as NUL-terminated text and wipes it
// when it goes out of scope.
template <std::size_t N>
struct PinText {
  std::array<char, N> chars{};
  uint32_t length = 0;
  PinText() = default;
  PinText(const PinText&) = delete;
  PinText& operator=(const PinText&) = delete;
  ~PinText() { Cleanse(chars.data(), N); }
};

// The clear PIN: 4 to 12 digits and the NUL (16 bytes, the size of the
// callers' buffers).
using ClearPin = PinText<16>;
// The whole deciphered format 4 PIN field as 32 hex digits and the NUL.
using PinFieldText = PinText<33>;

// IsValidPinField answers whether a plain-text PIN field, as it stands after
// the final exclusive-or, is a well-formed ISO 9564-1 field: format 0 (8
// bytes) control nibble 0, PIN length 4-12, PIN digits 0-9 and every fill
// nibble F; format 4 (16 bytes) control nibble 4, PIN length 4-12, PIN digits
// 0-9 and fill nibbles A, the random half not examined. A block deciphered
// under the wrong key, KSN or PAN fails it but for a chance of about one in
// 17 million, so no PIN is made up from noise. The field is examined without
// branching on its contents.
bool IsValidPinField(std::span<const uint8_t> field) noexcept;

// PinFromField reads the PIN out of a plain-text PIN field (format 4: 16
// bytes, format 0: 8 bytes): the length L is the low nibble of the first
// byte, and the PIN is the L characters of the upper-case hex text of the
// field that start at position 2. Answers false, leaving |pin| unset, when
// the field is not a valid field of its format (IsValidPinField).
[[nodiscard]] bool PinFromField(std::span<const uint8_t> field, ClearPin& pin) noexcept;

// FieldToText writes all 16 bytes of a format 4 PIN field as 32 upper-case
// hex digits. Answers false, leaving |text| unset, when the field is not a
// valid format 4 field (IsValidPinField).
[[nodiscard]] bool FieldToText(std::span<const uint8_t, 16> field, PinFieldText& text) noexcept;

// XorInto exclusive-ors |pan_field| into |block|.
template <std::size_t N>
void XorInto(std::span<uint8_t, N> block, const std::array<uint8_t, N>& pan_field) noexcept {
  for (std::size_t i = 0; i < N; ++i) block[i] ^= pan_field[i];
}

// UndoFormat4 reverses the ISO 9564-1 format 4 encipherment of |block|:
// decipher, exclusive-or the PAN field, decipher again. |decipher|
// deciphers 16 bytes in place and answers 1 when done. Answers false when a
// step is refused; the block then holds no PIN field.
template <typename Decipher>
bool UndoFormat4(Decipher&& decipher, std::string_view pan, SecureBytes<16>& block) {
  if (decipher(block.data()) != 1) return false;
  XorInto(block.span(), Format4PanField(pan));
  return decipher(block.data()) == 1;
}

// Body of Format4_PIN_Block_Decipherment: the case is chosen by the lengths
// of the cut texts (KSN 24 and |text7| 32: AES DUKPT format 4 with |text3|
// the block and |text7| the BDK; KSN 24 and |text7| 16: AES DUKPT key with
// Triple-DES format 0; KSN 20: Triple-DES DUKPT format 0, |text3| the BDK and
// |text7| the block). Answers false, leaving |pin| unset, when refused.
bool DecipherFormat4PinBlock(std::string_view ksn, std::string_view text3, std::string_view pan,
                             std::string_view text7, ClearPin& pin);

// The PIN-block types of the format X exports (1 and 2 at the C boundary);
// the exports decode every other value into kUnknown.
enum class PinBlockType {
  kTdesFormat0,  // 1: Triple-DES DUKPT, ISO 9564-1 format 0
  kAesFormat4,   // 2: AES DUKPT, ISO 9564-1 format 4
  kUnknown,
};

// DecipherAesFormat4Field deciphers a 32-digit AES DUKPT format 4 block into
// the plain PIN field, the initial key chosen by |method|. The PAN is used
// as given.
// Answers false when the KSN text is shorter than 24 digits, the block text
// is not 32 digits, the PAN is not acceptable (IsAcceptablePan) or a
// decipherment is refused. The PAN is checked after the decipherment, which
// needs only its field and is not held up by the check;
// |missing_check_digit|, when given, is then called with an acceptable PAN
// that fails the Luhn check (LuhnCheckPasses).
bool DecipherAesFormat4Field(aes_dukpt::InitialKeyMethod method, std::string_view ksn,
                             std::string_view bdk, std::string_view pan,
                             std::string_view block_text, SecureBytes<16>& field,
                             void (*missing_check_digit)(std::string_view pan) = nullptr);

// DecipherDukptFormat0Block deciphers a 16-digit ISO 9564-1 format 0 block
// under the PIN key of PinDecrypt |mode| and reads the PIN from the field:
// DukptMode::kTdesKeyTdesCipher (a 10-byte KSN) or kAesKeyTdesCipher (the
// AES DUKPT key as Triple-DES, a 12-byte KSN).
// |pan| is used as given (the caller removes its check digit). Answers false
// when the decipherment is refused (a Triple-DES KSN with counter 0) or the
// field is not a valid format 0 field.
bool DecipherDukptFormat0Block(DukptMode mode, std::string_view ksn, std::string_view bdk,
                               std::string_view pan, std::string_view block_text, ClearPin& pin);

// Block type kTdesFormat0 of the format X exports takes the first 20 characters of the
// KSN text whatever its count (a Triple-DES KSN) and reads none beyond them.
inline constexpr std::size_t kFormatXTdesKsnDigits = 20;

// Body of FormatX_PIN_Block_Decipherment. |ksn| is the KSN text as the
// block type reads it: its first kFormatXTdesKsnDigits characters whatever
// the count (kTdesFormat0), else cut to its count.
bool DecipherFormatXPinBlock(aes_dukpt::InitialKeyMethod method, PinBlockType block_type,
                             std::string_view ksn, std::string_view bdk, std::string_view pan,
                             std::string_view block_text, ClearPin& pin);

// Body of AES_DUPKT_PIN_Block_Decipher: the whole PIN field of a format 4
// block as text (block type kAesFormat4 only).
bool DecipherAesDukptPinField(aes_dukpt::InitialKeyMethod method, PinBlockType block_type,
                              std::string_view ksn, std::string_view bdk, std::string_view pan,
                              std::string_view block_text, PinFieldText& text);

}  // namespace decryptdll
