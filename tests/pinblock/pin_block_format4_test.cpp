// Format4_PIN_Block_Decipherment: the three cases (AES DUKPT format 4, AES
// DUKPT key with a Triple-DES format 0 block, Triple-DES DUKPT format 0)
// against blocks enciphered independently with OpenSSL, the published
// ANSI X9.24-1 blocks, the check-digit rule and its message, and refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "DecryptDLL.h"
#include "frame/platform.h"
#include "pin_block_reference.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::MessageRecorder;
namespace ref = test::pinref;
namespace openssl_ref = test::reference;

using test::pinref::kUntouchedLength;
constexpr const char* kCheckDigitMessage =
    "Please Check the Account Number! It should be include the Last One Check Digit";

// ANSI X9.24-1 example keys.
const std::string kTdesBdk = "0123456789ABCDEFFEDCBA9876543210";
const std::string kTdesKsn1 = "FFFF9876543210E00001";
const std::string kTdesPinKey1 = "042666B49184CF5C68DE9628D0397B36";
// ANSI X9.24-3 example BDK and initial key ID.
const std::string kAesBdk = "FEDCBA9876543210F1F1F1F1F1F1F1F1";
const std::string kAesKsn = "123456789012345600000001";

using Output = test::pinref::TextOutput<16>;

Output Call(const std::string& ksn, const std::string& text3, const std::string& pan,
            const std::string& text7) {
  Output out;
  out.result = Format4_PIN_Block_Decipherment(
      ksn.c_str(), static_cast<int32_t>(ksn.size()), text3.c_str(),
      static_cast<int32_t>(text3.size()), pan.c_str(), static_cast<int32_t>(pan.size()),
      text7.c_str(), static_cast<int32_t>(text7.size()), out.text.data(), &out.length);
  return out;
}

// Case A block: format 4 PIN field enciphered with the PAN field under the
// AES DUKPT PIN key of BDK/KSN.
std::string AesFormat4Block(const std::string& bdk, const std::string& ksn,
                            const std::string& pin_field, const std::string& pan) {
  const Bytes key = ref::LibraryAesPinKey(0, FromHex(bdk), FromHex(ksn));
  return Hex(ref::EncipherFormat4(key, FromHex(pin_field), FromHex(ref::Format4PanFieldText(pan))));
}

// Case B and C blocks: format 0 PIN field xor PAN field (account without
// check digit) under a Triple-DES key.
std::string Format0Block(const Bytes& key, const std::string& pin_field,
                         const std::string& account) {
  return Hex(openssl_ref::TdesEcb(
      key, openssl_ref::Xor(FromHex(pin_field), FromHex(ref::Format0PanFieldText(account)))));
}

// ISO 9564-1 format 4 example PIN field with PAN 4111111111111111, whose
// PAN field is 44111111111111111000000000000000.
TEST(Format4PinBlock, Iso9564Format4Example) {
  MessageRecorder recorder;
  const std::string block =
      AesFormat4Block(kAesBdk, kAesKsn, "441234AAAAAAAAAA2F69ADDE2E9E7ACE", "4111111111111111");
  ASSERT_EQ(ref::Format4PanFieldText("4111111111111111"), "44111111111111111000000000000000");
  Call(kAesKsn, block, "4111111111111111", kAesBdk).Expect("1234");
  EXPECT_TRUE(recorder.messages().empty());
}

TEST(Format4PinBlock, CaseAFormat4) {
  struct Case {
    const char* name;
    std::string pan;
    std::string pin;
    uint32_t counter;
  };
  const Case cases[] = {
      {"16-digit PAN", "4111111111111111", "1234", 1},
      {"12-digit PAN, indicator 0", "541333008988", "123456789012", 2},
      {"13-digit PAN, indicator 1", "4012345678909", "987654", 0x10},
      {"18-digit PAN", "623456789012345670", "55555", 0x80000000u},
      {"19-digit PAN, indicator 7", "6234567890123456780", "1234567", 0xFFFFFFFFu},
      {"11-digit PAN right-justified", "79927398713", "4321", 7},
  };
  MessageRecorder recorder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bdk = Hex(test::RandomBytes(16));
    char counter[9];
    std::snprintf(counter, sizeof counter, "%08X", c.counter);
    const std::string ksn = Hex(test::RandomBytes(8)) + counter;
    const std::string random_half = Hex(test::RandomBytes(8));
    const std::string block =
        AesFormat4Block(bdk, ksn, ref::Format4PinFieldText(c.pin, random_half), c.pan);
    Call(ksn, block, c.pan, bdk).Expect(c.pin);
  }
  EXPECT_TRUE(recorder.messages().empty());
}

// A PAN without its check digit is shown to the operator once, and the PAN
// is still used as given, whatever the answer.
TEST(Format4PinBlock, CaseACheckDigitMessage) {
  for (int answer : {kButtonOk, kButtonCancel}) {
    SCOPED_TRACE(answer);
    MessageRecorder recorder;
    recorder.QueueAnswer(answer);
    const std::string pan = "411111111111111";  // check digit missing
    const std::string block = AesFormat4Block(
        kAesBdk, kAesKsn, ref::Format4PinFieldText("2468", "0123456789ABCDEF"), pan);
    Call(kAesKsn, block, pan, kAesBdk).Expect("2468");
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].text, kCheckDigitMessage);
    EXPECT_EQ(recorder.messages()[0].caption, "Error");
    EXPECT_EQ(recorder.messages()[0].type, kMessageBoxOkCancel);
  }
}

// Case B: the AES DUKPT PIN key deciphers a format 0 block as a Triple-DES
// key; the check digit, when valid, is removed before the PAN field.
TEST(Format4PinBlock, CaseBAesKeyTdesFormat0) {
  struct Case {
    const char* name;
    std::string pan;
    std::string account;
    std::string pin;
  };
  const Case cases[] = {
      {"PAN with check digit", "4012345678909", "401234567890", "1234"},
      {"PAN without check digit", "401234567890", "401234567890", "1234"},
      {"19-digit PAN", "6234567890123456780", "623456789012345678", "987654321"},
      {"short PAN", "12345", "12345", "0000"},
      {"12-digit PIN, 11-digit PAN", "79927398713", "7992739871", "123456789012"},
  };
  MessageRecorder recorder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bdk = Hex(test::RandomBytes(16));
    const std::string ksn = Hex(test::RandomBytes(8)) + "0000002A";
    const Bytes key = ref::LibraryAesPinKey(0, FromHex(bdk), FromHex(ksn));
    const std::string block = Format0Block(key, ref::Format0PinFieldText(c.pin), c.account);
    Call(ksn, bdk, c.pan, block).Expect(c.pin);
  }
  EXPECT_TRUE(recorder.messages().empty());
}

// A deciphered field that is not a valid ISO 9564-1 field of its format is
// refused in every case: no PIN is read out of it (this replaces reading an
// empty PIN for length 0 and 14 or 15 characters for lengths 14 and 15).
TEST(Format4PinBlock, InvalidPinFieldsAreRefused) {
  struct Case {
    const char* name;
    std::string field;
  };
  const Case format4[] = {
      {"length 0", "40AAAAAAAAAAAAAA0123456789ABCDEF"},
      {"length 3", "43123AAAAAAAAAAA0123456789ABCDEF"},
      {"length 13", "4D1234567890123A0123456789ABCDEF"},
      {"length 15", "4F12345678901234567890ABCDEF0123"},
      {"control 0", "041234AAAAAAAAAA0123456789ABCDEF"},
      {"control 1", "141234AAAAAAAAAA0123456789ABCDEF"},
      {"fill F", "441234FFFFFFFFFF0123456789ABCDEF"},
      {"one fill nibble B", "441234AAAAAAABAA0123456789ABCDEF"},
      {"hex letter in the PIN", "44123CAAAAAAAAAA0123456789ABCDEF"},
  };
  const Case format0[] = {
      {"length 0", "00FFFFFFFFFFFFFF"},          {"length 2", "0255FFFFFFFFFFFF"},
      {"length 13", "0D1234567890123F"},         {"length 14", "0E12345678901234"},
      {"length 15", "0F12345678901234"},         {"control 1", "141234FFFFFFFFFF"},
      {"control 4", "441234FFFFFFFFFF"},         {"fill A", "041234AAAAAAAAAA"},
      {"one fill nibble 0", "041234FFFFF0FFFF"}, {"hex letter in the PIN", "0412E4FFFFFFFFFF"},
  };
  const std::string pan = "4111111111111111";
  const std::string account = "411111111111111";
  const std::string aes_ksn = "0123456789ABCDEF00000005";
  const Bytes aes_key = ref::LibraryAesPinKey(0, FromHex(kAesBdk), FromHex(aes_ksn));
  MessageRecorder recorder;
  for (const auto& c : format4) {
    SCOPED_TRACE(std::string("case A, ") + c.name);
    Call(kAesKsn, AesFormat4Block(kAesBdk, kAesKsn, c.field, pan), pan, kAesBdk).ExpectRefused();
  }
  for (const auto& c : format0) {
    SCOPED_TRACE(c.name);
    Call(aes_ksn, kAesBdk, pan, Format0Block(aes_key, c.field, account)).ExpectRefused();
    Call(kTdesKsn1, kTdesBdk, pan, Format0Block(FromHex(kTdesPinKey1), c.field, account))
        .ExpectRefused();
  }
  EXPECT_TRUE(recorder.messages().empty());
}

// A genuine block deciphered under the wrong BDK, KSN or PAN gives noise,
// which is refused instead of being handed out as a PIN.
TEST(Format4PinBlock, WrongKeyKsnOrPanIsRefused) {
  const std::string x924_block = "1B9C1845EB993A7A";
  Call(kTdesKsn1, kTdesBdk, "4012345678909", x924_block).Expect("1234");
  const std::string aes_bdk = kAesBdk;
  const std::string aes_ksn = kAesKsn;
  const std::string aes_block =
      AesFormat4Block(kAesBdk, kAesKsn, "441234AAAAAAAAAA2F69ADDE2E9E7ACE", "4111111111111111");
  Call(aes_ksn, aes_block, "4111111111111111", aes_bdk).Expect("1234");

  struct Case {
    const char* name;
    std::string ksn;
    std::string text3;
    std::string pan;
    std::string text7;
  };
  const Case cases[] = {
      {"case C, BDK with one bit changed", kTdesKsn1, "1123456789ABCDEFFEDCBA9876543210",
       "4012345678909", x924_block},
      {"case C, the AES example BDK", kTdesKsn1, kAesBdk, "4012345678909", x924_block},
      {"case C, BDK of zeros", kTdesKsn1, std::string(32, '0'), "4012345678909", x924_block},
      {"case C, next counter", "FFFF9876543210E00002", kTdesBdk, "4012345678909", x924_block},
      {"case C, other key set", "FFFF9976543210E00001", kTdesBdk, "4012345678909", x924_block},
      {"case C, other PAN", kTdesKsn1, kTdesBdk, "4111111111111111", x924_block},
      {"case C, PAN one digit off", kTdesKsn1, kTdesBdk, "4012345678919", x924_block},
      {"case B, Triple-DES block under an AES DUKPT key", "FFFF9876543210E000000001", kTdesBdk,
       "4012345678909", x924_block},
      {"case A, BDK with one bit changed", aes_ksn, aes_block, "4111111111111111",
       "FEDCBA9876543210F1F1F1F1F1F1F1F0"},
      {"case A, the Triple-DES example BDK", aes_ksn, aes_block, "4111111111111111", kTdesBdk},
      {"case A, next counter", "123456789012345600000002", aes_block, "4111111111111111", aes_bdk},
      {"case A, other PAN", aes_ksn, aes_block, "4012345678909", aes_bdk},
      {"case A, PAN one digit off", aes_ksn, aes_block, "4111111111111129", aes_bdk},
  };
  MessageRecorder recorder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call(c.ksn, c.text3, c.pan, c.text7).ExpectRefused();
  }
}

// Case C: the ANSI X9.24-1 examples, PIN 1234 with PAN 4012345678909, given
// with and without the check digit.
TEST(Format4PinBlock, CaseCX924Examples) {
  const auto vectors = test::LoadTestVectors("pinblock/pin_block_format0.txt");
  ASSERT_EQ(vectors.size(), 10u);
  MessageRecorder recorder;
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.Where());
    Call(v.Get("KSN"), kTdesBdk, "4012345678909", v.Get("Block")).Expect("1234");
    Call(v.Get("KSN"), kTdesBdk, "401234567890", v.Get("Block")).Expect("1234");
  }
  EXPECT_TRUE(recorder.messages().empty());
}

TEST(Format4PinBlock, CaseCTdesFormat0) {
  const Bytes key = FromHex(kTdesPinKey1);
  struct Case {
    const char* name;
    std::string pan;
    std::string account;
    std::string pin;
  };
  const Case cases[] = {
      {"twelve-digit PIN", "4111111111111111", "411111111111111", "123456789012"},
      {"short PAN", "12345", "12345", "5555"},
      {"19-digit PAN", "6234567890123456780", "623456789012345678", "31415"},
      {"PAN without check digit", "401234567890", "401234567890", "7777"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string block = Format0Block(key, ref::Format0PinFieldText(c.pin), c.account);
    Call(kTdesKsn1, kTdesBdk, c.pan, block).Expect(c.pin);
  }
  // 40123456789090 with its check digit and 4012345678909 read as a PAN
  // without one give different PAN fields: the other field deciphers to an
  // invalid PIN field, refused.
  const std::string block = Format0Block(key, ref::Format0PinFieldText("2580"), "4012345678909");
  Call(kTdesKsn1, kTdesBdk, "40123456789090", block).Expect("2580");
  Call(kTdesKsn1, kTdesBdk, "4012345678909", block).ExpectRefused();
}

// The counts cut the texts; the case follows the cut KSN length.
TEST(Format4PinBlock, CountsCutTheTexts) {
  const std::string ksn = kTdesKsn1 + "ABCD";  // 24 characters, 20 used
  const std::string pan = "4012345678909999";  // 13 used
  const std::string bdk = kTdesBdk + "00";
  const std::string block = "1B9C1845EB993A7A1234";
  Output out;
  out.result = Format4_PIN_Block_Decipherment(ksn.c_str(), 20, bdk.c_str(), 32, pan.c_str(), 13,
                                              block.c_str(), 16, out.text.data(), &out.length);
  out.Expect("1234");

  // A count beyond the text uses the whole text.
  Output whole;
  whole.result =
      Format4_PIN_Block_Decipherment(kTdesKsn1.c_str(), 99, kTdesBdk.c_str(), 99, "4012345678909",
                                     99, "1B9C1845EB993A7A", 99, whole.text.data(), &whole.length);
  whole.Expect("1234");
}

TEST(Format4PinBlock, Refusals) {
  const std::string block_a = AesFormat4Block(
      kAesBdk, kAesKsn, ref::Format4PinFieldText("1234", "0011223344556677"), "4111111111111111");
  struct Case {
    const char* name;
    std::string ksn;
    std::string text3;
    std::string pan;
    std::string text7;
  };
  const Case cases[] = {
      {"third text of 31 characters", kAesKsn, block_a.substr(0, 31), "4111111111111111", kAesBdk},
      {"third text of 33 characters", kAesKsn, block_a + "0", "4111111111111111", kAesBdk},
      {"third text of 31 characters, case C", kTdesKsn1, kTdesBdk.substr(1), "4012345678909",
       "1B9C1845EB993A7A"},
      {"KSN of 22 characters", kTdesKsn1 + "00", kTdesBdk, "4012345678909", "1B9C1845EB993A7A"},
      {"KSN of 19 characters", kTdesKsn1.substr(0, 19), kTdesBdk, "4012345678909",
       "1B9C1845EB993A7A"},
      {"KSN of 25 characters", kAesKsn + "0", block_a, "4111111111111111", kAesBdk},
      {"empty KSN", "", kTdesBdk, "4012345678909", "1B9C1845EB993A7A"},
      {"24-digit KSN, seventh text of 20", kAesKsn, kAesBdk, "4012345678909",
       "1B9C1845EB993A7A0000"},
      {"24-digit KSN, seventh text of 31", kAesKsn, block_a, "4111111111111111",
       kAesBdk.substr(0, 31)},
      {"24-digit KSN, empty seventh text", kAesKsn, kAesBdk, "4012345678909", ""},
      {"PAN with a letter", kTdesKsn1, kTdesBdk, "40123456789O9", "1B9C1845EB993A7A"},
      {"PAN with a space", kTdesKsn1, kTdesBdk, "4012 345678909", "1B9C1845EB993A7A"},
      {"PAN of 20 digits", kTdesKsn1, kTdesBdk, "40123456789012345678", "1B9C1845EB993A7A"},
      {"PAN of 20 digits, case A", kAesKsn, block_a, "41111111111111111111", kAesBdk},
      {"Triple-DES KSN with counter 0", "FFFF9876543210E00000", kTdesBdk, "4012345678909",
       "1B9C1845EB993A7A"},
  };
  MessageRecorder recorder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call(c.ksn, c.text3, c.pan, c.text7).ExpectRefused();
  }
  // A refusal comes before the check-digit message.
  Call(kAesKsn, block_a.substr(0, 30), "411111111111111", kAesBdk).ExpectRefused();
  Call(kAesKsn, block_a, "41111111111111A", kAesBdk).ExpectRefused();
  EXPECT_TRUE(recorder.messages().empty());

  Output negative;
  negative.result = Format4_PIN_Block_Decipherment(kTdesKsn1.c_str(), -20, kTdesBdk.c_str(), 32,
                                                   "4012345678909", 13, "1B9C1845EB993A7A", 16,
                                                   negative.text.data(), &negative.length);
  negative.ExpectRefused();
}

}  // namespace
}  // namespace decryptdll
