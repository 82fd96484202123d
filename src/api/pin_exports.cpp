// The ISO 9564-1 PIN-block functions of the decryptdll_ interface: a key
// handle keys a cipher for the one call, and the PIN-block layer does the
// rest.
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "api/api.h"
#include "api/pin_decipherment.h"
#include "pinblock/iso9564.h"

using decryptdll::AesKey;
using decryptdll::PinBlockFormat;
using decryptdll::PinBlockKey;
using decryptdll::PinBlockStatus;
using decryptdll::TdesKey;
using decryptdll::api::Algorithm;
using decryptdll::api::Digits;
using decryptdll::api::FormatOf;
using decryptdll::api::Guard;
using decryptdll::api::Key;
using decryptdll::api::Present;
using decryptdll::api::Status;
using decryptdll::api::StatusOf;

namespace {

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

std::span<const uint8_t> Fill(const uint8_t* fill, std::size_t length) noexcept {
  return fill == nullptr ? std::span<const uint8_t>() : std::span<const uint8_t>(fill, length);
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
    const decryptdll::api::PinDecipherCall call{format,    pan, pan_len, block,
                                                block_len, pin, pin_len};
    PinBlockFormat chosen{};
    const Status checked = decryptdll::api::CheckPinDecipherCall(call, chosen);
    if (checked != Status::kOk) return checked;
    const Key* k = decryptdll::api::KeyOf(key);
    if (k == nullptr) return Status::kBadArgument;
    decryptdll::PinBlockJob job{};
    const Status loaded = decryptdll::api::PinDecipherJobOf(*k, chosen, call, job);
    if (loaded != Status::kOk) return loaded;
    decryptdll::ClearPin clear;
    const Status status = StatusOf(decryptdll::DecipherPinBlockJob(job, clear));
    if (status != Status::kOk) return status;
    return decryptdll::api::WriteClearPin(clear, call);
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
