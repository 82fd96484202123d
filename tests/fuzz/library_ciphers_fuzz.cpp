// EncDec_TDESECB and AES_Decrypt on arbitrary keys, lengths and data, every
// buffer as long as the length passed beside it; a refusal leaves the output
// untouched.
#include <cstdint>

#include "fuzz_input.h"

using namespace decryptdll::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const int32_t direction = input.Small(-1, 2);
  const int32_t in_len = input.Small(-8, 130);
  const int32_t out_len = input.Small(-8, 130);
  const int32_t aes_len = input.Small(-16, 130);
  Buffer key24(input.Bytes(24)), key16(input.Bytes(16));
  Buffer in(input.Bytes(in_len > 0 ? static_cast<std::size_t>(in_len) : 0));
  Buffer out(out_len > 0 ? static_cast<std::size_t>(out_len) : 0);
  const int32_t result =
      EncDec_TDESECB(direction, key24.data(), in.data(), in_len, out.data(), out_len);
  FUZZ_CHECK(result == 0 || result == 1);
  if (result == 0) FUZZ_CHECK(out.Untouched());

  const std::size_t aes_size = aes_len > 0 ? static_cast<std::size_t>(aes_len) : 0;
  Buffer aes_in(input.Bytes(aes_size)), aes_out(aes_size);
  const int32_t aes = AES_Decrypt(aes_in.data(), aes_out.data(), key16.data(), aes_len);
  FUZZ_CHECK(aes == 0 || aes == 1);
  return 0;
}
