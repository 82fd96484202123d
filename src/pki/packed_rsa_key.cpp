// Assembling the OpenSSL key of a PackedRsaKey.
#include "pki/packed_rsa_key.h"

#include <openssl/core_names.h>

#include <array>

#include "pki/rsa_openssl.h"

namespace decryptdll {

EvpPkeyPtr BuildRsaFromPackedKey(const PackedRsaKey& packed,
                                 std::span<const uint8_t> certificate) noexcept {
  std::array<uint8_t, 256> exponent{};
  {
    // Only the certificate key's public exponent is taken; its modulus is
    // not used.
    EvpPkeyPtr certificate_key = CertificateRsaKey(certificate);
    if (!certificate_key) return nullptr;
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(certificate_key.get(), OSSL_PKEY_PARAM_RSA_E, &raw) != 1) {
      return nullptr;
    }
    BignumPtr e(raw);
    if (BN_bn2binpad(e.get(), exponent.data(), static_cast<int>(exponent.size())) < 0) {
      return nullptr;
    }
  }
  return ImportRsaPrivateKey({packed.Modulus(), exponent, packed.PrivateExponent(), packed.PrimeP(),
                              packed.PrimeQ(), packed.ExponentP(), packed.ExponentQ(),
                              packed.Coefficient()});
}

}  // namespace decryptdll
