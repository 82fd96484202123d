// ForwardRunDataKey against the literal forward run: one originator driven
// by NextDataKey from counter 1 to the end of the counter range.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_originator.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;

// How many counters 1..0x1FFFFF have at most ten one-bits: the binomial sum
// C(21,1) + ... + C(21,10).
uint32_t CountersWithAtMostTenBits() {
  uint64_t total = 0;
  uint64_t binomial = 1;  // C(21, 0)
  for (uint64_t k = 1; k <= 10; ++k) {
    binomial = binomial * (21 - k + 1) / k;
    total += binomial;
  }
  return static_cast<uint32_t>(total);
}

TEST(ForwardRunDataKey, EqualsTheLiteralForwardRunToTheEnd) {
  const Bytes bdk = test::FromHex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes initial_ksn = test::FromHex("FFFF9876543210E00000");

  // Targets include counters the run skips (more than ten one-bits).
  std::vector<uint32_t> targets = {
      1,       2,       3,        0x3FF,    0x400,    0x7FE,    0x7FF,    0x800,    0xFFF,   0x1000,
      0xFFC00, 0xFFFFF, 0x100000, 0x155555, 0x1FF7FF, 0x1FF800, 0x1FF801, 0x1FFFFE, 0x1FFFFF};
  for (const Bytes& r : {test::RandomBytes(3), test::RandomBytes(3), test::RandomBytes(3)}) {
    targets.push_back(((r[0] << 16) | (r[1] << 8) | r[2]) & 0x1FFFFF);
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  if (targets.front() == 0) targets.erase(targets.begin());

  Bytes ipek(16);
  DeriveIpek(initial_ksn.data(), bdk.data(), ipek.data());
  DukptOriginator originator;
  ASSERT_EQ(DukptOriginator::kDone, originator.LoadInitialKey(ipek.data(), initial_ksn.data()));

  std::map<uint32_t, Bytes> run_keys;  // target -> key the run ends on
  std::size_t next_target = 0;
  uint32_t requests = 0;
  uint32_t previous = 0;
  Bytes ksn(10), key(16);
  while (originator.counter() <= 0x1FFFFF) {
    ASSERT_EQ(DukptOriginator::kDone, originator.NextDataKey(ksn.data(), key.data()));
    const uint32_t visited = KsnCounter(ksn.data());
    ASSERT_GT(visited, previous);
    ASSERT_LE(CountOneBits(visited), 10) << std::hex << visited;
    previous = visited;
    ++requests;
    // Spot-check the direct derivation along the way.
    if (requests % 4093 == 0) {
      Bytes direct(16);
      ASSERT_TRUE(ForwardRunDataKey(bdk.data(), ksn.data(), direct.data()));
      ASSERT_EQ(Hex(key), Hex(direct)) << std::hex << visited;
    }
    while (next_target < targets.size() && targets[next_target] < originator.counter()) {
      run_keys[targets[next_target++]] = key;
    }
  }
  // Every counter with at most ten one-bits was visited, and only those.
  EXPECT_EQ(CountersWithAtMostTenBits(), requests);
  EXPECT_EQ(0x1FF800u, previous);
  EXPECT_EQ(DukptOriginator::kExhausted, originator.NextDataKey(ksn.data(), key.data()));
  ASSERT_EQ(targets.size(), run_keys.size());

  for (uint32_t target : targets) {
    SCOPED_TRACE(testing::Message() << "counter " << std::hex << target);
    Bytes target_ksn = initial_ksn;
    WriteCounter(target_ksn.data(), target);
    Bytes direct(16, 0);
    ASSERT_TRUE(ForwardRunDataKey(bdk.data(), target_ksn.data(), direct.data()));
    EXPECT_EQ(Hex(run_keys[target]), Hex(direct));
    // Where the counter itself is visited the run ends on its own key.
    if (CountOneBits(target) <= 10) {
      Bytes derived(16);
      ASSERT_TRUE(
          DeriveDukptKey(bdk.data(), target_ksn.data(), kDukptData, derived.data(), nullptr));
      EXPECT_EQ(Hex(derived), Hex(direct));
    }
  }
}

TEST(ForwardRunDataKey, SkippedCounterGivesTheLastVisitedKey) {
  const Bytes bdk = test::RandomBytes(16);
  Bytes ksn = test::RandomBytes(10);
  struct Case {
    uint32_t counter;
    uint32_t last_visited;
  };
  const Case cases[] = {{0x7FF, 0x7FE}, {0xFFF, 0xFFC}, {0x1FFFFF, 0x1FF800}, {0x1FFC03, 0x1FF800}};
  for (const Case& c : cases) {
    WriteCounter(ksn.data(), c.counter);
    Bytes skipped(16);
    ASSERT_TRUE(ForwardRunDataKey(bdk.data(), ksn.data(), skipped.data()));
    WriteCounter(ksn.data(), c.last_visited);
    Bytes visited(16);
    ASSERT_TRUE(DeriveDukptKey(bdk.data(), ksn.data(), kDukptData, visited.data(), nullptr));
    EXPECT_EQ(Hex(visited), Hex(skipped)) << std::hex << c.counter;
  }
}

}  // namespace
}  // namespace decryptdll
