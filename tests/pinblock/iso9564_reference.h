// An independent reference for the ISO 9564-1 format 0-4 tests: the PIN
// and PAN fields written digit by digit as text from the standard's rules,
// enciphered with OpenSSL EVP (DES-EDE-ECB, DES-EDE3-ECB, AES-*-ECB through
// support/openssl_reference.h), sharing no code with the library; random
// PINs, PANs and fills for the cross-checks. Header-only: several test files
// of test_pinblock use it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "ciphers/ciphers.h"
#include "pin_block_reference.h"
#include "pinblock/iso9564.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll::test::isoref {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The PIN field of |format| as 16 hex digits (32 for format 4), ISO 9564-1:
// the control digit (the format number), the PIN length as one hex digit,
// the PIN, then the fill to 16 digits: F for formats 0 and 2, for formats 1
// and 3 the digit of |fill_text| at the same place, A for format 4, which
// then takes all of |fill_text| as its random half. |fill_text| is 16 hex
// digits (the 8 bytes of the library's fill argument).
inline std::string PinFieldText(int format, const std::string& pin, const std::string& fill_text) {
  std::string field(1, kHexDigits[format]);
  field += kHexDigits[pin.size() & 0x0F];
  field += pin;
  while (field.size() < 16) {
    switch (format) {
      case 0:
      case 2:
        field += 'F';
        break;
      case 4:
        field += 'A';
        break;
      default:
        field += fill_text.at(field.size());
    }
  }
  return format == 4 ? field + fill_text : field;
}

// The PAN field |format| combines with the PIN field, as text: formats 0
// and 3 "0000" and the 12 rightmost PAN digits before the check digit
// (zero-padded on the left), format 4 the length indicator and the whole PAN
// (pinref's builders); empty for formats 1 and 2, which have none.
inline std::string PanFieldText(int format, const std::string& pan) {
  if (format == 0 || format == 3) return pinref::Format0PanFieldText(pan.substr(0, pan.size() - 1));
  if (format == 4) return pinref::Format4PanFieldText(pan);
  return "";
}

// One ECB block of |format|'s cipher under |key|: Triple-DES (two or three
// keys) for formats 0-3, AES for format 4.
inline Bytes EcbBlock(int format, const Bytes& key, const Bytes& data, bool encrypt) {
  if (format == 4) return reference::AesEcb(key, data, encrypt);
  return reference::Cipher(key.size() == 16 ? "DES-EDE-ECB" : "DES-EDE3-ECB", key, {}, data,
                           encrypt);
}

// The plain-text block ISO 9564-1 enciphers: the PIN field, exclusive-ored
// with the PAN field in formats 0 and 3.
inline Bytes PlainBlock(int format, const std::string& pin_field_text, const std::string& pan) {
  const Bytes field = FromHex(pin_field_text);
  if (format == 0 || format == 3) return reference::Xor(field, FromHex(PanFieldText(format, pan)));
  return field;
}

// The enciphered block of a PIN field: one ECB block for formats 0-3, and
// E(K, E(K, PIN field) xor PAN field) for format 4.
inline Bytes EncipherField(int format, const Bytes& key, const std::string& pin_field_text,
                           const std::string& pan) {
  if (format == 4) {
    return pinref::EncipherFormat4(key, FromHex(pin_field_text), FromHex(PanFieldText(4, pan)));
  }
  return EcbBlock(format, key, PlainBlock(format, pin_field_text, pan), true);
}

// The PIN field of an enciphered block, as the reference deciphers it.
inline std::string DecipherToFieldText(int format, const Bytes& key, const Bytes& block,
                                       const std::string& pan) {
  if (format == 4) {
    const Bytes inner =
        reference::Xor(EcbBlock(4, key, block, false), FromHex(PanFieldText(4, pan)));
    return Hex(EcbBlock(4, key, inner, false));
  }
  Bytes field = EcbBlock(format, key, block, false);
  if (format == 0 || format == 3) field = reference::Xor(field, FromHex(PanFieldText(format, pan)));
  return Hex(field);
}

// The ISO/IEC 7812-1 check digit of |account|: from the right, every second
// digit doubled (starting with the rightmost), the digits of the products
// summed; the check digit brings the sum to a multiple of 10.
inline char LuhnDigit(const std::string& account) {
  int sum = 0;
  for (std::size_t i = 0; i < account.size(); ++i) {
    int digit = account[account.size() - 1 - i] - '0';
    if (i % 2 == 0) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Random inputs from a seeded generator, so that a failure repeats.
class RandomInputs {
 public:
  explicit RandomInputs(uint64_t seed) : engine_(seed) {}

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  std::string Digits(int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + Between(0, 9));
    return digits;
  }
  // A PIN of 4 to 12 digits.
  std::string Pin() { return Digits(Between(4, 12)); }
  // A PAN as printed of 12 to 19 digits, or now and then of 2 to 11, ending
  // in its check digit.
  std::string Pan() {
    const int length = Between(0, 7) == 0 ? Between(2, 11) : Between(12, 19);
    const std::string account = Digits(length - 1);
    return account + LuhnDigit(account);
  }
  Bytes RandomBytes(std::size_t count) {
    Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(Between(0, 255));
    return bytes;
  }
  // A fill of 16 hex digits for |format|: letters A-F for format 3, any
  // digits otherwise.
  std::string FillText(int format) {
    std::string text;
    for (int i = 0; i < 16; ++i) text += kHexDigits[format == 3 ? Between(10, 15) : Between(0, 15)];
    return text;
  }

 private:
  std::mt19937_64 engine_;
};

// A key handle of either kind keyed with |key|.
struct KeyHandles {
  TdesKey tdes;
  AesKey aes;
  // Keys the handle of |format| (Triple-DES for 0-3, AES for 4) with |key|.
  PinBlockKey Key(int format, const Bytes& key) {
    if (format == 4) {
      EXPECT_TRUE(aes.SetKey(key));
      return PinBlockKey(aes);
    }
    EXPECT_TRUE(tdes.SetKey(key));
    return PinBlockKey(tdes);
  }
};

inline PinBlockFormat FormatOf(int format) { return static_cast<PinBlockFormat>(format); }

inline std::string PinOf(const ClearPin& pin) { return std::string(pin.chars.data(), pin.length); }

// True when |pin| holds no PIN: length 0 and every character NUL.
inline bool IsWiped(const ClearPin& pin) {
  if (pin.length != 0) return false;
  for (char c : pin.chars) {
    if (c != '\0') return false;
  }
  return true;
}

// Writes a recognisable PIN into |pin|, so that a test sees whether a
// refusal wiped it.
inline void Prefill(ClearPin& pin) {
  pin.chars.fill('7');
  pin.length = 12;
}

}  // namespace decryptdll::test::isoref
