// The wipe and pause hooks: each one changes what the library does only
// while it is set, and an unset wipe hook leaves the wipe OPENSSL_cleanse
// itself. The SHA-256 hook is tested with the hash (tests/hash).
#include "frame/test_seam.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/platform.h"
#include "frame/secure_bytes.h"

namespace decryptdll {
namespace {

struct SeenWipe {
  std::vector<uint8_t> bytes;
  int calls = 0;
  static void Record(const void* data, std::size_t length, void* self) {
    auto* seen = static_cast<SeenWipe*>(self);
    const auto* bytes = static_cast<const uint8_t*>(data);
    seen->bytes.assign(bytes, bytes + length);
    ++seen->calls;
  }
};

TEST(TestSeam, UnsetWipeHookIsThePlainWipe) {
  EXPECT_EQ(test_seam::hooks.wipe, &OPENSSL_cleanse);
  SeenWipe seen;
  test_seam::SetWipeObserver(&SeenWipe::Record, &seen);
  EXPECT_NE(test_seam::hooks.wipe, &OPENSSL_cleanse);
  test_seam::SetWipeObserver(nullptr, nullptr);
  EXPECT_EQ(test_seam::hooks.wipe, &OPENSSL_cleanse);
  EXPECT_EQ(test_seam::hooks.wipe_observer, nullptr);
  EXPECT_EQ(test_seam::hooks.wipe_context, nullptr);
}

TEST(TestSeam, WipeObserverSeesTheAreaBeforeTheWipeAndOnlyWhileSet) {
  const uint8_t secret[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  uint8_t area[8];
  SeenWipe seen;
  test_seam::SetWipeObserver(&SeenWipe::Record, &seen);
  std::memcpy(area, secret, sizeof area);
  Cleanse(area, sizeof area);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.bytes, std::vector<uint8_t>(secret, secret + sizeof secret));
  EXPECT_EQ(std::vector<uint8_t>(area, area + sizeof area), std::vector<uint8_t>(sizeof area, 0));

  test_seam::SetWipeObserver(nullptr, nullptr);
  std::memcpy(area, secret, sizeof area);
  Cleanse(area, sizeof area);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(std::vector<uint8_t>(area, area + sizeof area), std::vector<uint8_t>(sizeof area, 0));
}

std::vector<unsigned>& Pauses() {
  static std::vector<unsigned> pauses;
  return pauses;
}

TEST(TestSeam, SleepReplacementTakesThePausesOnlyWhileSet) {
  Pauses().clear();
  test_seam::SetSleepFunction([](unsigned milliseconds) { Pauses().push_back(milliseconds); });
  SleepMilliseconds(100);
  SleepMilliseconds(7);
  test_seam::SetSleepFunction(nullptr);
  SleepMilliseconds(1);  // the real pause
  EXPECT_EQ(Pauses(), (std::vector<unsigned>{100, 7}));
}

}  // namespace
}  // namespace decryptdll
