// The white-list ASN.1 schema: card number ranges (Binblob of Bininfo), key
// sets to load (Keyblob of Keyinfo) and per-key load results (KCVblob of
// Keyload), as DER (ITU-T X.690) through OpenSSL's template machinery.
//
//   Bininfo ::= SEQUENCE { setName UTF8String, binLow INTEGER, binHigh INTEGER }
//   Keyinfo ::= SEQUENCE { TR31Key UTF8String, keyType INTEGER, ksn OCTET STRING,
//                          keySlot INTEGER, keyName UTF8String, KCV OCTET STRING }
//   Keyload ::= SEQUENCE { keyName UTF8String, errorCode INTEGER,
//                          errorMessage UTF8String, KCV OCTET STRING }
//   Binblob ::= SEQUENCE { keyblobversion INTEGER, Keyinfo_keytype SET OF Bininfo }
//   Keyblob ::= SEQUENCE { keyblobversion INTEGER, Keyinfo_keytype SET OF Keyinfo }
//   KCVblob ::= SEQUENCE { kcvblobversion INTEGER, Keyload_keytype SET OF Keyload }
//
// Every field is mandatory. Names and messages are UTF8String, KSNs and check
// values OCTET STRING. The field names are those OpenSSL prints.
#pragma once

#include <openssl/asn1.h>
#include <openssl/safestack.h>

#include <cstdint>

#include "frame/openssl_deleters.h"

namespace decryptdll {

// One card number range. Each member points to the field's object.
struct Bininfo {
  ASN1_UTF8STRING* setName;
  ASN1_INTEGER* binLow;
  ASN1_INTEGER* binHigh;
};

// One key to load.
struct Keyinfo {
  ASN1_UTF8STRING* TR31Key;
  ASN1_INTEGER* keyType;
  ASN1_OCTET_STRING* ksn;
  ASN1_INTEGER* keySlot;
  ASN1_UTF8STRING* keyName;
  ASN1_OCTET_STRING* KCV;
};

// The result of loading one key.
struct Keyload {
  ASN1_UTF8STRING* keyName;
  ASN1_INTEGER* errorCode;
  ASN1_UTF8STRING* errorMessage;
  ASN1_OCTET_STRING* KCV;
};

DEFINE_STACK_OF(Bininfo)
DEFINE_STACK_OF(Keyinfo)
DEFINE_STACK_OF(Keyload)

// A white list: version and the SET OF its ranges. The list field keeps the
// name Keyinfo_keytype that the key blob uses.
struct Binblob {
  ASN1_INTEGER* keyblobversion;
  STACK_OF(Bininfo) * Keyinfo_keytype;
};

// A set of keys to load.
struct Keyblob {
  ASN1_INTEGER* keyblobversion;
  STACK_OF(Keyinfo) * Keyinfo_keytype;
};

// The results of a key load.
struct KCVblob {
  ASN1_INTEGER* kcvblobversion;
  STACK_OF(Keyload) * Keyload_keytype;
};

// Item descriptions and the create, free, DER decode and DER encode
// operations (Bininfo_new, Bininfo_free, d2i_Bininfo, i2d_Bininfo, ...).
DECLARE_ASN1_FUNCTIONS(Bininfo)
DECLARE_ASN1_FUNCTIONS(Keyinfo)
DECLARE_ASN1_FUNCTIONS(Keyload)
DECLARE_ASN1_FUNCTIONS(Binblob)
DECLARE_ASN1_FUNCTIONS(Keyblob)
DECLARE_ASN1_FUNCTIONS(KCVblob)

// Field setters, in the manner of OpenSSL's record setters.

// SetIntegerField stores |value| in |field|, creating the INTEGER when it is
// absent; a value of 0 frees the field and leaves it empty. Returns 1, or 0
// when the object cannot be made or set.
int SetIntegerField(ASN1_INTEGER*& field, int32_t value);

// ReplaceIntegerField puts a copy of |source| in |field| and frees the old
// object; nothing happens when |field| already is |source|. Returns 1 when
// the field now holds an object.
int ReplaceIntegerField(ASN1_INTEGER*& field, const ASN1_INTEGER* source);

// CopyStringField sets the bytes of |field| (which must exist) to those of
// |source|. Returns 1, or 0 on allocation failure.
int CopyStringField(ASN1_STRING* field, const ASN1_STRING* source);

int Binblob_set_keyblobversion(Binblob* blob, int32_t version);
int Keyblob_set_keyblobversion(Keyblob* blob, int32_t version);
int KCVblob_set_kcvblobversion(KCVblob* blob, int32_t version);
int Bininfo_set_setName(Bininfo* info, const ASN1_UTF8STRING* name);
int Bininfo_set_binLow(Bininfo* info, const ASN1_INTEGER* low);
int Bininfo_set_binHigh(Bininfo* info, const ASN1_INTEGER* high);
int Keyinfo_set_keyType(Keyinfo* info, int32_t key_type);
int Keyinfo_set_keySlot(Keyinfo* info, int32_t key_slot);
int Keyload_set_errorCode(Keyload* load, int32_t error_code);

// Each record freed with its item's free operation; ASN1_STRING's deleter
// is frame/openssl_deleters.h's.
DECRYPTDLL_MAKE_DELETER(Bininfo, Bininfo_free);
DECRYPTDLL_MAKE_DELETER(Keyinfo, Keyinfo_free);
DECRYPTDLL_MAKE_DELETER(Keyload, Keyload_free);
DECRYPTDLL_MAKE_DELETER(Binblob, Binblob_free);
DECRYPTDLL_MAKE_DELETER(Keyblob, Keyblob_free);
DECRYPTDLL_MAKE_DELETER(KCVblob, KCVblob_free);
template <typename T>
using Asn1Ptr = UniquePtr<T>;

}  // namespace decryptdll
