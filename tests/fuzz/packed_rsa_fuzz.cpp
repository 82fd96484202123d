// RSA_PSS_Encrypt and RSA_PSS_Decrypt on arbitrary packed keys, blocks and
// lengths. Every buffer is as long as the length passed beside it, so a
// length short of the 1152-byte key, the 512- or 256-byte output or the
// 256-byte block must be refused, not read or written past.
#include <cstdint>

#include "fuzz_input.h"

using namespace decryptdll::fuzz;

namespace {

int32_t LengthNear(FuzzInput& input, int32_t documented) {
  switch (input.Byte() % 4) {
    case 0:
      return input.Small(-2, documented + 2);
    case 1:
      return documented + input.Small(-3, 3);
    default:
      return documented;
  }
}

std::size_t SizeOf(int32_t length) { return length > 0 ? static_cast<std::size_t>(length) : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const bool decrypt = input.Bool();
  const int32_t key_len = LengthNear(input, 1152);
  const int32_t in_len = decrypt ? LengthNear(input, 256) : input.Small(-1, 200);
  const int32_t out_len = LengthNear(input, decrypt ? 256 : 512);
  const auto in_bytes = input.Bytes(SizeOf(in_len));
  auto key_bytes = input.Rest();
  key_bytes.resize(SizeOf(key_len));
  Buffer key(key_bytes), in(in_bytes), out(SizeOf(out_len));
  const int32_t result =
      decrypt ? RSA_PSS_Decrypt(key.data(), key_len, in.data(), in_len, out.data(), out_len)
              : RSA_PSS_Encrypt(key.data(), key_len, in.data(), in_len, out.data(), out_len);
  FUZZ_CHECK(result == 0 || result == 1);
  if (key_len < 1152 || out_len < (decrypt ? 256 : 512) || (decrypt && in_len != 256) ||
      (!decrypt && in_len <= 0)) {
    FUZZ_CHECK(result == 0 && out.Untouched());
  }
  return 0;
}
