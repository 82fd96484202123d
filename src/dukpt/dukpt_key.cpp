// DeriveDukptKey: the host's working key for a Triple-DES DUKPT KSN.
#include <cstring>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_originator.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

namespace {

// Replays a fresh originator along the prefixes of |counter|, as the library
// has always derived keys. For counters with more than ten one-bits (which no
// conforming device produces) this differs from the host formula: after the
// tenth prefix no future keys are generated, so later prefixes read registers
// filled from the ninth prefix's key.
bool ReplayOriginator(const uint8_t ipek[16], const uint8_t cleared_ksn[10], uint32_t counter,
                      uint8_t variant, uint8_t key_out[16], uint8_t ksn_out[10]) noexcept {
  DukptOriginator originator;
  originator.LoadInitialKey(ipek, cleared_ksn);
  const int one_bits = CountOneBits(counter);
  for (int i = 1; i <= one_bits; ++i) {
    const uint32_t prefix = CounterPrefix(counter, static_cast<uint8_t>(i));
    if (originator.KeyForCounter(prefix, ksn_out, key_out, variant) != DukptOriginator::kDone) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool DeriveDukptKey(const uint8_t bdk[16], const uint8_t ksn[10], uint8_t variant,
                    uint8_t key_out[16], uint8_t* ksn_out) noexcept {
  const uint32_t counter = KsnCounter(ksn);
  if (counter == 0) return false;  // no register belongs to counter 0

  uint8_t target_ksn[10];
  std::memcpy(target_ksn, ksn, 10);
  uint8_t cleared_ksn[10];
  std::memcpy(cleared_ksn, ksn, 10);
  ClearCounter(cleared_ksn);

  Key16 ipek;
  DeriveIpek(ksn, bdk, ipek.data(), 3);
  Key16 key;
  if (CountOneBits(counter) <= kDukptMaxOneBits) {
    // Identical to the replay for every counter a device produces.
    TdesCipher cipher;
    HostTransactionKey(cipher, ipek.data(), cleared_ksn, counter, key.data());
    ApplyDukptVariant(cipher, variant, key.data());
  } else {
    uint8_t replay_ksn[10];
    if (!ReplayOriginator(ipek.data(), cleared_ksn, counter, variant, key.data(), replay_ksn)) {
      return false;
    }
  }
  std::memcpy(key_out, key.data(), 16);
  // The KSN already carries |counter|; a copy is taken first so that
  // |ksn_out| may alias |ksn|.
  if (ksn_out != nullptr) std::memcpy(ksn_out, target_ksn, 10);
  return true;
}

}  // namespace decryptdll
