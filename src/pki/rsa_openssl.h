// RSA keys and raw (unpadded) RSA operations on OpenSSL's EVP interface,
// shared by the record, packed-key and certificate services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/openssl_deleters.h"

namespace decryptdll {

// The numbers of a two-prime RSA private key, each big-endian of any width
// (leading zero bytes allowed).
struct RsaPrivateComponents {
  std::span<const uint8_t> n;
  std::span<const uint8_t> e;
  std::span<const uint8_t> d;
  std::span<const uint8_t> p;
  std::span<const uint8_t> q;
  std::span<const uint8_t> dp;
  std::span<const uint8_t> dq;
  std::span<const uint8_t> q_inv;
};

// ImportRsaPrivateKey makes an OpenSSL RSA key from |components| through
// EVP_PKEY_fromdata; null when OpenSSL refuses them. The intermediate
// numbers and parameters are cleansed.
EvpPkeyPtr ImportRsaPrivateKey(const RsaPrivateComponents& components) noexcept;

// RawRsaPrivate applies the RSA private-key primitive without padding
// (RSADP; OpenSSL blinds it) to the big-endian |in|, which must be exactly
// the key's size, writing that many bytes at |out|. True on success.
bool RawRsaPrivate(EVP_PKEY* key, std::span<const uint8_t> in, std::span<uint8_t> out) noexcept;

// RawRsaPublic applies the RSA public-key primitive without padding (RSAVP1)
// to |in| (the key's size), writing that many bytes at |out|. False for an
// input not smaller than the modulus.
bool RawRsaPublic(EVP_PKEY* key, std::span<const uint8_t> in, std::span<uint8_t> out) noexcept;

// CertificateRsaKey decodes one DER X.509 certificate and returns its RSA
// (rsaEncryption) subject key; null when the DER does not decode or the key
// is not RSA.
EvpPkeyPtr CertificateRsaKey(std::span<const uint8_t> der) noexcept;

// The size of an RSA key's modulus in bits and bytes (0 for no key).
int RsaModulusBits(const EVP_PKEY* key) noexcept;

}  // namespace decryptdll
