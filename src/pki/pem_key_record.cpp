// Filling an RsaKeyRecord from a PEM RSA private key.
#include <openssl/core_names.h>

#include "pki/pem_private_key.h"
#include "pki/rsa_key_record.h"

namespace decryptdll {
namespace {

// Writes the key parameter |name| right-aligned into |field|; false when the
// key lacks it or it is wider than the field.
bool StoreNumber(const EVP_PKEY* key, const char* name, std::span<uint8_t> field) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return false;
  BignumPtr number(raw);
  return BN_bn2binpad(number.get(), field.data(), static_cast<int>(field.size())) ==
         static_cast<int>(field.size());
}

}  // namespace

bool KeyRecordFromPem(RsaKeyRecord& record, const char* path) noexcept {
  EvpPkeyPtr key = ReadPemPrivateKey(path);
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) return false;
  // The record's signatures are 256 bytes: only a 2048-bit modulus fills it
  // exactly, and a larger key's numbers would not fit its fields.
  if (EVP_PKEY_get_bits(key.get()) != 2048) return false;
  // The toolkit's primitive is two-prime.
  BIGNUM* third_prime = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR3, &third_prime) == 1) {
    const BignumPtr owned(third_prime);
    return false;
  }
  record.SetBits(2048);
  const bool stored =
      StoreNumber(key.get(), OSSL_PKEY_PARAM_RSA_N, record.Modulus()) &&
      StoreNumber(key.get(), OSSL_PKEY_PARAM_RSA_E, record.PublicExponent()) &&
      StoreNumber(key.get(), OSSL_PKEY_PARAM_RSA_D, record.PrivateExponent()) &&
      StoreNumber(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, record.PrimeP()) &&
      StoreNumber(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, record.PrimeQ()) &&
      StoreNumber(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, record.ExponentP()) &&
      StoreNumber(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, record.ExponentQ()) &&
      StoreNumber(key.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, record.Coefficient());
  if (!stored) {
    const auto bytes = record.Bytes();
    Cleanse(bytes.data(), bytes.size());
  }
  return stored;
}

}  // namespace decryptdll
