#include "whitelist/whitelist_asn1.h"

#include <openssl/asn1t.h>

namespace decryptdll {

// clang-format off
// The records: plain DER SEQUENCEs of mandatory fields.
ASN1_SEQUENCE(Bininfo) = {
    ASN1_SIMPLE(Bininfo, setName, ASN1_UTF8STRING),
    ASN1_SIMPLE(Bininfo, binLow, ASN1_INTEGER),
    ASN1_SIMPLE(Bininfo, binHigh, ASN1_INTEGER),
} ASN1_SEQUENCE_END(Bininfo)

ASN1_SEQUENCE(Keyinfo) = {
    ASN1_SIMPLE(Keyinfo, TR31Key, ASN1_UTF8STRING),
    ASN1_SIMPLE(Keyinfo, keyType, ASN1_INTEGER),
    ASN1_SIMPLE(Keyinfo, ksn, ASN1_OCTET_STRING),
    ASN1_SIMPLE(Keyinfo, keySlot, ASN1_INTEGER),
    ASN1_SIMPLE(Keyinfo, keyName, ASN1_UTF8STRING),
    ASN1_SIMPLE(Keyinfo, KCV, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(Keyinfo)

ASN1_SEQUENCE(Keyload) = {
    ASN1_SIMPLE(Keyload, keyName, ASN1_UTF8STRING),
    ASN1_SIMPLE(Keyload, errorCode, ASN1_INTEGER),
    ASN1_SIMPLE(Keyload, errorMessage, ASN1_UTF8STRING),
    ASN1_SIMPLE(Keyload, KCV, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(Keyload)

// The containers may be streamed with indefinite lengths; i2d always writes
// definite-length DER, with the SET OF members in ascending order of their
// encodings (X.690 11.6).
ASN1_NDEF_SEQUENCE(Binblob) = {
    ASN1_SIMPLE(Binblob, keyblobversion, ASN1_INTEGER),
    ASN1_SET_OF(Binblob, Keyinfo_keytype, Bininfo),
} ASN1_NDEF_SEQUENCE_END(Binblob)

ASN1_NDEF_SEQUENCE(Keyblob) = {
    ASN1_SIMPLE(Keyblob, keyblobversion, ASN1_INTEGER),
    ASN1_SET_OF(Keyblob, Keyinfo_keytype, Keyinfo),
} ASN1_NDEF_SEQUENCE_END(Keyblob)

ASN1_NDEF_SEQUENCE(KCVblob) = {
    ASN1_SIMPLE(KCVblob, kcvblobversion, ASN1_INTEGER),
    ASN1_SET_OF(KCVblob, Keyload_keytype, Keyload),
} ASN1_NDEF_SEQUENCE_END(KCVblob)

IMPLEMENT_ASN1_FUNCTIONS(Bininfo)
IMPLEMENT_ASN1_FUNCTIONS(Keyinfo)
IMPLEMENT_ASN1_FUNCTIONS(Keyload)
IMPLEMENT_ASN1_FUNCTIONS(Binblob)
IMPLEMENT_ASN1_FUNCTIONS(Keyblob)
IMPLEMENT_ASN1_FUNCTIONS(KCVblob)

// The template macros above end without a semicolon, so the formatter is kept
// off until the next definition begins.
int SetIntegerField(ASN1_INTEGER*& field, int32_t value) {
  if (value == 0) {
    ASN1_INTEGER_free(field);
    field = nullptr;
    return 1;
  }
  if (field == nullptr) {
    field = ASN1_STRING_type_new(V_ASN1_INTEGER);
    if (field == nullptr) return 0;
  }
  return ASN1_INTEGER_set(field, value) == 1 ? 1 : 0;
}
// clang-format on

int ReplaceIntegerField(ASN1_INTEGER*& field, const ASN1_INTEGER* source) {
  if (field == source) return field != nullptr ? 1 : 0;
  ASN1_INTEGER* copy = source != nullptr ? ASN1_STRING_dup(source) : nullptr;
  ASN1_STRING_free(field);
  field = copy;
  return field != nullptr ? 1 : 0;
}

int CopyStringField(ASN1_STRING* field, const ASN1_STRING* source) {
  if (field == nullptr || source == nullptr) return 0;
  return ASN1_STRING_set(field, ASN1_STRING_get0_data(source), ASN1_STRING_length(source)) == 1 ? 1
                                                                                                : 0;
}

int Binblob_set_keyblobversion(Binblob* blob, int32_t version) {
  return SetIntegerField(blob->keyblobversion, version);
}

int Keyblob_set_keyblobversion(Keyblob* blob, int32_t version) {
  return SetIntegerField(blob->keyblobversion, version);
}

int KCVblob_set_kcvblobversion(KCVblob* blob, int32_t version) {
  return SetIntegerField(blob->kcvblobversion, version);
}

int Bininfo_set_setName(Bininfo* info, const ASN1_UTF8STRING* name) {
  return CopyStringField(info->setName, name);
}

int Bininfo_set_binLow(Bininfo* info, const ASN1_INTEGER* low) {
  return ReplaceIntegerField(info->binLow, low);
}

int Bininfo_set_binHigh(Bininfo* info, const ASN1_INTEGER* high) {
  return ReplaceIntegerField(info->binHigh, high);
}

int Keyinfo_set_keyType(Keyinfo* info, int32_t key_type) {
  return SetIntegerField(info->keyType, key_type);
}

int Keyinfo_set_keySlot(Keyinfo* info, int32_t key_slot) {
  return SetIntegerField(info->keySlot, key_slot);
}

int Keyload_set_errorCode(Keyload* load, int32_t error_code) {
  return SetIntegerField(load->errorCode, error_code);
}

}  // namespace decryptdll
