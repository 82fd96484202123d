// ForwardRunDataKey: the data key an originator run forward from counter 1
// ends on, without running it.
#include <cstring>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_originator.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

bool ForwardRunDataKey(const uint8_t bdk[16], const uint8_t ksn[10], uint8_t key_out[16]) noexcept {
  const uint32_t counter = KsnCounter(ksn);
  if (counter == 0) return false;

  // A forward run visits exactly the counters with at most ten one-bits. The
  // largest of them not above |counter| keeps its ten highest one-bits: any
  // larger value up to |counter| contains those ten and at least one more.
  const uint32_t last_visited = CountOneBits(counter) <= kDukptMaxOneBits
                                    ? counter
                                    : CounterPrefix(counter, kDukptMaxOneBits);

  Key16 ipek;
  DeriveIpek(ksn, bdk, ipek.data());
  TdesCipher cipher;
  Key16 key;
  HostTransactionKey(ipek.data(), ksn, last_visited, key.data());
  ApplyDukptVariant(cipher, kDukptData, key.data());
  std::memcpy(key_out, key.data(), 16);
  return true;
}

}  // namespace decryptdll
