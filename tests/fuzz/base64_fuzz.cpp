// Base64: arbitrary bytes encode into exactly the documented buffer and
// decode back; arbitrary text decodes within the stated limit.
#include <cstdint>
#include <string>

#include "fuzz_input.h"

using namespace decryptdll::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const auto bytes = input.Chunk(true);
  const int32_t max_out = input.Small(0, 255);
  const std::string text = input.Text(true);

  // Encode: 4 * ceil(n / 3) + 1 bytes, never fewer than 4.
  const std::size_t encoded_size = std::max<std::size_t>(4, 4 * ((bytes.size() + 2) / 3) + 1);
  Buffer encoded(encoded_size);
  Buffer in(bytes);
  FUZZ_CHECK(EncodeTo64FromBits(encoded.chars(), in.data(), static_cast<int32_t>(bytes.size())) ==
             1);
  const std::string base64(encoded.chars());
  FUZZ_CHECK(base64.size() == 4 * ((bytes.size() + 2) / 3));

  // Round trip, with a limit of exactly the byte count.
  if (!bytes.empty()) {
    Text round(base64);
    Buffer decoded(bytes.size());
    const uint8_t count =
        DecodeFrom64ToBits(decoded.data(), round.c_str(), static_cast<int32_t>(bytes.size()));
    FUZZ_CHECK(count == static_cast<uint8_t>(bytes.size()));
    FUZZ_CHECK(std::memcmp(decoded.data(), bytes.data(), bytes.size()) == 0);
  }

  // Arbitrary text: at most |max_out| bytes, or three per four characters
  // without a limit.
  Text arbitrary(text);
  Buffer out(max_out > 0 ? static_cast<std::size_t>(max_out) : (text.size() / 4 + 1) * 3);
  DecodeFrom64ToBits(out.data(), arbitrary.c_str(), max_out);
  return 0;
}
