// DukptOriginator and its counter helpers: the register life cycle, the
// ten-one-bit rule and the refusals.
#include <gtest/gtest.h>

#include <bit>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_originator.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;

const Bytes kBdk = test::FromHex("0123456789ABCDEFFEDCBA9876543210");
const Bytes kInitialKsn = test::FromHex("FFFF9876543210E00000");

TEST(KsnCounter, ReadsClearsAndWritesTheLow21Bits) {
  struct Case {
    const char* ksn;
    uint32_t counter;
    const char* cleared;
  };
  const Case cases[] = {
      {"FFFF9876543210E00000", 0, "FFFF9876543210E00000"},
      {"FFFF9876543210E00001", 1, "FFFF9876543210E00000"},
      {"FFFF9876543210EFF800", 0x0FF800, "FFFF9876543210E00000"},
      {"FFFF9876543210FFFFFF", 0x1FFFFF, "FFFF9876543210E00000"},
      {"00000000000000010203", 0x010203, "00000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ksn);
    Bytes ksn = test::FromHex(c.ksn);
    EXPECT_EQ(c.counter, KsnCounter(ksn.data()));
    ClearCounter(ksn.data());
    EXPECT_EQ(c.cleared, Hex(ksn));
    WriteCounter(ksn.data(), c.counter);
    EXPECT_EQ(c.ksn, Hex(ksn));
  }
  // Bits above the counter never reach the initial key ID.
  Bytes ksn = test::FromHex("FFFF9876543210E00000");
  WriteCounter(ksn.data(), 0x200001);
  EXPECT_EQ("FFFF9876543210E00001", Hex(ksn));
}

TEST(KsnCounter, AesCounterIsBigEndianBytes8To11) {
  const Bytes ksn = test::FromHex("1234567890123456 80FF0102");
  EXPECT_EQ(0x80FF0102u, AesKsnCounter(ksn.data()));
}

TEST(CounterBits, CountOneBitsAndCounterPrefix) {
  struct Case {
    uint32_t counter;
    uint8_t n;
    uint32_t prefix;
    int one_bits;
  };
  const Case cases[] = {
      {0x00000B, 2, 0x00000A, 3},   {0x00001F, 3, 0x00001C, 5},  {0x1FFFFF, 21, 0x1FFFFF, 21},
      {0x1FFFFF, 10, 0x1FF800, 21}, {0x1FFFFF, 1, 0x100000, 21}, {0x000001, 1, 0x000001, 1},
      {0x000001, 5, 0x000001, 1},   {0x0FF800, 0, 0x000000, 9},  {0x100001, 1, 0x100000, 2},
      {0x7FF, 10, 0x7FE, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    EXPECT_EQ(c.prefix, CounterPrefix(c.counter, c.n));
    EXPECT_EQ(c.one_bits, CountOneBits(c.counter));
  }
  // Only the 21 counter bits count.
  EXPECT_EQ(21, CountOneBits(0xFFFFFFFF));
}

TEST(CounterBits, RegisterIndexNamesTheLowestOneBit) {
  EXPECT_EQ(20, RegisterIndex(0x000001));
  EXPECT_EQ(0, RegisterIndex(0x100000));
  EXPECT_EQ(17, RegisterIndex(0x00FF08));
  EXPECT_EQ(-1, RegisterIndex(0));
  EXPECT_EQ(-1, RegisterIndex(0x200000));
}

class LoadedOriginator : public ::testing::Test {
 protected:
  void SetUp() override {
    DeriveIpek(kInitialKsn.data(), kBdk.data(), ipek_.data());
    ASSERT_EQ(DukptOriginator::kDone, originator_.LoadInitialKey(ipek_.data(), kInitialKsn.data()));
  }

  Bytes ipek_ = Bytes(16);
  DukptOriginator originator_;
};

TEST(DukptOriginatorState, NewOriginatorHasErasedRegisters) {
  DukptOriginator originator;
  for (int r = 0; r < DukptOriginator::kRegisterCount; ++r)
    EXPECT_FALSE(originator.RegisterValid(r));
  Bytes ksn(10, 0x11), key(16, 0x22);
  EXPECT_NE(DukptOriginator::kDone, originator.NextDataKey(ksn.data(), key.data()));
  EXPECT_NE(DukptOriginator::kDone, originator.KeyForCounter(1, ksn.data(), key.data(), 1));
  EXPECT_EQ(Bytes(10, 0x11), ksn);
  EXPECT_EQ(Bytes(16, 0x22), key);
}

TEST_F(LoadedOriginator, LoadFillsEveryRegister) {
  EXPECT_EQ(1u, originator_.counter());
  for (int r = 0; r < DukptOriginator::kRegisterCount; ++r)
    EXPECT_TRUE(originator_.RegisterValid(r));
}

TEST_F(LoadedOriginator, KeyRequestConsumesItsRegisterAndRefillsThoseBelow) {
  Bytes ksn(10), key(16);
  // Counter 1 uses register 20 and has nothing below it to refill.
  ASSERT_EQ(DukptOriginator::kDone, originator_.NextDataKey(ksn.data(), key.data()));
  EXPECT_FALSE(originator_.RegisterValid(20));
  EXPECT_EQ(2u, originator_.counter());
  // Counter 2 uses register 19 and refills register 20 from its key.
  ASSERT_EQ(DukptOriginator::kDone, originator_.NextDataKey(ksn.data(), key.data()));
  EXPECT_FALSE(originator_.RegisterValid(19));
  EXPECT_TRUE(originator_.RegisterValid(20));
  EXPECT_EQ(3u, originator_.counter());
}

TEST_F(LoadedOriginator, KeyForCounterRefusesAConsumedRegister) {
  Bytes ksn(10), key(16);
  ASSERT_EQ(DukptOriginator::kDone, originator_.KeyForCounter(1, ksn.data(), key.data(), 1));
  Bytes ksn_again(10, 0x33), key_again(16, 0x44);
  EXPECT_EQ(DukptOriginator::kRefused,
            originator_.KeyForCounter(1, ksn_again.data(), key_again.data(), 1));
  EXPECT_EQ(Bytes(10, 0x33), ksn_again);
  EXPECT_EQ(Bytes(16, 0x44), key_again);
  // Counters without a one-bit in range have no register.
  for (uint32_t counter : {0u, 0x200000u, 0x400000u}) {
    EXPECT_EQ(DukptOriginator::kRefused,
              originator_.KeyForCounter(counter, ksn_again.data(), key_again.data(), 1));
  }
}

// A device whose register for the current counter has been consumed moves
// on to the next counter whose register is valid.
TEST_F(LoadedOriginator, NextDataKeySkipsAnErasedRegister) {
  Bytes ksn(10), key(16);
  // Counter 2 consumes register 19; counter 1 then consumes register 20 and
  // leaves the engine at counter 2 with register 19 erased.
  ASSERT_EQ(DukptOriginator::kDone, originator_.KeyForCounter(2, ksn.data(), key.data(), 0xFF));
  ASSERT_EQ(DukptOriginator::kDone, originator_.KeyForCounter(1, ksn.data(), key.data(), 0xFF));
  ASSERT_EQ(2u, originator_.counter());
  ASSERT_FALSE(originator_.RegisterValid(19));

  ASSERT_EQ(DukptOriginator::kDone, originator_.NextDataKey(ksn.data(), key.data()));
  EXPECT_EQ(4u, KsnCounter(ksn.data()));
  TdesCipher cipher;
  Bytes expected(16);
  HostTransactionKey(ipek_.data(), kInitialKsn.data(), 4, expected.data());
  ApplyDukptVariant(cipher, kDukptData, expected.data());
  EXPECT_EQ(Hex(expected), Hex(key));
  EXPECT_EQ(5u, originator_.counter());
}

TEST_F(LoadedOriginator, CounterWithTenOneBitsIsFollowedBySkip) {
  Bytes ksn(10), key(16);
  uint32_t previous = 0;
  uint32_t requests = 0;
  while (originator_.counter() <= 0x3FF) {
    ASSERT_EQ(DukptOriginator::kDone, originator_.NextDataKey(ksn.data(), key.data()));
    const uint32_t visited = KsnCounter(ksn.data());
    EXPECT_EQ(previous + 1, visited);  // no skip below 0x3FF
    previous = visited;
    ++requests;
  }
  EXPECT_EQ(0x3FFu, requests);
  EXPECT_EQ(0x400u, originator_.counter());

  // The key of 0x3FF is the standard one: the host derivation.
  TdesCipher cipher;
  Bytes expected(16);
  HostTransactionKey(ipek_.data(), kInitialKsn.data(), 0x3FF, expected.data());
  ApplyDukptVariant(cipher, kDukptData, expected.data());
  EXPECT_EQ(Hex(expected), Hex(key));

  // 0x7FE has ten one-bits: the next counter is 0x800, 0x7FF is skipped.
  while (originator_.counter() <= 0x7FE) {
    ASSERT_EQ(DukptOriginator::kDone, originator_.NextDataKey(ksn.data(), key.data()));
  }
  EXPECT_EQ(0x7FEu, KsnCounter(ksn.data()));
  EXPECT_EQ(0x800u, originator_.counter());
}

TEST(DukptVariants, MasksAndOneWayStep) {
  const Bytes key = test::FromHex("042666B49184CFA368DE9628D0397BC9");
  TdesCipher cipher;
  struct Case {
    uint8_t variant;
    const char* expected;
  };
  const Case cases[] = {
      {kDukptPin, "042666B49184CF5C68DE9628D0397B36"},
      {kDukptMac, "042666B4918430A368DE9628D03984C9"},
      {kDukptData, "448D3F076D8304036A55A3D7E0055A78"},
      {3, "042666B49184CFA368DE9628D0397BC9"},
      {0xFF, "042666B49184CFA368DE9628D0397BC9"},
  };
  for (const Case& c : cases) {
    Bytes out = key;
    ApplyDukptVariant(cipher, c.variant, out.data());
    EXPECT_EQ(c.expected, Hex(out)) << int{c.variant};
  }
}

TEST(NonReversibleKeyGen, GivesTheExampleCounterOneKey) {
  // Counter 1 of the example: one step from the IPEK with CR1 the rightmost
  // 8 bytes of the KSN with counter 1.
  const Bytes ipek = test::FromHex("6AC292FAA1315B4D858AB3A3D7D5933A");
  const Bytes cr1 = test::FromHex("9876543210E00001");
  Bytes out(16);
  NonReversibleKeyGen(ipek.data(), cr1.data(), out.data());
  EXPECT_EQ("042666B49184CFA368DE9628D0397BC9", Hex(out));
  // In place.
  Bytes in_place = ipek;
  NonReversibleKeyGen(in_place.data(), cr1.data(), in_place.data());
  EXPECT_EQ(Hex(out), Hex(in_place));
}

TEST(DukptOriginatorLrc, IsTheXorOfTheKeyBytes) {
  const Bytes key = test::FromHex("0102040810204080FF00000000000001");
  EXPECT_EQ(0x01, DukptOriginator::Lrc(key.data()));  // 01^02^...^80 = FF, ^FF ^01
}

}  // namespace
}  // namespace decryptdll
