// What the ISO 9564-1 format 0-4 calls refuse, and that a refusal leaves no
// PIN behind: every kind of malformed field (plain, and enciphered by the
// reference), blocks under the wrong key or PAN, and the arguments that are
// not a PIN, a PAN, a fill, a key or a length the format takes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "ciphers/ciphers.h"
#include "iso9564_reference.h"
#include "pinblock/iso9564.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::isoref::FormatOf;
using test::isoref::IsWiped;
using test::isoref::PinOf;
using test::isoref::Prefill;

constexpr const char* kPan = "4012345678909";
const Bytes kTdesKey = FromHex("0123456789ABCDEFFEDCBA987654321089ABCDEF01234567");
const Bytes kAesKey = FromHex("000102030405060708090A0B0C0D0E0F1011121314151617");

// A PIN field as text (before the exclusive-or with the PAN field in
// formats 0 and 3) and what decoding it must give: the PIN, or nothing.
struct FieldCase {
  const char* name;
  int format;
  const char* field;
  const char* pin;  // null: refused as malformed
};

constexpr FieldCase kFieldCases[] = {
    // Well formed, at the edges of each rule.
    {"format 0, 4 digits", 0, "041234FFFFFFFFFF", "1234"},
    {"format 0, 12 digits", 0, "0C123456789012FF", "123456789012"},
    {"format 1, any fill", 1, "1412340123456789", "1234"},
    {"format 1, fill of F", 1, "141234FFFFFFFFFF", "1234"},
    {"format 1, 12 digits", 1, "1C987654321098A0", "987654321098"},
    {"format 2, 4 digits", 2, "241234FFFFFFFFFF", "1234"},
    {"format 2, 12 digits", 2, "2C000000000000FF", "000000000000"},
    {"format 3, fill A-F", 3, "341234ABCDEFFEDC", "1234"},
    {"format 3, 12 digits", 3, "3C123456789012AF", "123456789012"},
    {"format 4, 4 digits", 4, "441234AAAAAAAAAA0000000000000000", "1234"},
    {"format 4, any random half", 4, "4C123456789012AAFFFFFFFFFFFFFFFF", "123456789012"},
    // Control nibble of another format.
    {"format 0, control 1", 0, "141234FFFFFFFFFF", nullptr},
    {"format 0, control 2", 0, "241234FFFFFFFFFF", nullptr},
    {"format 1, control 0", 1, "041234FFFFFFFFFF", nullptr},
    {"format 2, control 0", 2, "041234FFFFFFFFFF", nullptr},
    {"format 3, control 0", 3, "041234ABCDEFABCD", nullptr},
    {"format 3, control 1", 3, "141234ABCDEFABCD", nullptr},
    {"format 4, control 0", 4, "041234AAAAAAAAAA0000000000000000", nullptr},
    {"format 4, control 5", 4, "541234AAAAAAAAAA0000000000000000", nullptr},
    // PIN length outside 4-12.
    {"format 0, length 0", 0, "00FFFFFFFFFFFFFF", nullptr},
    {"format 0, length 3", 0, "03123FFFFFFFFFFF", nullptr},
    {"format 0, length 13", 0, "0D1234567890123F", nullptr},
    {"format 0, length 15", 0, "0F12345678901234", nullptr},
    {"format 1, length 3", 1, "1312301234567890", nullptr},
    {"format 1, length 13", 1, "1D12345678901230", nullptr},
    {"format 2, length 3", 2, "23123FFFFFFFFFFF", nullptr},
    {"format 3, length 3", 3, "33123ABCDEFABCDE", nullptr},
    {"format 3, length 14", 3, "3E12345678901234", nullptr},
    {"format 4, length 3", 4, "43123AAAAAAAAAAA0000000000000000", nullptr},
    {"format 4, length 13", 4, "4D1234567890123A0000000000000000", nullptr},
    // A PIN nibble that is no digit.
    {"format 0, PIN digit A", 0, "04123AFFFFFFFFFF", nullptr},
    {"format 0, PIN digit F", 0, "04F234FFFFFFFFFF", nullptr},
    {"format 1, PIN digit C", 1, "141C340123456789", nullptr},
    {"format 2, PIN digit B", 2, "2412B4FFFFFFFFFF", nullptr},
    {"format 3, PIN digit E", 3, "34E234ABCDEFABCD", nullptr},
    {"format 4, PIN digit A", 4, "4412A4AAAAAAAAAA0000000000000000", nullptr},
    {"format 0, last of 12 digits A", 0, "0C12345678901AFF", nullptr},
    // Fill that breaks the format's rule.
    {"format 0, fill E", 0, "041234FFFFFFFFFE", nullptr},
    {"format 0, fill 0 next to the PIN", 0, "0412340FFFFFFFFF", nullptr},
    {"format 2, fill A", 2, "241234FFFFAFFFFF", nullptr},
    {"format 3, fill 9", 3, "341234ABCDEF9ABC", nullptr},
    {"format 3, fill 0 next to the PIN", 3, "3412340BCDEFABCD", nullptr},
    {"format 4, fill B", 4, "441234AAAAAAAAAB0000000000000000", nullptr},
    {"format 4, fill F", 4, "441234FAAAAAAAAA0000000000000000", nullptr},
};

TEST(Iso9564Validation, EachKindOfMalformedFieldIsRefused) {
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.name);
    const PinBlockFormat format = FormatOf(c.format);
    const Bytes plain = test::isoref::PlainBlock(c.format, c.field, kPan);

    // The plain-text block.
    ClearPin pin;
    Prefill(pin);
    const PinBlockStatus decoded = DecodePinBlock(format, plain, kPan, pin);
    if (c.pin != nullptr) {
      ASSERT_EQ(decoded, PinBlockStatus::kDone);
      EXPECT_EQ(PinOf(pin), c.pin);
      EXPECT_EQ(pin.chars[pin.length], '\0');
    } else {
      EXPECT_EQ(decoded, PinBlockStatus::kMalformedField);
      EXPECT_TRUE(IsWiped(pin));
    }

    // The same field enciphered by the reference, deciphered by the library.
    const Bytes key = c.format == 4 ? kAesKey : kTdesKey;
    test::isoref::KeyHandles handles;
    const PinBlockKey handle = handles.Key(c.format, key);
    const Bytes block = test::isoref::EncipherField(c.format, key, c.field, kPan);
    ClearPin deciphered;
    Prefill(deciphered);
    const PinBlockStatus status = DecipherPinBlock(handle, format, block, kPan, deciphered);
    if (c.pin != nullptr) {
      ASSERT_EQ(status, PinBlockStatus::kDone);
      EXPECT_EQ(PinOf(deciphered), c.pin);
    } else {
      EXPECT_EQ(status, PinBlockStatus::kMalformedField);
      EXPECT_TRUE(IsWiped(deciphered));
    }
  }
}

// A block deciphered under a key other than its own, or (in the PAN-bound
// formats) with another PAN, gives the malformed-field reason and no PIN.
// The wrong PANs differ from the right one in digits that meet the fill of
// a 4-digit PIN, by 8 (0 and 8, 1 and 9), which turns format 3's fill
// letters into digits; a difference that keeps a letter a letter, or that
// meets only PIN digits, goes unseen in formats 0 and 3 by their design.
TEST(Iso9564Validation, WrongKeyOrPanIsRefused) {
  constexpr int kWrongKeys = 16;
  for (const int format_number : {0, 1, 2, 3, 4}) {
    for (const std::size_t key_size : {std::size_t{16}, std::size_t{24}}) {
      SCOPED_TRACE("format " + std::to_string(format_number) + ", key of " +
                   std::to_string(key_size));
      const PinBlockFormat format = FormatOf(format_number);
      test::isoref::RandomInputs random(31 * format_number + key_size);
      const Bytes key = random.RandomBytes(key_size);
      test::isoref::KeyHandles right;
      const PinBlockKey right_key = right.Key(format_number, key);
      const Bytes fill = FromHex(random.FillText(format_number));
      std::array<uint8_t, 16> block{};
      std::size_t written = 0;
      ASSERT_EQ(EncipherPinBlock(right_key, format, "2580", kPan, block, written, fill),
                PinBlockStatus::kDone);
      const Bytes enciphered(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(written));

      for (int k = 0; k < kWrongKeys; ++k) {
        Bytes other = key;
        other[static_cast<std::size_t>(k) % key_size] ^= static_cast<uint8_t>(0x10 + k);
        test::isoref::KeyHandles wrong;
        ClearPin pin;
        Prefill(pin);
        EXPECT_EQ(DecipherPinBlock(wrong.Key(format_number, other), format, enciphered, kPan, pin),
                  PinBlockStatus::kMalformedField)
            << "wrong key " << Hex(other);
        EXPECT_TRUE(IsWiped(pin));
      }

      if (IsPanBound(format)) {
        for (const char* other_pan : {"4012345678982", "4092345678901", "4012345678107"}) {
          ClearPin pin;
          Prefill(pin);
          EXPECT_EQ(DecipherPinBlock(right_key, format, enciphered, other_pan, pin),
                    PinBlockStatus::kMalformedField)
              << "wrong PAN " << other_pan;
          EXPECT_TRUE(IsWiped(pin));
        }
      }
      ClearPin pin;
      ASSERT_EQ(DecipherPinBlock(right_key, format, enciphered, kPan, pin), PinBlockStatus::kDone);
      EXPECT_EQ(PinOf(pin), "2580");
    }
  }
}

// The arguments of an encipherment, with the reason each refusal gives.
struct ArgumentCase {
  const char* name;
  int format;
  const char* pin;
  const char* pan;
  const char* fill;  // hex; "" for random fill
  PinBlockStatus status;
};

constexpr ArgumentCase kArgumentCases[] = {
    {"PIN of 3 digits", 0, "123", kPan, "", PinBlockStatus::kBadPin},
    {"PIN of 13 digits", 1, "1234567890123", kPan, "", PinBlockStatus::kBadPin},
    {"empty PIN", 2, "", kPan, "", PinBlockStatus::kBadPin},
    {"PIN with a letter", 3, "12A4", kPan, "", PinBlockStatus::kBadPin},
    {"PIN with a space", 4, "12 4", kPan, "", PinBlockStatus::kBadPin},
    {"PIN with a character below '0'", 0, "12/4", kPan, "", PinBlockStatus::kBadPin},
    {"PIN with a character above '9'", 1, "12:4", kPan, "", PinBlockStatus::kBadPin},
    {"format 0, no PAN", 0, "1234", "", "", PinBlockStatus::kBadPan},
    {"format 3, PAN with a letter", 3, "1234", "40123456789O9", "", PinBlockStatus::kBadPan},
    {"format 4, PAN of 20 digits", 4, "1234", "12345678901234567897", "", PinBlockStatus::kBadPan},
    {"format 0, PAN without its check digit", 0, "1234", "401234567890", "",
     PinBlockStatus::kBadPan},
    {"format 4, wrong check digit", 4, "1234", "4111111111111112", "", PinBlockStatus::kBadPan},
    {"format 0, one-digit PAN", 0, "1234", "0", "", PinBlockStatus::kDone},
    {"format 4, PAN of 19 digits", 4, "1234", "6234567890123456780", "", PinBlockStatus::kDone},
    {"format 1 reads no PAN", 1, "1234", "not a PAN", "", PinBlockStatus::kDone},
    {"format 2 reads no PAN", 2, "1234", "", "", PinBlockStatus::kDone},
    {"format 3, fill 9 after the PIN", 3, "1234", kPan, "ABCDEF9ABCDEFABC",
     PinBlockStatus::kBadFill},
    {"format 3, fill 0 in the last nibble", 3, "1234", kPan, "ABCDEFABCDEFABC0",
     PinBlockStatus::kBadFill},
    {"format 3, digits under the PIN are not fill", 3, "1234", kPan, "000000ABCDEFABCD",
     PinBlockStatus::kDone},
    {"format 1, fill of 7 bytes", 1, "1234", kPan, "01234567890123", PinBlockStatus::kBadLength},
    {"format 4, fill of 9 bytes", 4, "1234", kPan, "000102030405060708",
     PinBlockStatus::kBadLength},
};

TEST(Iso9564Validation, ArgumentsAreRefusedWithTheirReason) {
  for (const ArgumentCase& c : kArgumentCases) {
    SCOPED_TRACE(c.name);
    const PinBlockFormat format = FormatOf(c.format);
    const Bytes fill = FromHex(c.fill);
    PlainPinBlock plain;
    plain.bytes[0] = 0x77;
    EXPECT_EQ(EncodePinBlock(format, c.pin, c.pan, plain, fill), c.status);
    if (c.status != PinBlockStatus::kDone) {
      EXPECT_EQ(plain.size, 0u);
      EXPECT_EQ(Hex(plain.bytes.data(), 16), std::string(32, '0'));
    }

    test::isoref::KeyHandles handles;
    const PinBlockKey key = handles.Key(c.format, c.format == 4 ? kAesKey : kTdesKey);
    std::array<uint8_t, 16> block;
    block.fill(0x5A);
    std::size_t written = 99;
    EXPECT_EQ(EncipherPinBlock(key, format, c.pin, c.pan, block, written, fill), c.status);
    if (c.status != PinBlockStatus::kDone) {
      EXPECT_EQ(written, 0u);
      EXPECT_EQ(Hex(block.data(), block.size()), Hex(Bytes(16, 0x5A)));
    } else {
      const Bytes enciphered(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(written));
      ClearPin pin;
      ASSERT_EQ(DecipherPinBlock(key, format, enciphered, c.pan, pin), PinBlockStatus::kDone);
      EXPECT_EQ(PinOf(pin), c.pin);
    }
  }
}

// Keys, formats and lengths the calls do not take.
TEST(Iso9564Validation, KeysFormatsAndLengthsAreRefused) {
  TdesKey tdes;
  ASSERT_TRUE(tdes.SetKey(Bytes(kTdesKey.begin(), kTdesKey.begin() + 16)));
  AesKey aes;
  ASSERT_TRUE(aes.SetKey(Bytes(kAesKey.begin(), kAesKey.begin() + 16)));
  TdesKey unkeyed_tdes;
  AesKey unkeyed_aes;
  TdesKey single_des;
  ASSERT_TRUE(single_des.SetKey(Bytes(kTdesKey.begin(), kTdesKey.begin() + 8)));

  struct KeyCase {
    const char* name;
    PinBlockKey key;
    PinBlockFormat format;
    PinBlockStatus status;
  };
  const KeyCase key_cases[] = {
      {"AES key, format 0", aes, PinBlockFormat::k0, PinBlockStatus::kWrongKeyType},
      {"AES key, format 3", aes, PinBlockFormat::k3, PinBlockStatus::kWrongKeyType},
      {"Triple-DES key, format 4", tdes, PinBlockFormat::k4, PinBlockStatus::kWrongKeyType},
      {"unkeyed Triple-DES", unkeyed_tdes, PinBlockFormat::k1, PinBlockStatus::kKeyNotUsable},
      {"unkeyed AES", unkeyed_aes, PinBlockFormat::k4, PinBlockStatus::kKeyNotUsable},
      {"single DES", single_des, PinBlockFormat::k0, PinBlockStatus::kKeyNotUsable},
      {"format 5", tdes, static_cast<PinBlockFormat>(5), PinBlockStatus::kUnknownFormat},
      {"format 255", aes, static_cast<PinBlockFormat>(255), PinBlockStatus::kUnknownFormat},
  };
  for (const KeyCase& c : key_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckPinBlockKey(c.key, c.format), c.status);
    std::array<uint8_t, 16> block;
    block.fill(0x5A);
    std::size_t written = 99;
    EXPECT_EQ(EncipherPinBlock(c.key, c.format, "1234", kPan, block, written), c.status);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(Hex(block.data(), block.size()), Hex(Bytes(16, 0x5A)));
    ClearPin pin;
    Prefill(pin);
    EXPECT_EQ(DecipherPinBlock(c.key, c.format, Bytes(PinBlockSize(c.format), 0), kPan, pin),
              c.status);
    EXPECT_TRUE(IsWiped(pin));
  }

  // A short output buffer: nothing written, the length needed reported.
  for (const auto& [key, format, needed] :
       {std::tuple{PinBlockKey(tdes), PinBlockFormat::k0, std::size_t{8}},
        std::tuple{PinBlockKey(aes), PinBlockFormat::k4, std::size_t{16}}}) {
    std::array<uint8_t, 16> block;
    block.fill(0x5A);
    std::size_t written = 0;
    EXPECT_EQ(
        EncipherPinBlock(key, format, "1234", kPan, std::span(block).first(needed - 1), written),
        PinBlockStatus::kBufferTooSmall);
    EXPECT_EQ(written, needed);
    EXPECT_EQ(Hex(block.data(), block.size()), Hex(Bytes(16, 0x5A)));
  }

  // Blocks and plain blocks of a length the format does not take.
  for (const auto& [format, size] : {std::pair{PinBlockFormat::k0, std::size_t{7}},
                                     std::pair{PinBlockFormat::k2, std::size_t{16}},
                                     std::pair{PinBlockFormat::k4, std::size_t{8}},
                                     std::pair{PinBlockFormat::k4, std::size_t{17}}}) {
    const PinBlockKey key = format == PinBlockFormat::k4 ? PinBlockKey(aes) : PinBlockKey(tdes);
    ClearPin pin;
    Prefill(pin);
    EXPECT_EQ(DecipherPinBlock(key, format, Bytes(size, 0), kPan, pin), PinBlockStatus::kBadLength);
    EXPECT_TRUE(IsWiped(pin));
    Prefill(pin);
    EXPECT_EQ(DecodePinBlock(format, Bytes(size, 0), kPan, pin), PinBlockStatus::kBadLength);
    EXPECT_TRUE(IsWiped(pin));
  }

  // A PAN-bound decipherment checks the PAN before it uses it.
  ClearPin pin;
  Prefill(pin);
  EXPECT_EQ(DecipherPinBlock(aes, PinBlockFormat::k4, Bytes(16, 0), "41111111111111x1", pin),
            PinBlockStatus::kBadPan);
  EXPECT_TRUE(IsWiped(pin));
}

}  // namespace
}  // namespace decryptdll
