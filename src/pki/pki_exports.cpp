// The public-key service exports.
#include <span>

#include "DecryptDLL.h"
#include "frame/export_arguments.h"
#include "frame/export_guard.h"
#include "pki/pki.h"

using decryptdll::CheckedExport;
using decryptdll::PackedRsaKey;
using decryptdll::Present;
using decryptdll::PresentWhen;

namespace {

// Sizes of the caller's buffers beside which the packed-key exports take a
// length: the packed key, the RSA block and the signature output.
constexpr int32_t kPackedKeyBytes = static_cast<int32_t>(PackedRsaKey::kSize);
constexpr int32_t kRsaBlockBytes = 256;
constexpr int32_t kSignatureOutBytes = 512;

}  // namespace

extern "C" {

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL RSA_PSS(uint8_t signature[256], const uint8_t* message,
                                                  int32_t message_len, const char* key_path) {
  const bool valid = Present(signature, key_path) && PresentWhen(message_len > 0, message);
  return CheckedExport<uint8_t>(0, valid, [&]() -> uint8_t {
    // The message buffer holds 256 bytes; longer or negative lengths are
    // refused.
    if (message_len < 0 || message_len > 256) return 0;
    const std::span<const uint8_t> bytes(message, static_cast<std::size_t>(message_len));
    return decryptdll::RsaPssSignWithKeyFile(bytes, key_path,
                                             std::span<uint8_t, 256>(signature, 256))
               ? 1
               : 0;
  });
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL Sign_FirmwareCode(const char* firmware_path,
                                                            const char* key_path,
                                                            const char* signature_path) {
  return CheckedExport<uint8_t>(
      decryptdll::kFirmwareFailed, Present(firmware_path, key_path, signature_path),
      [&] { return decryptdll::SignFirmwareFile(firmware_path, key_path, signature_path); });
}

DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL getX509CertificationSubjectName(const uint8_t* der,
                                                                          int32_t der_len,
                                                                          char* out,
                                                                          int32_t* out_len) {
  const bool valid = Present(out, out_len) && PresentWhen(der_len > 0, der);
  return CheckedExport<int32_t>(0, valid, [&]() -> int32_t {
    const std::span<const uint8_t> certificate =
        der != nullptr && der_len > 0
            ? std::span<const uint8_t>(der, static_cast<std::size_t>(der_len))
            : std::span<const uint8_t>();
    return decryptdll::RenderSubjectName(certificate, out, out_len) ? 1 : 0;
  });
}

DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL
verifyHostDataForRefreshToken(const uint8_t* data, uint32_t data_len, const uint8_t* certificate,
                              int32_t certificate_len, const uint8_t signature[256]) {
  const bool valid = Present(certificate, signature) && PresentWhen(data_len != 0, data);
  return CheckedExport<int32_t>(0, valid, [&]() -> int32_t {
    if (certificate_len <= 0) return 0;
    return decryptdll::VerifyRefreshToken(
               std::span<const uint8_t>(data, data_len),
               std::span<const uint8_t>(certificate, static_cast<std::size_t>(certificate_len)),
               std::span<const uint8_t, 256>(signature, 256))
               ? 1
               : 0;
  });
}

DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL signDataToDeviceForRefreshToken(const char* key_path,
                                                                          const uint8_t value[16],
                                                                          uint8_t signature[256],
                                                                          uint32_t* signature_len) {
  const bool valid = Present(key_path, value, signature, signature_len);
  return CheckedExport<int32_t>(0, valid, [&]() -> int32_t {
    if (!decryptdll::SignRefreshToken(key_path, std::span<const uint8_t, 16>(value, 16),
                                      std::span<uint8_t, 256>(signature, 256))) {
      return 0;
    }
    *signature_len = 256;
    return 1;
  });
}

DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL RSA_PSS_Encrypt(const uint8_t* packed_key,
                                                          int32_t packed_key_len,
                                                          const uint8_t* data, int32_t data_len,
                                                          uint8_t out[512], int32_t out_len) {
  return CheckedExport<int32_t>(0, Present(packed_key, data, out), [&]() -> int32_t {
    // The packed key is read whole and all 512 output bytes are written, so
    // lengths that say the caller gave less are refused.
    if (packed_key_len < kPackedKeyBytes || data_len <= 0 || out_len < kSignatureOutBytes) return 0;
    return decryptdll::RsaPssSignPacked(
               PackedRsaKey(packed_key), decryptdll::DeviceCertificateDer(),
               std::span<const uint8_t>(data, static_cast<std::size_t>(data_len)),
               std::span<uint8_t, 512>(out, 512))
               ? 1
               : 0;
  });
}

DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL RSA_PSS_Decrypt(const uint8_t* packed_key,
                                                          int32_t packed_key_len, const uint8_t* in,
                                                          int32_t in_len, uint8_t out[256],
                                                          int32_t out_len) {
  return CheckedExport<int32_t>(0, Present(packed_key, in, out), [&]() -> int32_t {
    // The block is exactly 256 bytes; the key is read whole and 256 bytes
    // are written.
    if (packed_key_len < kPackedKeyBytes || in_len != kRsaBlockBytes || out_len < kRsaBlockBytes) {
      return 0;
    }
    return decryptdll::RsaDecryptPacked(
               PackedRsaKey(packed_key), decryptdll::DeviceCertificateDer(),
               std::span<const uint8_t, 256>(in, 256), std::span<uint8_t, 256>(out, 256))
               ? 1
               : 0;
  });
}

}  // extern "C"
