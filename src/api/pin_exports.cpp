// The ISO 9564-1 PIN-block functions of the decryptdll_ interface: a key
// handle keys a cipher for the one call, and the PIN-block layer does the
// rest.
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "api/api.h"
#include "pinblock/iso9564.h"

using decryptdll::AesKey;
using decryptdll::PinBlockFormat;
using decryptdll::PinBlockKey;
using decryptdll::PinBlockStatus;
using decryptdll::TdesKey;
using decryptdll::api::Algorithm;
using decryptdll::api::Guard;
using decryptdll::api::Key;
using decryptdll::api::Status;

namespace {

Status StatusOf(PinBlockStatus status) noexcept {
  switch (status) {
    case PinBlockStatus::kDone:
      return Status::kOk;
    case PinBlockStatus::kUnknownFormat:
      return Status::kBadArgument;
    case PinBlockStatus::kBadLength:
      return Status::kBadLength;
    case PinBlockStatus::kBufferTooSmall:
      return Status::kBufferTooSmall;
    case PinBlockStatus::kBadPin:
    case PinBlockStatus::kBadPan:
    case PinBlockStatus::kBadFill:
    case PinBlockStatus::kMalformedField:
      return Status::kBadFormat;
    case PinBlockStatus::kWrongKeyType:
    case PinBlockStatus::kKeyNotUsable:
    case PinBlockStatus::kTranslationRefused:
      return Status::kUnsupported;
    case PinBlockStatus::kRandomFailed:
      return Status::kRandom;
  }
  return Status::kInternal;
}

bool FormatOf(int value, PinBlockFormat& format) noexcept {
  if (value < DECRYPTDLL_PIN_FORMAT_0 || value > DECRYPTDLL_PIN_FORMAT_4) return false;
  format = static_cast<PinBlockFormat>(value);
  return true;
}

// The cipher of one PIN key for the length of a call: the handle's bytes
// keyed into the Triple-DES or AES engine.
class PinCipher {
 public:
  // kOk, or why the handle cannot be a PIN key.
  Status Load(decryptdll_key_t handle, decryptdll::api::Purpose purpose) noexcept {
    const Key* key = decryptdll::api::KeyOf(handle);
    if (key == nullptr) return Status::kBadArgument;
    if (!decryptdll::api::Fits(*key, purpose)) return Status::kKeyUsage;
    if (key->algorithm == Algorithm::kAes) {
      aes_.SetKey(key->key());
      view_.emplace(aes_);
    } else if (key->algorithm == Algorithm::kTdes) {
      tdes_.SetKey(key->key());
      view_.emplace(tdes_);
    } else {
      return Status::kUnsupported;
    }
    return Status::kOk;
  }
  PinBlockKey view() const noexcept { return *view_; }

 private:
  AesKey aes_;
  TdesKey tdes_;
  std::optional<PinBlockKey> view_;
};

std::string_view Digits(const char* text, std::size_t length) noexcept {
  return length == 0 ? std::string_view() : std::string_view(text, length);
}

std::span<const uint8_t> Fill(const uint8_t* fill, std::size_t length) noexcept {
  return fill == nullptr ? std::span<const uint8_t>() : std::span<const uint8_t>(fill, length);
}

// The pointer checks every PIN function shares: a text or buffer with a
// non-zero length must be there.
bool Present(const void* pointer, std::size_t length) noexcept {
  return pointer != nullptr || length == 0;
}

}  // namespace

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_pin_block_encipher(
    decryptdll_key_t key, int format, const char* pin, size_t pin_len, const char* pan,
    size_t pan_len, const uint8_t* fill, size_t fill_len, uint8_t* block, size_t* block_len) {
  return Guard([&] {
    PinBlockFormat chosen{};
    if (!FormatOf(format, chosen) || !Present(pin, pin_len) || !Present(pan, pan_len) ||
        (fill == nullptr && fill_len != 0)) {
      return Status::kBadArgument;
    }
    const Status room =
        decryptdll::api::CheckOutput(block, block_len, decryptdll::PinBlockSize(chosen));
    if (room != Status::kOk) return room;
    PinCipher cipher;
    const Status loaded = cipher.Load(key, decryptdll::api::Purpose::kPinEncipher);
    if (loaded != Status::kOk) return loaded;
    std::size_t written = 0;
    const Status status = StatusOf(decryptdll::EncipherPinBlock(
        cipher.view(), chosen, Digits(pin, pin_len), Digits(pan, pan_len), {block, *block_len},
        written, Fill(fill, fill_len)));
    if (status == Status::kOk) *block_len = written;
    return status;
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_pin_block_decipher(decryptdll_key_t key, int format, const char* pan, size_t pan_len,
                              const uint8_t* block, size_t block_len, char* pin, size_t* pin_len) {
  return Guard([&] {
    PinBlockFormat chosen{};
    if (!FormatOf(format, chosen) || !Present(pan, pan_len) || block == nullptr ||
        pin_len == nullptr) {
      return Status::kBadArgument;
    }
    PinCipher cipher;
    const Status loaded = cipher.Load(key, decryptdll::api::Purpose::kPinDecipher);
    if (loaded != Status::kOk) return loaded;
    decryptdll::ClearPin clear;
    const Status status = StatusOf(decryptdll::DecipherPinBlock(
        cipher.view(), chosen, {block, block_len}, Digits(pan, pan_len), clear));
    if (status != Status::kOk) return status;
    // The digits and their NUL.
    const Status room = decryptdll::api::CheckOutput(pin, pin_len, clear.length + 1u);
    if (room != Status::kOk) return room;
    std::memcpy(pin, clear.chars.data(), clear.length);
    pin[clear.length] = '\0';
    *pin_len = clear.length + 1u;
    return Status::kOk;
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_pin_block_translate(
    decryptdll_key_t from_key, int from_format, decryptdll_key_t to_key, int to_format,
    const char* pan, size_t pan_len, const uint8_t* fill, size_t fill_len, const uint8_t* block,
    size_t block_len, uint8_t* out, size_t* out_len) {
  return Guard([&] {
    PinBlockFormat from{}, to{};
    if (!FormatOf(from_format, from) || !FormatOf(to_format, to) || !Present(pan, pan_len) ||
        block == nullptr || (fill == nullptr && fill_len != 0)) {
      return Status::kBadArgument;
    }
    const Status room = decryptdll::api::CheckOutput(out, out_len, decryptdll::PinBlockSize(to));
    if (room != Status::kOk) return room;
    PinCipher from_cipher, to_cipher;
    Status loaded = from_cipher.Load(from_key, decryptdll::api::Purpose::kPinDecipher);
    if (loaded == Status::kOk)
      loaded = to_cipher.Load(to_key, decryptdll::api::Purpose::kPinEncipher);
    if (loaded != Status::kOk) return loaded;
    std::size_t written = 0;
    const Status status = StatusOf(decryptdll::TranslatePinBlock(
        from_cipher.view(), from, to_cipher.view(), to, Digits(pan, pan_len), {block, block_len},
        {out, *out_len}, written, Fill(fill, fill_len)));
    if (status == Status::kOk) *out_len = written;
    return status;
  });
}
