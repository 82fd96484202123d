// MKSKDecryptTDES on arbitrary key and account texts: 8-byte PIN block and
// output buffers; the account text is written in place within its length.
#include <cstdint>
#include <string>

#include "fuzz_input.h"

using namespace decryptdll::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  SetUp();
  Text key(input.Text()), account(input.Text());
  Buffer block(input.Bytes(8)), out(8);
  const uint8_t result = MKSKDecryptTDES(key.c_str(), account.data(), 0, block.data(), out.data());
  FUZZ_CHECK(result == 0 || result == 1);
  if (result == 0) FUZZ_CHECK(out.Untouched());
  return 0;
}
