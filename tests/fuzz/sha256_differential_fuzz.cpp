// Both SHA-256 paths (portable and, where the processor has it, SHA-NI)
// against OpenSSL on fuzzed messages, one-shot and fed in fuzzed pieces.
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/test_seam.h"
#include "fuzz_input.h"
#include "hash/hash.h"

using namespace decryptdll;
using namespace decryptdll::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const uint8_t piece = input.Byte();
  const auto message = input.Rest();
  uint8_t expected[32];
  unsigned int expected_length = 0;
  if (EVP_Digest(message.data(), message.size(), expected, &expected_length, EVP_sha256(),
                 nullptr) != 1) {
    Finding("OpenSSL refused SHA-256");
  }

  for (const bool portable : {true, false}) {
    if (!portable && !CpuHasShaNi()) continue;
    test_seam::ForcePortableSha256(portable);
    uint8_t digest[32];
    Sha256Digest(message.data(), static_cast<uint32_t>(message.size()), digest);
    FUZZ_CHECK(std::memcmp(digest, expected, 32) == 0);

    // The same message in pieces of 1 to 256 bytes.
    Sha256Context ctx;
    Sha256Init(&ctx);
    const std::size_t step = static_cast<std::size_t>(piece) + 1;
    for (std::size_t at = 0; at < message.size(); at += step) {
      const std::size_t n = std::min(step, message.size() - at);
      Sha256Update(&ctx, message.data() + at, static_cast<uint32_t>(n));
    }
    Sha256Final(&ctx, digest);
    FUZZ_CHECK(std::memcmp(digest, expected, 32) == 0);
  }
  test_seam::ForcePortableSha256(false);
  return 0;
}
