// DeriveDukptKey: the host's working key for a Triple-DES DUKPT KSN.
#include <cstring>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_originator.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

namespace {

// The counter whose host key the library's originator replay ends on. Up to
// ten one-bits that is the counter itself. Above ten (never produced by a
// conforming device) the replay generates no future keys after the tenth
// prefix, so every later prefix, the counter last, reads a register that
// the ninth prefix filled: the one of the counter's lowest one-bit, which
// holds the host key of the ninth prefix with that bit added.
uint32_t ReplayKeyCounter(uint32_t counter) noexcept {
  if (CountOneBits(counter) <= kDukptMaxOneBits) return counter;
  const uint32_t lowest_bit = counter & (~counter + 1);
  return CounterPrefix(counter, kDukptMaxOneBits - 1) | lowest_bit;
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
  DeriveIpek(ksn, bdk, ipek.data());
  Key16 key;
  // The direct host derivation, equal to the replay of the originator for
  // every counter.
  TdesCipher cipher;
  HostTransactionKey(ipek.data(), cleared_ksn, ReplayKeyCounter(counter), key.data());
  ApplyDukptVariant(cipher, variant, key.data());
  std::memcpy(key_out, key.data(), 16);
  // The KSN already carries |counter|; a copy is taken first so that
  // |ksn_out| may alias |ksn|.
  if (ksn_out != nullptr) std::memcpy(ksn_out, target_ksn, 10);
  return true;
}

}  // namespace decryptdll
