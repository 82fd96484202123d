// The data functions of the decryptdll_ interface: ECB and CBC under a key
// handle, without padding (data_cipher.h).
#include "api/api.h"
#include "api/data_cipher.h"

using decryptdll::api::DataCall;
using decryptdll::api::DataDirection;
using decryptdll::api::Guard;
using decryptdll::api::Key;
using decryptdll::api::Status;

namespace {

Status DataExport(decryptdll_key_t handle, DataDirection direction, const DataCall& call) noexcept {
  const Status checked = decryptdll::api::CheckDataCall(call);
  if (checked != Status::kOk) return checked;
  const Key* key = decryptdll::api::KeyOf(handle);
  if (key == nullptr) return Status::kBadArgument;
  return decryptdll::api::RunDataCall(*key, direction, call);
}

}  // namespace

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_data_encipher(decryptdll_key_t key, int mode, const uint8_t* iv, size_t iv_len,
                         const uint8_t* in, size_t in_len, uint8_t* out, size_t* out_len) {
  return Guard([&] {
    return DataExport(key, DataDirection::kEncipher, {mode, iv, iv_len, in, in_len, out, out_len});
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_data_decipher(decryptdll_key_t key, int mode, const uint8_t* iv, size_t iv_len,
                         const uint8_t* in, size_t in_len, uint8_t* out, size_t* out_len) {
  return Guard([&] {
    return DataExport(key, DataDirection::kDecipher, {mode, iv, iv_len, in, in_len, out, out_len});
  });
}
