// Encrypted key injection: the key that a three-step key load will carry and
// the check values its third step compares the device's answer with.
#include <algorithm>

#include "ciphers/ciphers.h"
#include "device/device.h"
#include "device/device_state.h"
#include "dukpt/dukpt.h"
#include "frame/exports.h"
#include "frame/module_lock.h"

namespace decryptdll {

void InjectKey(InjectMode mode, bool is_single, const uint8_t* key_in, uint8_t* ksn,
               uint8_t key_out[16], uint8_t* ksn_out) {
  const ModuleLock lock;
  InjectionState& state = Injection(lock);
  Key16 key;  // built here so that |key_in| may share |key_out|

  if (mode != InjectMode::kDerivedIpek) {
    const bool single = mode == InjectMode::kGivenKey && is_single;
    const std::size_t length = single ? 8 : 16;
    std::copy_n(key_in, length, key.begin());
    state.key_check_value.Wipe();
    ComputeKcv(key.data(), state.key_check_value.data(), static_cast<int>(length));
    std::copy_n(key.begin(), key.size(), key_out);
    return;
  }

  // The ANSI X9.24-1 initial key of the BDK and the KSN with its counter
  // cleared.
  ClearCounter(ksn);
  state.ksn_check_value.Wipe();
  ComputeKcv(ksn, state.ksn_check_value.data(), 8);

  Key16 bdk(std::span<const uint8_t, 16>(key_in, 16));
  state.key_check_value.Wipe();
  if (is_single) {
    // The left half of the double-length IPEK; bytes 8-15 stay zero.
    DeriveIpekLeftHalf(ksn, bdk.data(), key.data());
    ComputeKcv(key.data(), state.key_check_value.data(), 8);
  } else {
    DeriveIpek(ksn, bdk.data(), key.data());
    ComputeKcv(key.data(), state.key_check_value.data(), 16);
  }
  std::copy_n(ksn, 10, ksn_out);
  std::copy_n(key.begin(), key.size(), key_out);
}

}  // namespace decryptdll
