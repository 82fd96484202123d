// KSN checks and advance (dukpt_request.h) for both DUKPT kinds: a table of
// KSNs at the edges of each counter rule, the initial key ID kept through
// the advance, and the advance against a plain scan of the counters with
// the count of counters left.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_request.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;

// Binomial coefficient C(n, k), exact for n <= 32.
uint64_t Choose(int n, int k) {
  uint64_t result = 1;
  for (int i = 1; i <= k; ++i) result = result * static_cast<uint64_t>(n - k + i) / i;
  return result;
}

// The counters with 1 to |max_ones| one-bits among |width| bits.
uint64_t UsableCounters(int width, int max_ones) {
  uint64_t total = 0;
  for (int k = 1; k <= max_ones; ++k) total += Choose(width, k);
  return total;
}

// The Triple-DES counters above |counter| with at most ten one-bits, by a
// scan of the whole 21-bit range.
uint64_t TdesLeftAfter(uint32_t counter) {
  uint64_t left = 0;
  for (uint32_t c = counter + 1; c < 0x200000; ++c) left += std::popcount(c) <= 10 ? 1 : 0;
  return left;
}

const uint64_t kTdesAll = UsableCounters(21, 10);
const uint64_t kAesAll = UsableCounters(32, 16);

// |ksn| with its counter replaced: the 21 counter bits of a 10-byte KSN, the
// last four bytes of a 12-byte one.
Bytes WithCounter(Bytes ksn, uint64_t counter) {
  if (ksn.size() == 10) {
    WriteCounter(ksn.data(), static_cast<uint32_t>(counter));
  } else {
    for (int i = 0; i < 4; ++i) ksn[11 - i] = static_cast<uint8_t>(counter >> (8 * i));
  }
  return ksn;
}

uint64_t CounterOf(const Bytes& ksn) {
  return ksn.size() == 10 ? KsnCounter(ksn.data()) : AesKsnCounter(ksn.data());
}

// The initial key ID of a KSN: all but the counter bits.
Bytes IdOf(const Bytes& ksn) { return WithCounter(ksn, 0); }

struct KsnCase {
  const char* name;
  const char* ksn;
  DukptStatus check;
  const char* next;  // empty when no counter is left
  uint64_t remaining;
};

void PrintTo(const KsnCase& c, std::ostream* os) { *os << c.ksn; }

class DukptKsn : public testing::TestWithParam<KsnCase> {};

TEST_P(DukptKsn, CheckNextAndRemaining) {
  const KsnCase& c = GetParam();
  const Bytes ksn = FromHex(c.ksn);
  EXPECT_EQ(CheckDukptKsn(ksn), c.check);

  Bytes next(ksn.size(), 0xEE);
  const DukptStatus advanced = NextDukptKsn(ksn, next);
  if (std::string(c.next).empty()) {
    EXPECT_EQ(advanced, DukptStatus::kKsnNotUsable);
    EXPECT_EQ(Hex(Bytes(ksn.size(), 0xEE)), Hex(next));  // nothing written
  } else {
    ASSERT_EQ(advanced, DukptStatus::kOk);
    EXPECT_EQ(std::string(c.next), Hex(next));
    EXPECT_EQ(CheckDukptKsn(next), DukptStatus::kOk);
    // In place gives the same.
    Bytes in_place = ksn;
    ASSERT_EQ(NextDukptKsn(in_place, in_place), DukptStatus::kOk);
    EXPECT_EQ(Hex(next), Hex(in_place));
    // The counter advanced to is the first of those left.
    uint64_t after_next = 0;
    ASSERT_EQ(RemainingDukptCounters(next, after_next), DukptStatus::kOk);
    EXPECT_EQ(after_next + 1, c.remaining);
  }
  uint64_t remaining = 0;
  ASSERT_EQ(RemainingDukptCounters(ksn, remaining), DukptStatus::kOk);
  EXPECT_EQ(remaining, c.remaining);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, DukptKsn,
    testing::Values(
        KsnCase{"TdesInitialKsn", "FFFF9876543210E00000", DukptStatus::kKsnNotUsable,
                "FFFF9876543210E00001", kTdesAll},
        KsnCase{"TdesFirstCounter", "FFFF9876543210E00001", DukptStatus::kOk,
                "FFFF9876543210E00002", kTdesAll - 1},
        KsnCase{"TdesTenOneBitsSkipsToTheCarry", "FFFF9876543210E003FF", DukptStatus::kOk,
                "FFFF9876543210E00400", TdesLeftAfter(0x3FF)},
        KsnCase{"TdesElevenOneBits", "FFFF9876543210E007FF", DukptStatus::kKsnNotUsable,
                "FFFF9876543210E00800", TdesLeftAfter(0x7FF)},
        KsnCase{"TdesIdBitsOfByte7Kept", "FFFF98765432105FF000", DukptStatus::kOk,
                "FFFF98765432105FF001", TdesLeftAfter(0x1FF000)},
        KsnCase{"TdesLastCounter", "FFFF9876543210FFF800", DukptStatus::kOk, "", 0},
        KsnCase{"AesCounterZero", "123456789012345600000000", DukptStatus::kKsnNotUsable,
                "123456789012345600000001", kAesAll},
        // Every counter up to FFFF has at most sixteen one-bits.
        KsnCase{"AesSixteenOneBits", "12345678901234560000FFFF", DukptStatus::kOk,
                "123456789012345600010000", kAesAll - 0xFFFF},
        // Up to 1FFFF all but 1FFFF itself.
        KsnCase{"AesSeventeenOneBits", "12345678901234560001FFFF", DukptStatus::kKsnNotUsable,
                "123456789012345600020000", kAesAll - (0x1FFFF - 1)},
        KsnCase{"AesNextToLast", "1234567890123456FFFE8000", DukptStatus::kOk,
                "1234567890123456FFFF0000", 1},
        KsnCase{"AesLastCounter", "1234567890123456FFFF0000", DukptStatus::kOk, "", 0},
        KsnCase{"AesAllOnes", "1234567890123456FFFFFFFF", DukptStatus::kKsnNotUsable, "", 0}),
    [](const testing::TestParamInfo<KsnCase>& info) { return std::string(info.param.name); });

// NextDukptKsn walked over every Triple-DES counter and over both ends of
// the AES range: each step the next value with few enough one-bits, the
// initial key ID kept, and the count left falling by one.
TEST(DukptKsnWalk, NextIsTheNextUsableCounterAndTheCountFalls) {
  const struct {
    const char* base;
    int max_ones;
    uint64_t from;
    uint64_t to;  // the walk stops at the last usable counter below this
  } walks[] = {
      {"FFFF9876543210A00000", 10, 0, uint64_t{1} << 21},
      {"123456789012345600000000", 16, 0, 5000},
      {"1234567890123456FFFE0000", 16, 0xFFFE0000u, uint64_t{1} << 32},
  };
  for (const auto& w : walks) {
    SCOPED_TRACE(w.base);
    Bytes ksn = WithCounter(FromHex(w.base), w.from);
    uint64_t remaining = 0;
    ASSERT_EQ(RemainingDukptCounters(ksn, remaining), DukptStatus::kOk);
    uint64_t counter = w.from;
    for (;;) {
      uint64_t expected = counter + 1;
      while (expected < w.to && std::popcount(expected) > w.max_ones) ++expected;
      if (expected >= w.to) break;
      Bytes next(ksn.size(), 0);
      ASSERT_EQ(NextDukptKsn(ksn, next), DukptStatus::kOk) << "after " << counter;
      ASSERT_EQ(CounterOf(next), expected) << "after " << counter;
      ASSERT_EQ(Hex(IdOf(ksn)), Hex(IdOf(next)));
      uint64_t left = 0;
      ASSERT_EQ(RemainingDukptCounters(next, left), DukptStatus::kOk);
      ASSERT_EQ(left + 1, remaining) << "at " << expected;
      remaining = left;
      ksn = next;
      counter = expected;
    }
    // At the end of a whole range nothing is left, nor any next KSN.
    if (w.to == uint64_t{1} << (ksn.size() == 10 ? 21 : 32)) {
      EXPECT_EQ(remaining, 0u);
      Bytes next(ksn.size(), 0);
      EXPECT_EQ(NextDukptKsn(ksn, next), DukptStatus::kKsnNotUsable);
    }
  }
}

// The initial key ID is kept through the advance of random KSNs.
TEST(DukptKsnWalk, InitialKeyIdKeptForRandomKsns) {
  for (int round = 0; round < 200; ++round) {
    for (std::size_t length : {std::size_t{10}, std::size_t{12}}) {
      const Bytes ksn = test::RandomBytes(length);
      Bytes next(length, 0);
      const DukptStatus status = NextDukptKsn(ksn, next);
      if (status == DukptStatus::kKsnNotUsable) continue;  // at the very end of the range
      ASSERT_EQ(status, DukptStatus::kOk);
      EXPECT_EQ(Hex(IdOf(ksn)), Hex(IdOf(next)));
      EXPECT_GT(CounterOf(next), CounterOf(ksn));
      EXPECT_EQ(CheckDukptKsn(next), DukptStatus::kOk);
    }
  }
}

TEST(DukptKsnWalk, OtherLengthsRefused) {
  for (std::size_t length : {0, 8, 9, 11, 13, 16}) {
    const Bytes ksn(length, 0x01);
    EXPECT_EQ(CheckDukptKsn(ksn), DukptStatus::kBadLength) << length;
    Bytes next(length, 0);
    EXPECT_EQ(NextDukptKsn(ksn, next), DukptStatus::kBadLength) << length;
    uint64_t remaining = 7;
    EXPECT_EQ(RemainingDukptCounters(ksn, remaining), DukptStatus::kBadLength) << length;
    EXPECT_EQ(remaining, 7u);
  }
  // An output of another length than the KSN.
  const Bytes ksn = FromHex("FFFF9876543210E00001");
  Bytes next(12, 0);
  EXPECT_EQ(NextDukptKsn(ksn, next), DukptStatus::kBadLength);
  EXPECT_EQ(Hex(Bytes(12, 0)), Hex(next));
}

}  // namespace
}  // namespace decryptdll
