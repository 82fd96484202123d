// The caller-supplied 2048-bit RSA private key of the certificate RSA
// exports, and the device certificate that supplies its public exponent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/openssl_deleters.h"

namespace decryptdll {

// PackedRsaKey is 1152 bytes without gaps, every number unsigned big-endian,
// right-aligned and zero-filled on the left: n (256 bytes), d (256), p (128),
// q (128), d mod (p - 1) (128), d mod (q - 1) (128), q^-1 mod p (128). It
// carries no public exponent. A view of the caller's bytes.
class PackedRsaKey {
 public:
  static constexpr std::size_t kSize = 1152;

  explicit PackedRsaKey(const uint8_t* bytes) noexcept : bytes_(bytes, kSize) {}

  std::span<const uint8_t, 256> Modulus() const noexcept { return bytes_.subspan<0, 256>(); }
  std::span<const uint8_t, 256> PrivateExponent() const noexcept {
    return bytes_.subspan<256, 256>();
  }
  std::span<const uint8_t, 128> PrimeP() const noexcept { return bytes_.subspan<512, 128>(); }
  std::span<const uint8_t, 128> PrimeQ() const noexcept { return bytes_.subspan<640, 128>(); }
  std::span<const uint8_t, 128> ExponentP() const noexcept { return bytes_.subspan<768, 128>(); }
  std::span<const uint8_t, 128> ExponentQ() const noexcept { return bytes_.subspan<896, 128>(); }
  std::span<const uint8_t, 128> Coefficient() const noexcept { return bytes_.subspan<1024, 128>(); }

 private:
  std::span<const uint8_t, kSize> bytes_;
};

// DeviceCertificateDer is the built-in device certificate (the build setting
// DECRYPTDLL_DEVICE_CERTIFICATE), decoded from its hex text.
std::span<const uint8_t> DeviceCertificateDer() noexcept;

// BuildRsaFromPackedKey makes the OpenSSL private key of |packed| with the
// public exponent of the RSA key of |certificate| (DER); nothing else of the
// certificate is used. Null when the certificate does not decode, carries no
// RSA key, or OpenSSL refuses the numbers.
EvpPkeyPtr BuildRsaFromPackedKey(const PackedRsaKey& packed,
                                 std::span<const uint8_t> certificate) noexcept;

}  // namespace decryptdll
