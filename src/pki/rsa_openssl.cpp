#include "pki/rsa_openssl.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <iterator>
#include <limits>

namespace decryptdll {
namespace {

// The builder keeps a pointer to |number| until OSSL_PARAM_BLD_to_param, so
// the caller holds it until then.
bool PushNumber(OSSL_PARAM_BLD* builder, const char* name, std::span<const uint8_t> value,
                BignumPtr& number) {
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  number.reset(BN_secure_new());
  if (!number || BN_bin2bn(value.data(), static_cast<int>(value.size()), number.get()) == nullptr) {
    return false;
  }
  // Copied into the parameters' secure block by OSSL_PARAM_BLD_to_param.
  return OSSL_PARAM_BLD_push_BN(builder, name, number.get()) == 1;
}

EvpPkeyCtxPtr RawContext(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*)) {
  if (key == nullptr) return nullptr;
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx || init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

EvpPkeyPtr ImportRsaPrivateKey(const RsaPrivateComponents& components) noexcept {
  ParamBuilderPtr builder(OSSL_PARAM_BLD_new());
  if (!builder) return nullptr;
  const struct {
    const char* name;
    std::span<const uint8_t> value;
  } numbers[] = {
      {OSSL_PKEY_PARAM_RSA_N, components.n},
      {OSSL_PKEY_PARAM_RSA_E, components.e},
      {OSSL_PKEY_PARAM_RSA_D, components.d},
      {OSSL_PKEY_PARAM_RSA_FACTOR1, components.p},
      {OSSL_PKEY_PARAM_RSA_FACTOR2, components.q},
      {OSSL_PKEY_PARAM_RSA_EXPONENT1, components.dp},
      {OSSL_PKEY_PARAM_RSA_EXPONENT2, components.dq},
      {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, components.q_inv},
  };
  BignumPtr values[std::size(numbers)];
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    if (!PushNumber(builder.get(), numbers[i].name, numbers[i].value, values[i])) return nullptr;
  }
  ParamsPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  if (!params) return nullptr;
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) <= 0) return nullptr;
  return EvpPkeyPtr(key);
}

bool RawRsaPrivate(EVP_PKEY* key, std::span<const uint8_t> in, std::span<uint8_t> out) noexcept {
  EvpPkeyCtxPtr ctx = RawContext(key, EVP_PKEY_decrypt_init);
  if (!ctx) return false;
  const auto size = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  if (in.size() != size || out.size() < size) return false;
  std::size_t written = out.size();
  return EVP_PKEY_decrypt(ctx.get(), out.data(), &written, in.data(), in.size()) > 0 &&
         written == size;
}

bool RawRsaPublic(EVP_PKEY* key, std::span<const uint8_t> in, std::span<uint8_t> out) noexcept {
  EvpPkeyCtxPtr ctx = RawContext(key, EVP_PKEY_verify_recover_init);
  if (!ctx) return false;
  const auto size = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  if (in.size() != size || out.size() < size) return false;
  std::size_t written = out.size();
  return EVP_PKEY_verify_recover(ctx.get(), out.data(), &written, in.data(), in.size()) > 0 &&
         written == size;
}

EvpPkeyPtr CertificateRsaKey(std::span<const uint8_t> der) noexcept {
  if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
    return nullptr;
  }
  const unsigned char* cursor = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!certificate) return nullptr;
  EvpPkeyPtr key(X509_get_pubkey(certificate.get()));
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) return nullptr;
  return key;
}

int RsaModulusBits(const EVP_PKEY* key) noexcept {
  return key != nullptr ? EVP_PKEY_get_bits(key) : 0;
}

}  // namespace decryptdll
