// Public-key services: RSASSA-PSS signing with the library's key record, the
// certificate RSA operations, certificate subject names, refresh-token
// signing and verification, and firmware signing. What the exports call.
#pragma once

#include <cstdint>
#include <span>

#include "pki/packed_rsa_key.h"
#include "pki/rsa_key_record.h"

namespace decryptdll {

// A valid pointer for hashing |bytes|, also when the caller passed none with
// a length of 0.
inline const uint8_t* BytesOrEmpty(std::span<const uint8_t> bytes) noexcept {
  static constexpr uint8_t kNothing = 0;
  return bytes.empty() ? &kNothing : bytes.data();
}

// RsaPssSignWithKeyFile signs |message| (at most 256 bytes) with RSASSA-PSS
// (RFC 8017 8.1.1: SHA-256, MGF1-SHA-256, 222-byte salt) under the
// RsaKeyRecord file at |key_path|. |signature| is written only on success.
bool RsaPssSignWithKeyFile(std::span<const uint8_t> message, const char* key_path,
                           std::span<uint8_t, 256> signature) noexcept;

// RsaPssSignPacked signs |data| with RSASSA-PSS (SHA-256, MGF1-SHA-256,
// 32-byte salt) under |key| completed with the public exponent of
// |certificate|. Once the key is built all 512 bytes of |out| are cleared and
// the first 256 receive the signature.
bool RsaPssSignPacked(const PackedRsaKey& key, std::span<const uint8_t> certificate,
                      std::span<const uint8_t> data, std::span<uint8_t, 512> out) noexcept;

// RsaDecryptPacked applies the raw RSA private-key operation (RSADP, no
// padding) of |key| to the 256-byte block |in|, writing 256 bytes at |out|.
bool RsaDecryptPacked(const PackedRsaKey& key, std::span<const uint8_t> certificate,
                      std::span<const uint8_t, 256> in, std::span<uint8_t, 256> out) noexcept;

// RenderSubjectName writes "C=.., O=.., OU=.., CN=.." for the subject of the
// DER certificate into |out|, whose capacity in bytes is |*capacity|. See
// getX509CertificationSubjectName.
bool RenderSubjectName(std::span<const uint8_t> der, char* out, int32_t* capacity) noexcept;

// SignRefreshToken signs the 16-byte |value| with RSASSA-PSS (SHA-256,
// MGF1-SHA-256, 32-byte salt) under the 2048-bit PEM key at |key_path|.
bool SignRefreshToken(const char* key_path, std::span<const uint8_t, 16> value,
                      std::span<uint8_t, 256> signature) noexcept;

// VerifyRefreshToken checks the 256-byte RSASSA-PSS (SHA-256) |signature|
// over |data| under the 2048-bit RSA key of the DER |certificate|.
bool VerifyRefreshToken(std::span<const uint8_t> data, std::span<const uint8_t> certificate,
                        std::span<const uint8_t, 256> signature) noexcept;

// Results of SignFirmwareFile.
inline constexpr uint8_t kFirmwareSigned = 1;
inline constexpr uint8_t kFirmwareNotOpened = 0;
inline constexpr uint8_t kFirmwareFailed = 0xFF;

// SignFirmwareFile writes the RSASSA-PKCS1-v1_5 SHA-256 signature of the
// firmware file under the PEM key to |signature_path|, telling the operator
// each step. See Sign_FirmwareCode.
uint8_t SignFirmwareFile(const char* firmware_path, const char* key_path,
                         const char* signature_path);

}  // namespace decryptdll
