#include "whitelist/whitelist_asn1.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>

#include <string>
#include <vector>

#include "support/test_util.h"
#include "whitelist/der_reference.h"

namespace decryptdll::test {
namespace {

template <typename T, typename Encoder>
Bytes Encode(const T* record, Encoder i2d) {
  const int length = i2d(record, nullptr);
  if (length <= 0) return {};
  Bytes der(static_cast<std::size_t>(length));
  unsigned char* cursor = der.data();
  EXPECT_EQ(i2d(record, &cursor), length);
  EXPECT_EQ(cursor, der.data() + length);
  return der;
}

template <typename T, typename Decoder>
Asn1Ptr<T> Decode(const Bytes& der, Decoder d2i) {
  const unsigned char* cursor = der.data();
  Asn1Ptr<T> record(d2i(nullptr, &cursor, static_cast<long>(der.size())));
  if (record) {
    EXPECT_EQ(cursor, der.data() + der.size());
  }
  return record;
}

std::string Text(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<std::size_t>(ASN1_STRING_length(s)));
}

void SetText(ASN1_STRING* field, const std::string& text) {
  ASSERT_EQ(ASN1_STRING_set(field, text.data(), static_cast<int>(text.size())), 1);
}

void SetBytes(ASN1_STRING* field, const Bytes& bytes) {
  ASSERT_EQ(ASN1_STRING_set(field, bytes.data(), static_cast<int>(bytes.size())), 1);
}

Asn1Ptr<Bininfo> MakeBininfo(long low, long high) {
  Asn1Ptr<Bininfo> info(Bininfo_new());
  EXPECT_TRUE(info);
  EXPECT_EQ(ASN1_INTEGER_set(info->binLow, low), 1);
  EXPECT_EQ(ASN1_INTEGER_set(info->binHigh, high), 1);
  return info;
}

// Keyinfo { TR31Key "A", keyType 2, ksn FFFF9876, keySlot 3, keyName "PIN", KCV 123456 }
const char* const kKeyinfoDer =
    "30 19 0C 01 41 02 01 02 04 04 FF FF 98 76 02 01 03 0C 03 50 49 4E 04 03 12 34 56";
// Keyload { keyName "K1", errorCode 5, errorMessage "OK", KCV ABCDEF }
const char* const kKeyloadDer = "30 10 0C 02 4B 31 02 01 05 0C 02 4F 4B 04 03 AB CD EF";

Asn1Ptr<Keyinfo> MakeKeyinfo() {
  Asn1Ptr<Keyinfo> info(Keyinfo_new());
  EXPECT_TRUE(info);
  SetText(info->TR31Key, "A");
  EXPECT_EQ(Keyinfo_set_keyType(info.get(), 2), 1);
  SetBytes(info->ksn, FromHex("FFFF9876"));
  EXPECT_EQ(Keyinfo_set_keySlot(info.get(), 3), 1);
  SetText(info->keyName, "PIN");
  SetBytes(info->KCV, FromHex("123456"));
  return info;
}

Asn1Ptr<Keyload> MakeKeyload() {
  Asn1Ptr<Keyload> load(Keyload_new());
  EXPECT_TRUE(load);
  SetText(load->keyName, "K1");
  EXPECT_EQ(Keyload_set_errorCode(load.get(), 5), 1);
  SetText(load->errorMessage, "OK");
  SetBytes(load->KCV, FromHex("ABCDEF"));
  return load;
}

// Names and messages are UTF8String (tag 0C), ksn and KCV OCTET STRING (04).
TEST(WhiteListAsn1, KeyinfoEncodesAsHandBuilt) {
  const Asn1Ptr<Keyinfo> info = MakeKeyinfo();
  const Bytes der = Encode(info.get(), i2d_Keyinfo);
  EXPECT_EQ(Hex(der), Hex(FromHex(kKeyinfoDer)));

  const Asn1Ptr<Keyinfo> back = Decode<Keyinfo>(der, d2i_Keyinfo);
  ASSERT_TRUE(back);
  EXPECT_EQ(Text(back->TR31Key), "A");
  EXPECT_EQ(ASN1_STRING_type(back->TR31Key), V_ASN1_UTF8STRING);
  EXPECT_EQ(ASN1_INTEGER_get(back->keyType), 2);
  EXPECT_EQ(Hex(FromHex("FFFF9876")),
            Hex(reinterpret_cast<const uint8_t*>(Text(back->ksn).data()), Text(back->ksn).size()));
  EXPECT_EQ(ASN1_STRING_type(back->ksn), V_ASN1_OCTET_STRING);
  EXPECT_EQ(ASN1_INTEGER_get(back->keySlot), 3);
  EXPECT_EQ(Text(back->keyName), "PIN");
  EXPECT_EQ(Hex(Encode(back.get(), i2d_Keyinfo)), Hex(der));
}

TEST(WhiteListAsn1, KeyloadEncodesAsHandBuilt) {
  const Asn1Ptr<Keyload> load = MakeKeyload();
  const Bytes der = Encode(load.get(), i2d_Keyload);
  EXPECT_EQ(Hex(der), Hex(FromHex(kKeyloadDer)));

  const Asn1Ptr<Keyload> back = Decode<Keyload>(der, d2i_Keyload);
  ASSERT_TRUE(back);
  EXPECT_EQ(Text(back->keyName), "K1");
  EXPECT_EQ(ASN1_INTEGER_get(back->errorCode), 5);
  EXPECT_EQ(Text(back->errorMessage), "OK");
  EXPECT_EQ(ASN1_STRING_type(back->KCV), V_ASN1_OCTET_STRING);
  EXPECT_EQ(Hex(Encode(back.get(), i2d_Keyload)), Hex(der));
}

TEST(WhiteListAsn1, KeyblobAndKcvblobEncodeAsHandBuilt) {
  Asn1Ptr<Keyblob> keys(Keyblob_new());
  ASSERT_TRUE(keys);
  ASSERT_EQ(Keyblob_set_keyblobversion(keys.get(), 1), 1);
  ASSERT_NE(keys->Keyinfo_keytype, nullptr);
  ASSERT_GT(sk_Keyinfo_push(keys->Keyinfo_keytype, MakeKeyinfo().release()), 0);
  const Bytes keys_der = Encode(keys.get(), i2d_Keyblob);
  EXPECT_EQ(Hex(keys_der),
            Hex(Tlv(0x30, Concat({FromHex("02 01 01"), Tlv(0x31, FromHex(kKeyinfoDer))}))));
  EXPECT_EQ(Hex(keys_der).substr(0, 10), "3020020101");

  Asn1Ptr<KCVblob> results(KCVblob_new());
  ASSERT_TRUE(results);
  ASSERT_EQ(KCVblob_set_kcvblobversion(results.get(), 2), 1);
  ASSERT_GT(sk_Keyload_push(results->Keyload_keytype, MakeKeyload().release()), 0);
  const Bytes results_der = Encode(results.get(), i2d_KCVblob);
  EXPECT_EQ(Hex(results_der), Hex(Concat({FromHex("30 17 02 01 02 31 12"), FromHex(kKeyloadDer)})));

  const Asn1Ptr<Keyblob> keys_back = Decode<Keyblob>(keys_der, d2i_Keyblob);
  ASSERT_TRUE(keys_back);
  ASSERT_EQ(sk_Keyinfo_num(keys_back->Keyinfo_keytype), 1);
  EXPECT_EQ(Text(sk_Keyinfo_value(keys_back->Keyinfo_keytype, 0)->keyName), "PIN");
  EXPECT_EQ(Hex(Encode(keys_back.get(), i2d_Keyblob)), Hex(keys_der));

  const Asn1Ptr<KCVblob> results_back = Decode<KCVblob>(results_der, d2i_KCVblob);
  ASSERT_TRUE(results_back);
  EXPECT_EQ(ASN1_INTEGER_get(results_back->kcvblobversion), 2);
  ASSERT_EQ(sk_Keyload_num(results_back->Keyload_keytype), 1);
  EXPECT_EQ(Hex(Encode(results_back.get(), i2d_KCVblob)), Hex(results_der));
}

// SET OF: encoded in DER order, the stack itself left in insertion order;
// the decoded stack holds the DER order and re-encodes to the same bytes.
TEST(WhiteListAsn1, BinblobSetOfSortsEncodingNotStack) {
  Asn1Ptr<Binblob> blob(Binblob_new());
  ASSERT_TRUE(blob);
  ASSERT_EQ(Binblob_set_keyblobversion(blob.get(), 1), 1);
  ASSERT_NE(blob->Keyinfo_keytype, nullptr);
  ASSERT_EQ(sk_Bininfo_num(blob->Keyinfo_keytype), 0);
  ASSERT_GT(sk_Bininfo_push(blob->Keyinfo_keytype, MakeBininfo(454757, 454757).release()), 0);
  ASSERT_GT(sk_Bininfo_push(blob->Keyinfo_keytype, MakeBininfo(2, 1).release()), 0);
  ASSERT_GT(sk_Bininfo_push(blob->Keyinfo_keytype, MakeBininfo(1, 9).release()), 0);

  const Bytes der = Encode(blob.get(), i2d_Binblob);
  EXPECT_EQ(Hex(der), Hex(FromHex("30 27 02 01 01 31 22"
                                  " 30 08 0C 00 02 01 01 02 01 09"
                                  " 30 08 0C 00 02 01 02 02 01 01"
                                  " 30 0C 0C 00 02 03 06 F0 65 02 03 06 F0 65")));
  EXPECT_EQ(ASN1_INTEGER_get(sk_Bininfo_value(blob->Keyinfo_keytype, 0)->binLow), 454757);
  EXPECT_EQ(ASN1_INTEGER_get(sk_Bininfo_value(blob->Keyinfo_keytype, 1)->binLow), 2);
  EXPECT_EQ(ASN1_INTEGER_get(sk_Bininfo_value(blob->Keyinfo_keytype, 2)->binLow), 1);

  const Asn1Ptr<Binblob> back = Decode<Binblob>(der, d2i_Binblob);
  ASSERT_TRUE(back);
  ASSERT_EQ(sk_Bininfo_num(back->Keyinfo_keytype), 3);
  EXPECT_EQ(ASN1_INTEGER_get(sk_Bininfo_value(back->Keyinfo_keytype, 0)->binHigh), 9);
  EXPECT_EQ(ASN1_INTEGER_get(sk_Bininfo_value(back->Keyinfo_keytype, 2)->binHigh), 454757);
  EXPECT_EQ(Text(sk_Bininfo_value(back->Keyinfo_keytype, 0)->setName), "");
  EXPECT_EQ(Hex(Encode(back.get(), i2d_Binblob)), Hex(der));
}

TEST(WhiteListAsn1, BininfoRoundTripsNamesAndNegativeBounds) {
  Asn1Ptr<Bininfo> info = MakeBininfo(-1, 128);
  SetText(info->setName, "Test");
  const Bytes der = Encode(info.get(), i2d_Bininfo);
  EXPECT_EQ(Hex(der), Hex(FromHex("30 0D 0C 04 54 65 73 74 02 01 FF 02 02 00 80")));
  const Asn1Ptr<Bininfo> back = Decode<Bininfo>(der, d2i_Bininfo);
  ASSERT_TRUE(back);
  EXPECT_EQ(Text(back->setName), "Test");
  EXPECT_EQ(ASN1_INTEGER_get(back->binLow), -1);
  EXPECT_EQ(ASN1_INTEGER_get(back->binHigh), 128);
}

// The containers may arrive in indefinite-length BER; they are written back
// as definite-length DER.
TEST(WhiteListAsn1, IndefiniteLengthBinblobReencodesDefinite) {
  const Bytes ber = FromHex("30 80 02 01 01 31 80 30 08 0C 00 02 01 01 02 01 02 00 00 00 00");
  const Asn1Ptr<Binblob> blob = Decode<Binblob>(ber, d2i_Binblob);
  ASSERT_TRUE(blob);
  EXPECT_EQ(Hex(Encode(blob.get(), i2d_Binblob)), Hex(DerBinblob({{1, 2}})));
}

TEST(WhiteListAsn1, DecodeRefusesMalformed) {
  struct Case {
    const char* name;
    const char* der;
  } const cases[] = {
      {"OctetStringName", "30 08 04 00 02 01 01 02 01 02"},
      {"MissingBinHigh", "30 05 0C 00 02 01 01"},
      {"ExtraField", "30 0B 0C 00 02 01 01 02 01 02 02 01 03"},
      {"Truncated", "30 08 0C 00 02 01 01 02 01"},
      {"SetTagForSequence", "31 08 0C 00 02 01 01 02 01 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Decode<Bininfo>(FromHex(c.der), d2i_Bininfo));
  }
  // A SEQUENCE OF (30) where the Binblob has its SET OF (31).
  EXPECT_FALSE(
      Decode<Binblob>(FromHex("30 0F 02 01 01 30 0A 30 08 0C 00 02 01 01 02 01 02"), d2i_Binblob));
  EXPECT_TRUE(
      Decode<Binblob>(FromHex("30 0F 02 01 01 31 0A 30 08 0C 00 02 01 01 02 01 02"), d2i_Binblob));
  // A Keyinfo whose ksn is a UTF8String.
  EXPECT_FALSE(Decode<Keyinfo>(
      FromHex("30 19 0C 01 41 02 01 02 0C 04 FF FF 98 76 02 01 03 0C 03 50 49 4E 04 03 12 34 56"),
      d2i_Keyinfo));
}

std::string Printed(const void* record, const ASN1_ITEM* item) {
  BIO* bio = BIO_new(BIO_s_mem());
  EXPECT_NE(bio, nullptr);
  EXPECT_EQ(ASN1_item_print(bio, static_cast<const ASN1_VALUE*>(record), 0, item, nullptr), 1);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return text;
}

// The field names are part of the schema: they are what OpenSSL prints.
TEST(WhiteListAsn1, PrintsTheSchemaFieldNames) {
  Asn1Ptr<Binblob> bins(Binblob_new());
  ASSERT_EQ(Binblob_set_keyblobversion(bins.get(), 1), 1);
  Asn1Ptr<Bininfo> info = MakeBininfo(1, 2);
  SetText(info->setName, "Set");  // OpenSSL's printer refuses empty strings
  ASSERT_GT(sk_Bininfo_push(bins->Keyinfo_keytype, info.release()), 0);
  Asn1Ptr<Keyblob> keys(Keyblob_new());
  ASSERT_EQ(Keyblob_set_keyblobversion(keys.get(), 1), 1);
  ASSERT_GT(sk_Keyinfo_push(keys->Keyinfo_keytype, MakeKeyinfo().release()), 0);
  Asn1Ptr<KCVblob> results(KCVblob_new());
  ASSERT_EQ(KCVblob_set_kcvblobversion(results.get(), 1), 1);
  ASSERT_GT(sk_Keyload_push(results->Keyload_keytype, MakeKeyload().release()), 0);

  const struct {
    std::string printed;
    std::vector<std::string> names;
  } cases[] = {
      {Printed(bins.get(), ASN1_ITEM_rptr(Binblob)),
       {"Binblob", "keyblobversion", "Keyinfo_keytype", "setName", "binLow", "binHigh"}},
      {Printed(keys.get(), ASN1_ITEM_rptr(Keyblob)),
       {"Keyblob", "keyblobversion", "Keyinfo_keytype", "TR31Key", "keyType", "ksn", "keySlot",
        "keyName", "KCV"}},
      {Printed(results.get(), ASN1_ITEM_rptr(KCVblob)),
       {"KCVblob", "kcvblobversion", "Keyload_keytype", "keyName", "errorCode", "errorMessage",
        "KCV"}},
  };
  for (const auto& c : cases) {
    for (const std::string& name : c.names) {
      EXPECT_NE(c.printed.find(name + ":"), std::string::npos) << name << " in\n" << c.printed;
    }
  }
}

TEST(WhiteListAsn1, IntegerSetterCreatesSetsAndClears) {
  ASN1_INTEGER* field = nullptr;
  ASSERT_EQ(SetIntegerField(field, 454757), 1);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(ASN1_STRING_type(field), V_ASN1_INTEGER);
  EXPECT_EQ(ASN1_INTEGER_get(field), 454757);
  ASN1_INTEGER* const same = field;
  ASSERT_EQ(SetIntegerField(field, -7), 1);
  EXPECT_EQ(field, same);  // reused, not replaced
  EXPECT_EQ(ASN1_INTEGER_get(field), -7);
  ASSERT_EQ(SetIntegerField(field, 0), 1);
  EXPECT_EQ(field, nullptr);

  // Every field is mandatory: a version cleared by the setter cannot encode.
  Asn1Ptr<Binblob> blob(Binblob_new());
  ASSERT_EQ(Binblob_set_keyblobversion(blob.get(), 0), 1);
  EXPECT_EQ(blob->keyblobversion, nullptr);
  EXPECT_LE(i2d_Binblob(blob.get(), nullptr), 0);
  ASSERT_EQ(Binblob_set_keyblobversion(blob.get(), 1), 1);
  EXPECT_EQ(Hex(Encode(blob.get(), i2d_Binblob)), "30050201013100");
}

TEST(WhiteListAsn1, ReplacingSetterStoresACopy) {
  Asn1Ptr<Bininfo> info(Bininfo_new());
  Asn1Ptr<ASN1_INTEGER> low(ASN1_INTEGER_new());
  ASSERT_EQ(ASN1_INTEGER_set(low.get(), 400000), 1);
  ASSERT_EQ(Bininfo_set_binLow(info.get(), low.get()), 1);
  ASSERT_NE(info->binLow, low.get());
  EXPECT_EQ(ASN1_INTEGER_get(info->binLow), 400000);
  ASSERT_EQ(ASN1_INTEGER_set(low.get(), 1), 1);  // the copy does not follow the source
  EXPECT_EQ(ASN1_INTEGER_get(info->binLow), 400000);

  ASN1_INTEGER* const held = info->binLow;
  EXPECT_EQ(Bininfo_set_binLow(info.get(), held), 1);  // itself: nothing happens
  EXPECT_EQ(info->binLow, held);

  EXPECT_EQ(Bininfo_set_binHigh(info.get(), nullptr), 0);
  EXPECT_EQ(info->binHigh, nullptr);
}

TEST(WhiteListAsn1, NameSetterCopiesBytesAndKeepsType) {
  Asn1Ptr<Bininfo> info(Bininfo_new());
  Asn1Ptr<ASN1_STRING> name(ASN1_UTF8STRING_new());
  SetText(name.get(), "Issuer 1");
  ASSERT_EQ(Bininfo_set_setName(info.get(), name.get()), 1);
  EXPECT_NE(info->setName, name.get());
  EXPECT_EQ(Text(info->setName), "Issuer 1");
  EXPECT_EQ(ASN1_STRING_type(info->setName), V_ASN1_UTF8STRING);
  SetText(name.get(), "");
  ASSERT_EQ(Bininfo_set_setName(info.get(), name.get()), 1);
  EXPECT_EQ(Text(info->setName), "");
}

}  // namespace
}  // namespace decryptdll::test
