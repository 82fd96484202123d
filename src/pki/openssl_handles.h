// Owning handles for the OpenSSL objects the public-key services make per
// call; each is released (private numbers cleansed) when it goes out of scope.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace decryptdll {

struct OpenSslFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
  void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
  void operator()(X509* certificate) const noexcept { X509_free(certificate); }
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
  // Numbers may be key components: always cleansed.
  void operator()(BIGNUM* number) const noexcept { BN_clear_free(number); }
  void operator()(OSSL_PARAM_BLD* builder) const noexcept { OSSL_PARAM_BLD_free(builder); }
  // Numbers pushed from secure BIGNUMs sit in the secure block, which
  // OSSL_PARAM_free cleanses.
  void operator()(OSSL_PARAM* params) const noexcept { OSSL_PARAM_free(params); }
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree>;
using ParamBuilderPtr = std::unique_ptr<OSSL_PARAM_BLD, OpenSslFree>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, OpenSslFree>;
using FilePtr = std::unique_ptr<std::FILE, OpenSslFree>;

}  // namespace decryptdll
