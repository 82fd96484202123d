// The activation handshake with arbitrary requests, BDK texts and cipher
// types: a 26-byte request, 22- and 14-byte answers. The kept state carries
// over between calls, as it does between a host's calls.
#include <cstdint>

#include "fuzz_input.h"

using namespace decryptdll::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  SetUp();
  while (input.remaining() > 0) {
    const int which = input.Small(0, 2);
    const int32_t type = input.Small(0, 3);
    Text bdk(input.Text());
    if (which == 0) {
      Buffer request(input.Bytes(26));
      const uint8_t result = ActAuth(request.data(), bdk.c_str(), type);
      FUZZ_CHECK(result == 0 || result == 1 || result == 3 || result == 5);
    } else if (which == 1) {
      Buffer answer(22);
      FUZZ_CHECK(ActRply(bdk.c_str(), type, answer.data()) <= 3);
    } else {
      Buffer tdes(14), aes(22);
      FUZZ_CHECK(DEACTRPLY(bdk.c_str(), type, tdes.data(), aes.data()) <= 3);
    }
  }
  return 0;
}
