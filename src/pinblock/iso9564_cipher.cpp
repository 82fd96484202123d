// ISO 9564-1 PIN blocks enciphered and deciphered under a static key handle:
// Triple-DES ECB for formats 0-3, and for format 4 AES twice around the PAN
// field.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ciphers/ciphers.h"
#include "frame/secure_bytes.h"
#include "pinblock/iso9564.h"
#include "pinblock/pin_block.h"

namespace decryptdll {

PinBlockStatus CheckPinBlockKey(PinBlockKey key, PinBlockFormat format) noexcept {
  if (PinBlockSize(format) == 0) return PinBlockStatus::kUnknownFormat;
  if (format == PinBlockFormat::k4) {
    if (key.aes() == nullptr) return PinBlockStatus::kWrongKeyType;
    return key.aes()->keyed() ? PinBlockStatus::kDone : PinBlockStatus::kKeyNotUsable;
  }
  if (key.tdes() == nullptr) return PinBlockStatus::kWrongKeyType;
  // Two- or three-key Triple-DES; a single-DES handle is not a PIN key.
  const std::size_t key_size = key.tdes()->key_size();
  return key_size == 16 || key_size == 24 ? PinBlockStatus::kDone : PinBlockStatus::kKeyNotUsable;
}

PinBlockStatus EncipherPinBlock(PinBlockKey key, PinBlockFormat format, std::string_view pin,
                                std::string_view pan, std::span<uint8_t> block,
                                std::size_t& written, std::span<const uint8_t> fill) noexcept {
  written = 0;
  if (const PinBlockStatus status = CheckPinBlockKey(key, format);
      status != PinBlockStatus::kDone) {
    return status;
  }
  const std::size_t size = PinBlockSize(format);
  if (block.size() < size) {
    written = size;
    return PinBlockStatus::kBufferTooSmall;
  }
  PlainPinBlock plain;
  if (const PinBlockStatus status = EncodePinBlock(format, pin, pan, plain, fill);
      status != PinBlockStatus::kDone) {
    return status;
  }
  if (format == PinBlockFormat::k4) {
    // ISO 9564-1 format 4: E(K, E(K, PIN field) xor PAN field), the PAN
    // field of the whole PAN.
    const AesKey& aes = *key.aes();
    SecureBytes<16> inner;
    aes.EncryptBlock(plain.bytes.data(), inner.data());
    XorInto(inner.span(), Format4PanField(pan));
    aes.EncryptBlock(inner.data(), block.data());
  } else {
    key.tdes()->EncryptBlock(plain.bytes.data(), block.data());
  }
  written = size;
  return PinBlockStatus::kDone;
}

PinBlockStatus DecipherPinBlock(PinBlockKey key, PinBlockFormat format,
                                std::span<const uint8_t> block, std::string_view pan,
                                ClearPin& pin) noexcept {
  WipeClearPin(pin);
  if (const PinBlockStatus status = CheckPinBlockKey(key, format);
      status != PinBlockStatus::kDone) {
    return status;
  }
  if (block.size() != PinBlockSize(format)) return PinBlockStatus::kBadLength;
  // The PAN field needs a PAN of digits; DecodePinBlock checks it again.
  if (IsPanBound(format) && !IsPanWithCheckDigit(pan)) return PinBlockStatus::kBadPan;

  if (format == PinBlockFormat::k4) {
    // Decipher, exclusive-or the PAN field, decipher again.
    const AesKey& aes = *key.aes();
    SecureBytes<16> field(block.first<16>());
    const auto decipher = [&aes](uint8_t* data) {
      aes.DecryptBlock(data, data);
      return 1;
    };
    UndoFormat4(decipher, pan, field);
    return DecodePinBlock(format, field.span(), pan, pin);
  }
  SecureBytes<8> plain;
  key.tdes()->DecryptBlock(block.data(), plain.data());
  return DecodePinBlock(format, plain.span(), pan, pin);
}

}  // namespace decryptdll
