// The library's RSA private-key record and the RSA decryption primitive of
// its RSA toolkit (RFC 8017 RSADP in Chinese-remainder form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/secure_bytes.h"

namespace decryptdll {

// RsaKeyRecord is the 1410-byte private-key record, both in memory and as the
// key file of RSA_PSS. Every number is unsigned big-endian, right-aligned in
// its field and zero-filled on the left:
//
//   offset    0  size   2  modulus length in bits, little-endian
//   offset    2  size 256  modulus n
//   offset  258  size 256  public exponent e
//   offset  514  size 256  private exponent d
//   offset  770  size 128  prime p
//   offset  898  size 128  prime q
//   offset 1026  size 128  d mod (p - 1)
//   offset 1154  size 128  d mod (q - 1)
//   offset 1282  size 128  q^-1 mod p
//
// The bytes are wiped when the record goes out of scope.
class RsaKeyRecord {
 public:
  static constexpr std::size_t kSize = 1410;
  static constexpr std::size_t kModulusBytes = 256;
  static constexpr std::size_t kPrimeBytes = 128;

  uint16_t Bits() const noexcept { return static_cast<uint16_t>(bytes_[0] | bytes_[1] << 8); }
  void SetBits(uint16_t bits) noexcept {
    bytes_[0] = static_cast<uint8_t>(bits);
    bytes_[1] = static_cast<uint8_t>(bits >> 8);
  }

  std::span<uint8_t, kModulusBytes> Modulus() noexcept { return Field<2, kModulusBytes>(); }
  std::span<uint8_t, kModulusBytes> PublicExponent() noexcept {
    return Field<258, kModulusBytes>();
  }
  std::span<uint8_t, kModulusBytes> PrivateExponent() noexcept {
    return Field<514, kModulusBytes>();
  }
  std::span<uint8_t, kPrimeBytes> PrimeP() noexcept { return Field<770, kPrimeBytes>(); }
  std::span<uint8_t, kPrimeBytes> PrimeQ() noexcept { return Field<898, kPrimeBytes>(); }
  std::span<uint8_t, kPrimeBytes> ExponentP() noexcept { return Field<1026, kPrimeBytes>(); }
  std::span<uint8_t, kPrimeBytes> ExponentQ() noexcept { return Field<1154, kPrimeBytes>(); }
  std::span<uint8_t, kPrimeBytes> Coefficient() noexcept { return Field<1282, kPrimeBytes>(); }

  std::span<const uint8_t, kModulusBytes> Modulus() const noexcept {
    return Field<2, kModulusBytes>();
  }
  std::span<const uint8_t, kModulusBytes> PublicExponent() const noexcept {
    return Field<258, kModulusBytes>();
  }
  std::span<const uint8_t, kModulusBytes> PrivateExponent() const noexcept {
    return Field<514, kModulusBytes>();
  }
  std::span<const uint8_t, kPrimeBytes> PrimeP() const noexcept {
    return Field<770, kPrimeBytes>();
  }
  std::span<const uint8_t, kPrimeBytes> PrimeQ() const noexcept {
    return Field<898, kPrimeBytes>();
  }
  std::span<const uint8_t, kPrimeBytes> ExponentP() const noexcept {
    return Field<1026, kPrimeBytes>();
  }
  std::span<const uint8_t, kPrimeBytes> ExponentQ() const noexcept {
    return Field<1154, kPrimeBytes>();
  }
  std::span<const uint8_t, kPrimeBytes> Coefficient() const noexcept {
    return Field<1282, kPrimeBytes>();
  }

  // The whole record as stored in a key file.
  std::span<uint8_t, kSize> Bytes() noexcept { return bytes_.span(); }
  std::span<const uint8_t, kSize> Bytes() const noexcept { return bytes_.span(); }

 private:
  template <std::size_t Offset, std::size_t Size>
  std::span<uint8_t, Size> Field() noexcept {
    static_assert(Offset + Size <= kSize);
    return bytes_.span().subspan<Offset, Size>();
  }
  template <std::size_t Offset, std::size_t Size>
  std::span<const uint8_t, Size> Field() const noexcept {
    static_assert(Offset + Size <= kSize);
    return bytes_.span().subspan<Offset, Size>();
  }

  SecureBytes<kSize> bytes_;
};

// Status codes of the RSA toolkit.
inline constexpr int kRsaOk = 0;
inline constexpr int kRsaDataTooLarge = 0x0401;  // input not smaller than the modulus
inline constexpr int kRsaBadKey = 0x0404;        // the record does not form a usable key
inline constexpr int kRsaBadLength = 0x0406;     // input longer than the modulus field
inline constexpr int kRsaBadModulusLength =
    0x0407;  // bit count 0, above 2048, or too few bytes for n

// RsaPrivateBlock computes in^d mod n (RFC 8017 RSADP, Chinese-remainder
// form) under |key| and writes it big-endian, zero-filled on the left, in
// (bits + 7) / 8 bytes at |out|, storing that count at |out_len|. |in| is a
// big-endian number of |in_len| (at most 256) bytes. Nothing is written
// unless the status is kRsaOk.
int RsaPrivateBlock(uint8_t* out, uint32_t* out_len, const uint8_t* in, uint32_t in_len,
                    const RsaKeyRecord& key) noexcept;

// ReadKeyRecordFile reads the first 1410 bytes of the file at |path| into
// |record|; false when the file does not open or is shorter.
bool ReadKeyRecordFile(RsaKeyRecord& record, const char* path) noexcept;

// KeyRecordFromPem fills |record| from the unencrypted PEM RSA private key at
// |path|, stating 2048 bits. False for a file that does not open, holds no
// unencrypted RSA private key, or a key whose modulus is not 2048 bits (its
// numbers would not fit the record's fields).
bool KeyRecordFromPem(RsaKeyRecord& record, const char* path) noexcept;

}  // namespace decryptdll
