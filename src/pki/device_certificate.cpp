// The device certificate compiled into the library.
#include "pki/device_certificate.h"

#include <array>
#include <string_view>

#include "frame/hex_codec.h"
#include "pki/packed_rsa_key.h"

namespace decryptdll {
namespace {

constexpr std::string_view kDeviceCertificateHex = DECRYPTDLL_DEVICE_CERTIFICATE_HEX;
constexpr int kDeviceCertificateSize = DECRYPTDLL_DEVICE_CERTIFICATE_SIZE;
static_assert(kDeviceCertificateHex.size() == 2 * kDeviceCertificateSize);

struct DecodedCertificate {
  DecodedCertificate() noexcept {
    length = HexToBytes(kDeviceCertificateHex, der.data(), kDeviceCertificateSize);
  }
  std::array<uint8_t, kDeviceCertificateSize> der{};
  int length = 0;
};

}  // namespace

std::span<const uint8_t> DeviceCertificateDer() noexcept {
  // Public configuration, decoded once.
  static const DecodedCertificate certificate;
  if (certificate.length <= 0) return {};
  return std::span<const uint8_t>(certificate.der.data(),
                                  static_cast<std::size_t>(certificate.length));
}

}  // namespace decryptdll
