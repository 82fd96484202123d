// getX509CertificationSubjectName and verifyHostDataForRefreshToken on
// arbitrary DER, capacities, data and signatures. The subject text fits the
// stated capacity with its NUL; a refusal leaves the capacity as it was.
#include <cstdint>
#include <cstring>

#include "fuzz_input.h"

using namespace decryptdll::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const int32_t capacity = input.Bool() ? input.Small(-2, 255) : input.Uint16() % 2048;
  const auto signed_data = input.Chunk();
  Buffer signature(input.Bytes(256));
  Buffer der(input.Rest());

  Buffer out(capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
  int32_t io = capacity;
  const int32_t result = getX509CertificationSubjectName(
      der.data(), static_cast<int32_t>(der.size()), out.chars(), &io);
  if (result == 1) {
    FUZZ_CHECK(io >= 0 && io < capacity && out.data()[io] == 0);
    FUZZ_CHECK(std::strlen(out.chars()) == static_cast<std::size_t>(io));
  } else {
    FUZZ_CHECK(result == 0 && io == capacity);
  }

  Buffer message(signed_data);
  const int32_t verified =
      verifyHostDataForRefreshToken(message.data(), static_cast<uint32_t>(message.size()),
                                    der.data(), static_cast<int32_t>(der.size()), signature.data());
  FUZZ_CHECK(verified == 0 || verified == 1);
  return 0;
}
