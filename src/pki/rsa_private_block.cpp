// The RSA toolkit's private-key primitive on an RsaKeyRecord, carried out by
// OpenSSL's raw (unpadded, blinded) RSA private-key operation.
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "pki/rsa_key_record.h"
#include "pki/rsa_openssl.h"

namespace decryptdll {
namespace {

constexpr std::size_t kMaxBytes = RsaKeyRecord::kModulusBytes;

// The bit length of a big-endian number.
std::size_t BitLength(std::span<const uint8_t> number) {
  for (std::size_t i = 0; i < number.size(); ++i) {
    if (number[i] != 0) {
      std::size_t bits = 8;
      for (uint8_t top = 0x80; (number[i] & top) == 0; top >>= 1) --bits;
      return (number.size() - i - 1) * 8 + bits;
    }
  }
  return 0;
}

}  // namespace

int RsaPrivateBlock(uint8_t* out, uint32_t* out_len, const uint8_t* in, uint32_t in_len,
                    const RsaKeyRecord& key) noexcept {
  if (in_len > kMaxBytes) return kRsaBadLength;
  const std::size_t bits = key.Bits();
  if (bits == 0 || bits > kMaxBytes * 8) return kRsaBadModulusLength;
  const std::size_t out_bytes = (bits + 7) / 8;

  const std::size_t modulus_bits = BitLength(key.Modulus());
  if (modulus_bits == 0) return kRsaBadKey;
  // The result is written in the stated size; a modulus whose bytes do not
  // fit in it is refused (a stated 2041 to 2048 bits all hold 256 bytes).
  const std::size_t size = (modulus_bits + 7) / 8;
  if (size > out_bytes) return kRsaBadModulusLength;
  // Blinding and the result check below need the public exponent.
  if (BitLength(key.PublicExponent()) < 2 || (key.PublicExponent()[kMaxBytes - 1] & 1) == 0) {
    return kRsaBadKey;
  }

  // The input as a number of the modulus field's width; it must be smaller
  // than the modulus (RFC 8017 5.1.2 step 1).
  std::array<uint8_t, kMaxBytes> input{};
  if (in_len != 0) std::memcpy(input.data() + kMaxBytes - in_len, in, in_len);
  const auto modulus = key.Modulus();
  if (!std::lexicographical_compare(input.begin(), input.end(), modulus.begin(), modulus.end())) {
    return kRsaDataTooLarge;
  }

  EvpPkeyPtr rsa =
      ImportRsaPrivateKey({key.Modulus(), key.PublicExponent(), key.PrivateExponent(), key.PrimeP(),
                           key.PrimeQ(), key.ExponentP(), key.ExponentQ(), key.Coefficient()});
  if (!rsa) return kRsaBadKey;
  if (static_cast<std::size_t>(EVP_PKEY_get_size(rsa.get())) != size) return kRsaBadKey;

  const std::span<const uint8_t> c(input.data() + kMaxBytes - size, size);
  SecureBytes<kMaxBytes> m;
  if (!RawRsaPrivate(rsa.get(), c, std::span<uint8_t>(m.data(), size))) return kRsaBadKey;

  // A record whose numbers do not form one key gives a wrong result; the
  // public operation catches it (and any fault in the private one).
  std::array<uint8_t, kMaxBytes> check{};
  if (!RawRsaPublic(rsa.get(), std::span<const uint8_t>(m.data(), size),
                    std::span<uint8_t>(check.data(), size)) ||
      CRYPTO_memcmp(check.data(), c.data(), size) != 0) {
    return kRsaBadKey;
  }

  std::memset(out, 0, out_bytes - size);
  std::memcpy(out + (out_bytes - size), m.data(), size);
  *out_len = static_cast<uint32_t>(out_bytes);
  return kRsaOk;
}

}  // namespace decryptdll
