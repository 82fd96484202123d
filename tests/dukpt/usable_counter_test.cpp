// The counters a device uses: the ANSI X9.24-1 ten-one-bit rule and the
// ANSI X9.24-3 sixteen-one-bit rule, checked against a plain scan, and the
// count of counters left.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "dukpt/dukpt.h"

namespace decryptdll {
namespace {

TEST(UsableCounter, TdesNextEqualsTheNextValueWithAtMostTenOneBits) {
  // Walk the whole 21-bit range both ways: the "New Key" step and a scan of
  // every value, counting down the counters left.
  uint64_t scanned = 0;
  uint64_t left = RemainingUsableCounters(kTdesCounterRule, 0);
  EXPECT_EQ(left, (uint64_t{1} << 20) - 1);  // sum of C(21, k), k = 1..10
  uint64_t counter = 0;
  while (counter < 0x200000) {
    uint64_t expected = counter + 1;
    while (expected < 0x200000 && std::popcount(expected) > 10) ++expected;
    const uint64_t next = NextUsableCounter(kTdesCounterRule, counter);
    ASSERT_EQ(next, expected) << "after " << counter;
    if (next >= 0x200000) break;
    ASSERT_TRUE(IsUsableCounter(kTdesCounterRule, next));
    ASSERT_EQ(RemainingUsableCounters(kTdesCounterRule, next), --left) << "at " << next;
    ++scanned;
    counter = next;
  }
  EXPECT_EQ(scanned, (uint64_t{1} << 20) - 1);
  EXPECT_EQ(left, 0u);
}

TEST(UsableCounter, TdesExamples) {
  struct Case {
    uint64_t counter, next;
    bool usable;
  };
  const Case cases[] = {
      {0x000000, 0x000001, false},                              // counter 0 is never used
      {0x000001, 0x000002, true},  {0x0003FF, 0x000400, true},  // ten one-bits: skip to the carry
      {0x1FF800, 0x200000, true},                               // the last usable counter
      {0x0007FF, 0x000800, false},                              // eleven one-bits, never produced
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextUsableCounter(kTdesCounterRule, c.counter), c.next) << c.counter;
    EXPECT_EQ(IsUsableCounter(kTdesCounterRule, c.counter), c.usable) << c.counter;
  }
  EXPECT_EQ(RemainingUsableCounters(kTdesCounterRule, 0x1FF800), 0u);
  EXPECT_FALSE(IsUsableCounter(kTdesCounterRule, 0x200000));
}

TEST(UsableCounter, AesRuleAllowsSixteenOneBits) {
  EXPECT_EQ(NextUsableCounter(kAesCounterRule, 0x0000FFFF), 0x00010000u);
  EXPECT_EQ(NextUsableCounter(kAesCounterRule, 0x0000FFFE), 0x0000FFFFu);
  EXPECT_EQ(NextUsableCounter(kAesCounterRule, 0xFFFF0000), 0x100000000u);  // used up
  EXPECT_TRUE(IsUsableCounter(kAesCounterRule, 0xFFFF0000));
  EXPECT_FALSE(IsUsableCounter(kAesCounterRule, 0xFFFF0001));
  // Counters with at most 16 of 32 bits set, zero excluded.
  uint64_t all = 0;
  uint64_t binomial = 1;  // C(32, k)
  for (int k = 1; k <= 16; ++k) {
    binomial = binomial * static_cast<uint64_t>(33 - k) / static_cast<uint64_t>(k);
    all += binomial;
  }
  EXPECT_EQ(RemainingUsableCounters(kAesCounterRule, 0), all);
  EXPECT_EQ(RemainingUsableCounters(kAesCounterRule, 1), all - 1);
  EXPECT_EQ(RemainingUsableCounters(kAesCounterRule, 0xFFFF0000), 0u);
  // Near the top a scan agrees with the count.
  uint64_t scan = 0;
  for (uint64_t v = 0xFFFE0000; v < 0x100000000; ++v) scan += std::popcount(v) <= 16 ? 1 : 0;
  EXPECT_EQ(RemainingUsableCounters(kAesCounterRule, 0xFFFDFFFF), scan);
}

}  // namespace
}  // namespace decryptdll
