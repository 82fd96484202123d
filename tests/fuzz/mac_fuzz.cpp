// MacDataAlgrithm on arbitrary texts and counts: a 32-byte MAC buffer; a
// refusal writes nothing, a success writes 32 bytes and the length 32.
#include <cstdint>
#include <string>

#include "fuzz_input.h"

using namespace decryptdll::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::string ksn = input.Text(), bdk = input.Text(), message = input.Text(true);
  const int32_t ksn_count = input.CountFor(ksn.size());
  const int32_t bdk_count = input.CountFor(bdk.size());
  const int32_t message_count = input.CountFor(message.size());
  Text k(ksn), b(bdk), m(message);
  Buffer mac(32);
  uint32_t length = 0xDEADBEEF;
  const int32_t result = MacDataAlgrithm(k.c_str(), ksn_count, b.c_str(), bdk_count, m.c_str(),
                                         message_count, mac.data(), &length);
  if (result == 0) {
    FUZZ_CHECK(mac.Untouched() && length == 0xDEADBEEF);
  } else {
    FUZZ_CHECK(result == 1 && length == 32);
  }
  return 0;
}
