// The checks and jobs of the decryptdll_ PIN-block decipherment
// (pin_decipherment.h).
#include "api/pin_decipherment.h"

#include <cstring>

namespace decryptdll::api {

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

std::string_view Digits(const char* text, std::size_t length) noexcept {
  return length == 0 ? std::string_view() : std::string_view(text, length);
}

bool Present(const void* pointer, std::size_t length) noexcept {
  return pointer != nullptr || length == 0;
}

Status CheckPinDecipherCall(const PinDecipherCall& call, PinBlockFormat& format) noexcept {
  if (!FormatOf(call.format, format) || !Present(call.pan, call.pan_len) || call.block == nullptr ||
      call.pin_len == nullptr) {
    return Status::kBadArgument;
  }
  return Status::kOk;
}

Status PinDecipherJobOf(const Key& key, PinBlockFormat format, const PinDecipherCall& call,
                        PinBlockJob& job) noexcept {
  return PinDecipherJobOf(key, key.key(), format, call, job);
}

Status PinDecipherJobOf(const Key& key, std::span<const uint8_t> bytes, PinBlockFormat format,
                        const PinDecipherCall& call, PinBlockJob& job) noexcept {
  if (!Fits(key, Purpose::kPinDecipher)) return Status::kKeyUsage;
  if (key.algorithm == Algorithm::kAes) {
    job.algorithm = PinKeyAlgorithm::kAes;
  } else if (key.algorithm == Algorithm::kTdes) {
    job.algorithm = PinKeyAlgorithm::kTdes;
  } else {
    return Status::kUnsupported;
  }
  job.key = bytes;
  job.format = format;
  job.block = {call.block, call.block_len};
  job.pan = Digits(call.pan, call.pan_len);
  return Status::kOk;
}

Status WriteClearPin(const ClearPin& clear, const PinDecipherCall& call) noexcept {
  // The digits and their NUL.
  const Status room = CheckOutput(call.pin, call.pin_len, clear.length + 1u);
  if (room != Status::kOk) return room;
  std::memcpy(call.pin, clear.chars.data(), clear.length);
  call.pin[clear.length] = '\0';
  *call.pin_len = clear.length + 1u;
  return Status::kOk;
}

}  // namespace decryptdll::api
