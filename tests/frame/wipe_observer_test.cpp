// The wipe observer test hook and the dead-stack check the wipe tests rely
// on: both must see what they claim to see, or the wipe tests prove nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "frame/secure_bytes.h"
#include "support/test_util.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;

const Bytes kSecret = {0x5A, 0xC3, 0x11, 0x87, 0xE2, 0x40, 0x9D, 0x2B,
                       0x73, 0x06, 0xB8, 0xF1, 0x4C, 0x95, 0x3E, 0xD0};

TEST(WipeObserver, RecordsSecureBytesAndCleanseBeforeTheWipe) {
  test::WipeRecorder recorder;
  { Key16 key(std::span<const uint8_t, 16>(kSecret.data(), 16)); }
  EXPECT_TRUE(recorder.Wiped(kSecret));
  recorder.Clear();
  uint8_t area[20] = {};
  std::memcpy(area + 2, kSecret.data(), 16);
  Cleanse(area, sizeof area);
  EXPECT_TRUE(recorder.Wiped(kSecret));
  EXPECT_EQ(recorder.count(), 1u);
  for (uint8_t b : area) EXPECT_EQ(b, 0);
}

TEST(WipeObserver, RemovedWithTheRecorder) {
  { test::WipeRecorder recorder; }
  uint8_t area[16];
  std::memcpy(area, kSecret.data(), 16);
  Cleanse(area, sizeof area);  // no observer: nothing is called
  for (uint8_t b : area) EXPECT_EQ(b, 0);
  test::WipeRecorder recorder;
  EXPECT_FALSE(recorder.Wiped(kSecret));
}

// A function that leaves a copy of the secret in its frame, and one that
// wipes it.
[[gnu::noinline]] void LeaveOnStack(const Bytes& secret, bool wipe) {
  uint8_t copy[64];
  std::memset(copy, 0x33, sizeof copy);
  std::memcpy(copy + 24, secret.data(), secret.size());
  asm volatile("" : : "r"(copy) : "memory");
  if (wipe) Cleanse(copy, sizeof copy);
  asm volatile("" : : "r"(copy) : "memory");
}

TEST(DeadStack, FindsWhatACallLeftAndNotWhatItWiped) {
  if (!test::kDeadStackVisible) GTEST_SKIP() << "the dead stack is not visible in this build";
  test::ScrubDeadStack();
  LeaveOnStack(kSecret, false);
  const Bytes leaky = test::DeadStack();
  EXPECT_TRUE(test::Contains(leaky, kSecret));

  test::ScrubDeadStack();
  LeaveOnStack(kSecret, true);
  const Bytes clean = test::DeadStack();
  EXPECT_FALSE(test::Contains(clean, kSecret));
}

}  // namespace
}  // namespace decryptdll
