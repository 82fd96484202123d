// The SHA-256 test hook: forced, every compression runs on the portable
// code, which wipes its 256-byte message schedule once per call (the SHA-NI
// compression keeps its schedule in registers and wipes nothing); released,
// the compression chosen for the processor runs again.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/test_seam.h"
#include "hash/hash.h"

namespace decryptdll {
namespace {

// The lengths of the areas wiped while one message is hashed.
std::vector<std::size_t> WipedWhileHashing(std::size_t message_length) {
  std::vector<std::size_t> lengths;
  test_seam::SetWipeObserver(
      [](const void*, std::size_t length, void* context) {
        static_cast<std::vector<std::size_t>*>(context)->push_back(length);
      },
      &lengths);
  const std::vector<uint8_t> message(message_length, 0x61);
  uint8_t digest[32];
  Sha256Digest(message.data(), static_cast<uint32_t>(message.size()), digest);
  test_seam::SetWipeObserver(nullptr, nullptr);
  return lengths;
}

constexpr std::size_t kScheduleBytes = 64 * sizeof(uint32_t);

std::size_t ScheduleWipes(const std::vector<std::size_t>& lengths) {
  std::size_t count = 0;
  for (std::size_t length : lengths) count += length == kScheduleBytes ? 1 : 0;
  return count;
}

TEST(PortableSha256Hook, ForcedRunsEveryCompressionOnThePortableCode) {
  test_seam::ForcePortableSha256(true);
  // Compressions: 0 bytes, the padded block; 100 bytes, one whole block
  // and the padded block; 120 bytes, one whole block, the block the padding
  // completes and the length block.
  const std::size_t empty = ScheduleWipes(WipedWhileHashing(0));
  const std::size_t hundred = ScheduleWipes(WipedWhileHashing(100));
  const std::size_t hundred_twenty = ScheduleWipes(WipedWhileHashing(120));
  test_seam::ForcePortableSha256(false);
  EXPECT_EQ(empty, 1u);
  EXPECT_EQ(hundred, 2u);
  EXPECT_EQ(hundred_twenty, 3u);
}

TEST(PortableSha256Hook, ReleasedRunsTheCompressionOfTheProcessor) {
  test_seam::ForcePortableSha256(true);
  test_seam::ForcePortableSha256(false);
  const std::size_t expected = CpuHasShaNi() ? 0u : 2u;
  EXPECT_EQ(ScheduleWipes(WipedWhileHashing(100)), expected);
}

}  // namespace
}  // namespace decryptdll
