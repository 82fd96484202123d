// PackWhiteListASN_1 on arbitrary text and counts: the DER goes to a
// 1,024-byte buffer and its length never exceeds it.
#include <cstdint>
#include <string>

#include "fuzz_input.h"

using namespace decryptdll::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  SetUp();
  // The first byte chooses the count (FuzzInput::CountFor), the rest is the
  // text.
  const uint8_t count_choice = input.Byte();
  const auto rest = input.Rest();
  Text text(std::string(rest.begin(), rest.end()));
  FuzzInput counts(&count_choice, 1);
  const int32_t count = counts.CountFor(rest.size());
  Buffer out(1024);
  uint32_t length = 0xDEADBEEF;
  const int32_t result = PackWhiteListASN_1(text.c_str(), count, out.data(), &length);
  if (result == 1) {
    FUZZ_CHECK(length > 0 && length <= 1024);
  } else {
    FUZZ_CHECK(result == 0 && out.Untouched() && length == 0xDEADBEEF);
  }
  return 0;
}
