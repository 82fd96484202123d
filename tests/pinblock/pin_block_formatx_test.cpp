// FormatX_PIN_Block_Decipherment and AES_DUPKT_PIN_Block_Decipher: AES DUKPT
// format 4 blocks under either initial-key method, Triple-DES DUKPT format 0
// blocks with the PAN used as given, and refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "DecryptDLL.h"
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
constexpr int32_t kTdesFormat0 = 1;
constexpr int32_t kAesFormat4 = 2;

const std::string kTdesBdk = "0123456789ABCDEFFEDCBA9876543210";
const std::string kTdesKsn1 = "FFFF9876543210E00001";
const std::string kAesBdk = "FEDCBA9876543210F1F1F1F1F1F1F1F1";
const std::string kAesKsn = "123456789012345600000001";

using Export = int32_t(DECRYPTDLL_CALL*)(int32_t, int32_t, const char*, int32_t, const char*,
                                         int32_t, const char*, int32_t, const char*, int32_t, char*,
                                         uint32_t*);

using Output = test::pinref::TextOutput<40>;

struct Arguments {
  int32_t method = 0;
  int32_t block_type = kAesFormat4;
  std::string ksn;
  std::string bdk;
  std::string pan;
  std::string block;
  int32_t ksn_count = -1;  // -1: the text's length
};

Output Call(Export function, const Arguments& a) {
  Output out;
  const int32_t ksn_count = a.ksn_count >= 0 ? a.ksn_count : static_cast<int32_t>(a.ksn.size());
  out.result = function(a.method, a.block_type, a.ksn.c_str(), ksn_count, a.bdk.c_str(),
                        static_cast<int32_t>(a.bdk.size()), a.pan.c_str(),
                        static_cast<int32_t>(a.pan.size()), a.block.c_str(),
                        static_cast<int32_t>(a.block.size()), out.text.data(), &out.length);
  return out;
}

Output FormatX(const Arguments& a) { return Call(&FormatX_PIN_Block_Decipherment, a); }
Output AesField(const Arguments& a) { return Call(&AES_DUPKT_PIN_Block_Decipher, a); }

std::string AesFormat4Block(int method, const std::string& bdk, const std::string& ksn,
                            const std::string& pin_field, const std::string& pan) {
  const Bytes key = ref::LibraryAesPinKey(method, FromHex(bdk), FromHex(ksn));
  return Hex(ref::EncipherFormat4(key, FromHex(pin_field), FromHex(ref::Format4PanFieldText(pan))));
}

// Both exports on format 4 blocks under both initial-key methods; the PIN of
// the first is the part of the second's field that its length digit names.
TEST(FormatXPinBlock, AesFormat4BothMethods) {
  struct Case {
    const char* name;
    int32_t method;
    std::string pan;
    std::string pin;
  };
  const Case cases[] = {
      {"AES initial key, ISO example PAN", 0, "4111111111111111", "1234"},
      {"Triple-DES initial key, ISO example PAN", 1, "4111111111111111", "1234"},
      {"any method but 1 is the AES initial key", 7, "4012345678909", "99999"},
      {"19-digit PAN", 1, "6234567890123456780", "123456789012"},
      {"PAN failing the check-digit rule", 0, "401234567890", "8642"},
      {"short PAN", 1, "12345", "0001"},
      {"12-digit PAN", 0, "541333008988", "0000"},
  };
  MessageRecorder recorder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bdk = Hex(test::RandomBytes(16));
    const std::string ksn = Hex(test::RandomBytes(8)) + "000001F3";
    const std::string field = ref::Format4PinFieldText(c.pin, Hex(test::RandomBytes(8)));
    Arguments a{c.method, kAesFormat4, ksn,
                bdk,      c.pan,       AesFormat4Block(c.method, bdk, ksn, field, c.pan)};
    FormatX(a).Expect(c.pin);
    const Output whole = AesField(a);
    whole.Expect(field);
    EXPECT_EQ(whole.Text()[0], '4');
    EXPECT_EQ(whole.Text().substr(2, std::stoi(whole.Text().substr(1, 1), nullptr, 16)), c.pin);
  }
  EXPECT_TRUE(recorder.messages().empty());  // no check-digit rule here
}

// ISO 9564-1 format 4 example PIN field with PAN 4111111111111111.
TEST(FormatXPinBlock, Iso9564Format4Example) {
  const std::string field = "441234AAAAAAAAAA2F69ADDE2E9E7ACE";
  Arguments a{
      0,       kAesFormat4,        kAesKsn,
      kAesBdk, "4111111111111111", AesFormat4Block(0, kAesBdk, kAesKsn, field, "4111111111111111")};
  AesField(a).Expect(field);
  FormatX(a).Expect("1234");
}

// The two initial-key methods give different keys: a block made under one
// deciphers to noise under the other, which is refused, not handed out.
TEST(FormatXPinBlock, MethodsDeriveDifferentKeys) {
  const std::string field = "441234AAAAAAAAAA2F69ADDE2E9E7ACE";
  Arguments a{
      1,       kAesFormat4,        kAesKsn,
      kAesBdk, "4111111111111111", AesFormat4Block(1, kAesBdk, kAesKsn, field, "4111111111111111")};
  AesField(a).Expect(field);
  FormatX(a).Expect("1234");
  a.method = 0;
  AesField(a).ExpectRefused();
  FormatX(a).ExpectRefused();
}

// Fields that are not valid ISO 9564-1 fields of their format are refused by
// both exports (this replaces reading an empty PIN for length 0 and the
// characters up to the end of the text for lengths 13 to 15).
TEST(FormatXPinBlock, InvalidPinFieldsAreRefused) {
  for (const std::string field :
       {"4F12345678901234567890ABCDEF0123", "40AAAAAAAAAAAAAA0123456789ABCDEF",
        "43123AAAAAAAAAAA0123456789ABCDEF", "4D1234567890123A0123456789ABCDEF",
        "041234AAAAAAAAAA2F69ADDE2E9E7ACE", "541234AAAAAAAAAA2F69ADDE2E9E7ACE",
        "441234FFFFFFFFFF2F69ADDE2E9E7ACE", "441234AAAAAAAAA02F69ADDE2E9E7ACE",
        "4412B4AAAAAAAAAA2F69ADDE2E9E7ACE"}) {
    SCOPED_TRACE(field);
    Arguments a{0,
                kAesFormat4,
                kAesKsn,
                kAesBdk,
                "4111111111111111",
                AesFormat4Block(0, kAesBdk, kAesKsn, field, "4111111111111111")};
    FormatX(a).ExpectRefused();
    AesField(a).ExpectRefused();
  }
  for (const std::string field :
       {"0F12345678901234", "00FFFFFFFFFFFFFF", "0312FFFFFFFFFFFF", "0E12345678901234",
        "441234FFFFFFFFFF", "041234FFFFFFFFFA", "04123AFFFFFFFFFF"}) {
    SCOPED_TRACE(field);
    const Bytes block = openssl_ref::TdesEcb(
        FromHex("042666B49184CF5C68DE9628D0397B36"),
        openssl_ref::Xor(FromHex(field), FromHex(ref::Format0PanFieldText("401234567890"))));
    FormatX({0, kTdesFormat0, kTdesKsn1, kTdesBdk, "401234567890", Hex(block)}).ExpectRefused();
  }
}

// A genuine block deciphered under the wrong BDK, KSN or PAN is refused.
TEST(FormatXPinBlock, WrongKeyKsnOrPanIsRefused) {
  const std::string field = "441234AAAAAAAAAA2F69ADDE2E9E7ACE";
  const Arguments aes{
      0,       kAesFormat4,        kAesKsn,
      kAesBdk, "4111111111111111", AesFormat4Block(0, kAesBdk, kAesKsn, field, "4111111111111111")};
  const Arguments tdes{0, kTdesFormat0, kTdesKsn1, kTdesBdk, "401234567890", "1B9C1845EB993A7A"};
  FormatX(aes).Expect("1234");
  AesField(aes).Expect(field);
  FormatX(tdes).Expect("1234");
  auto with = [](Arguments a, auto change) {
    change(a);
    return a;
  };
  struct Case {
    const char* name;
    Arguments arguments;
  };
  const Case cases[] = {
      {"type 2, BDK with one bit changed",
       with(aes, [](Arguments& a) { a.bdk = "FEDCBA9876543210F1F1F1F1F1F1F1F0"; })},
      {"type 2, the Triple-DES example BDK", with(aes, [](Arguments& a) { a.bdk = kTdesBdk; })},
      {"type 2, next counter", with(aes, [](Arguments& a) { a.ksn = "123456789012345600000002"; })},
      {"type 2, other initial key ID",
       with(aes, [](Arguments& a) { a.ksn = "123456789012345700000001"; })},
      {"type 2, other PAN", with(aes, [](Arguments& a) { a.pan = "4012345678909"; })},
      {"type 2, PAN one digit off", with(aes, [](Arguments& a) { a.pan = "4111111111111112"; })},
      {"type 1, BDK with one bit changed",
       with(tdes, [](Arguments& a) { a.bdk = "1123456789ABCDEFFEDCBA9876543210"; })},
      {"type 1, the AES example BDK", with(tdes, [](Arguments& a) { a.bdk = kAesBdk; })},
      {"type 1, next counter", with(tdes, [](Arguments& a) { a.ksn = "FFFF9876543210E00002"; })},
      {"type 1, other PAN", with(tdes, [](Arguments& a) { a.pan = "411111111111"; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormatX(c.arguments).ExpectRefused();
    if (c.arguments.block_type == kAesFormat4) AesField(c.arguments).ExpectRefused();
  }
}

// Type 1 takes the PAN as given: the ANSI X9.24-1 example deciphers with the
// PAN without its check digit; with it, the rightmost 12 digits shift by one.
TEST(FormatXPinBlock, TdesFormat0PanAsGiven) {
  const auto vectors = test::LoadTestVectors("pinblock/pin_block_format0.txt");
  ASSERT_FALSE(vectors.empty());
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.Where());
    FormatX({0, kTdesFormat0, v.Get("KSN"), kTdesBdk, "401234567890", v.Get("Block")})
        .Expect("1234");
  }
  // 041274EDCBA9876F xor 0000012345678909 = 041275CE8ECE0E66: not a valid
  // format 0 field (fill digits other than F), so refused.
  const Bytes shifted = openssl_ref::Xor(FromHex("041274EDCBA9876F"), FromHex("0000012345678909"));
  ASSERT_EQ(Hex(shifted), "041275CE8ECE0E66");
  FormatX({0, kTdesFormat0, kTdesKsn1, kTdesBdk, "4012345678909", "1B9C1845EB993A7A"})
      .ExpectRefused();
  // The method does not matter for type 1.
  FormatX({1, kTdesFormat0, kTdesKsn1, kTdesBdk, "401234567890", "1B9C1845EB993A7A"})
      .Expect("1234");
}

// Type 1 decodes the start of the KSN text whatever its count.
TEST(FormatXPinBlock, TdesFormat0IgnoresKsnCount) {
  for (int32_t count : {0, 5, 20, 40}) {
    SCOPED_TRACE(count);
    Arguments a{0, kTdesFormat0, kTdesKsn1, kTdesBdk, "401234567890", "1B9C1845EB993A7A", count};
    FormatX(a).Expect("1234");
  }
}

TEST(FormatXPinBlock, Refusals) {
  const std::string field = "441234AAAAAAAAAA2F69ADDE2E9E7ACE";
  const std::string block = AesFormat4Block(0, kAesBdk, kAesKsn, field, "4111111111111111");
  const Arguments good_aes{0, kAesFormat4, kAesKsn, kAesBdk, "4111111111111111", block};
  const Arguments good_tdes{0,        kTdesFormat0,   kTdesKsn1,
                            kTdesBdk, "401234567890", "1B9C1845EB993A7A"};
  FormatX(good_aes).Expect("1234");
  FormatX(good_tdes).Expect("1234");
  AesField(good_aes).Expect(field);

  struct Case {
    const char* name;
    Arguments arguments;
  };
  auto with = [](Arguments a, auto change) {
    change(a);
    return a;
  };
  const Case cases[] = {
      {"BDK of 31 digits", with(good_aes, [](Arguments& a) { a.bdk.pop_back(); })},
      {"BDK of 33 digits", with(good_aes, [](Arguments& a) { a.bdk += "0"; })},
      {"BDK of 31 digits, type 1", with(good_tdes, [](Arguments& a) { a.bdk.pop_back(); })},
      {"block type 0", with(good_aes, [](Arguments& a) { a.block_type = 0; })},
      {"block type 3", with(good_aes, [](Arguments& a) { a.block_type = 3; })},
      {"block type -1", with(good_aes, [](Arguments& a) { a.block_type = -1; })},
      {"type 2 block of 31 digits", with(good_aes, [](Arguments& a) { a.block.pop_back(); })},
      {"type 2 block of 33 digits", with(good_aes, [](Arguments& a) { a.block += "0"; })},
      {"type 2 KSN of 23 digits", with(good_aes, [](Arguments& a) { a.ksn.pop_back(); })},
      {"type 2 KSN cut to 23", with(good_aes, [](Arguments& a) { a.ksn_count = 23; })},
      {"type 2 KSN of 20 digits", with(good_aes, [](Arguments& a) { a.ksn = kTdesKsn1; })},
      {"type 2 PAN with a letter",
       with(good_aes, [](Arguments& a) { a.pan = "411111111111111X"; })},
      {"type 2 PAN of 20 digits",
       with(good_aes, [](Arguments& a) { a.pan = "41111111111111111111"; })},
      // Counter 0x100 in the first 19 digits: refused for its length alone.
      {"type 1 KSN of 19 digits",
       with(good_tdes, [](Arguments& a) { a.ksn = "FFFF9876543210E0010"; })},
      {"type 1 block of 15 digits", with(good_tdes, [](Arguments& a) { a.block.pop_back(); })},
      {"type 1 empty block", with(good_tdes, [](Arguments& a) { a.block.clear(); })},
      {"type 1 PAN with a hyphen", with(good_tdes, [](Arguments& a) { a.pan = "4012-34567890"; })},
      {"type 1 KSN with counter 0",
       with(good_tdes, [](Arguments& a) { a.ksn = "FFFF9876543210E00000"; })},
  };
  MessageRecorder recorder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormatX(c.arguments).ExpectRefused();
    AesField(c.arguments).ExpectRefused();
  }
  // The full PIN field export serves format 4 only.
  AesField(good_tdes).ExpectRefused();
  AesField(with(good_aes, [](Arguments& a) { a.block_type = kTdesFormat0; })).ExpectRefused();
  EXPECT_TRUE(recorder.messages().empty());
}

// Type 2 accepts a KSN text longer than 24 digits and uses its first 24.
TEST(FormatXPinBlock, LongerAesKsnUsesItsStart) {
  const std::string field = "441234AAAAAAAAAA2F69ADDE2E9E7ACE";
  Arguments a{
      0,       kAesFormat4,        kAesKsn + "FF",
      kAesBdk, "4111111111111111", AesFormat4Block(0, kAesBdk, kAesKsn, field, "4111111111111111")};
  AesField(a).Expect(field);
  a.ksn_count = 24;
  FormatX(a).Expect("1234");
}

}  // namespace
}  // namespace decryptdll
