// Owning handles for the OpenSSL objects the library makes: one deleter per
// type, each releasing its object with that type's free function (numbers
// cleansed), so every area frees an OpenSSL object the same way.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace decryptdll {

// Deleter<T> frees a T; DECRYPTDLL_MAKE_DELETER declares it for one type,
// inside namespace decryptdll, beside the type's free function.
template <typename T>
struct Deleter;

#define DECRYPTDLL_MAKE_DELETER(type, free_function)              \
  template <>                                                     \
  struct Deleter<type> {                                          \
    void operator()(type* p) const noexcept { free_function(p); } \
  }

// An owner of a T that frees it with Deleter<T>.
template <typename T>
using UniquePtr = std::unique_ptr<T, Deleter<T>>;

DECRYPTDLL_MAKE_DELETER(EVP_CIPHER, EVP_CIPHER_free);
DECRYPTDLL_MAKE_DELETER(EVP_CIPHER_CTX, EVP_CIPHER_CTX_free);
DECRYPTDLL_MAKE_DELETER(EVP_PKEY, EVP_PKEY_free);
DECRYPTDLL_MAKE_DELETER(EVP_PKEY_CTX, EVP_PKEY_CTX_free);
DECRYPTDLL_MAKE_DELETER(X509, X509_free);
DECRYPTDLL_MAKE_DELETER(BIO, BIO_free);
// Numbers may be key components: always cleansed.
DECRYPTDLL_MAKE_DELETER(BIGNUM, BN_clear_free);
DECRYPTDLL_MAKE_DELETER(OSSL_PARAM_BLD, OSSL_PARAM_BLD_free);
// Numbers pushed from secure BIGNUMs sit in the secure block, which
// OSSL_PARAM_free cleanses.
DECRYPTDLL_MAKE_DELETER(OSSL_PARAM, OSSL_PARAM_free);
// ASN1_INTEGER and ASN1_UTF8STRING are this type too.
DECRYPTDLL_MAKE_DELETER(ASN1_STRING, ASN1_STRING_free);
// The C file a PEM reader opens.
DECRYPTDLL_MAKE_DELETER(std::FILE, std::fclose);

using EvpCipherPtr = UniquePtr<EVP_CIPHER>;
using EvpCipherCtxPtr = UniquePtr<EVP_CIPHER_CTX>;
using EvpPkeyPtr = UniquePtr<EVP_PKEY>;
using EvpPkeyCtxPtr = UniquePtr<EVP_PKEY_CTX>;
using X509Ptr = UniquePtr<X509>;
using BioPtr = UniquePtr<BIO>;
using BignumPtr = UniquePtr<BIGNUM>;
using ParamBuilderPtr = UniquePtr<OSSL_PARAM_BLD>;
using ParamsPtr = UniquePtr<OSSL_PARAM>;
using Asn1StringPtr = UniquePtr<ASN1_STRING>;
using FilePtr = UniquePtr<std::FILE>;

}  // namespace decryptdll
