// DeriveDukptKey: the direct host derivation it uses for every counter
// against the literal originator replay, up to ten one-bits and above.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_originator.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;

// The replay as the library has always run it: a fresh originator loaded
// with the IPEK, one KeyForCounter per prefix of the counter.
Bytes LiteralReplay(const Bytes& bdk, const Bytes& ksn, uint8_t variant, Bytes* ksn_out) {
  Bytes ipek(16);
  DeriveIpek(ksn.data(), bdk.data(), ipek.data());
  const uint32_t counter = KsnCounter(ksn.data());
  Bytes register_ksn = ksn;
  ClearCounter(register_ksn.data());
  DukptOriginator originator;
  originator.LoadInitialKey(ipek.data(), register_ksn.data());
  Bytes key(16);
  for (int i = 1; i <= CountOneBits(counter); ++i) {
    EXPECT_EQ(DukptOriginator::kDone,
              originator.KeyForCounter(CounterPrefix(counter, static_cast<uint8_t>(i)),
                                       register_ksn.data(), key.data(), variant));
  }
  *ksn_out = register_ksn;
  return key;
}

Bytes HostKey(const Bytes& bdk, const Bytes& ksn, uint32_t counter, uint8_t variant) {
  Bytes ipek(16);
  DeriveIpek(ksn.data(), bdk.data(), ipek.data());
  TdesCipher cipher;
  Bytes key(16);
  HostTransactionKey(ipek.data(), ksn.data(), counter, key.data());
  ApplyDukptVariant(cipher, variant, key.data());
  return key;
}

Bytes WithCounter(Bytes ksn, uint32_t counter) {
  WriteCounter(ksn.data(), counter);
  return ksn;
}

const uint32_t kAtMostTenBits[] = {
    0x000001, 0x000002, 0x000003, 0x000400, 0x0003FF, 0x0FF800, 0x1FF800,
    0x100000, 0x100001, 0x155400, 0x0AAA80, 0x1C0007, 0x000FFC,
};
const uint32_t kMoreThanTenBits[] = {0x0007FF, 0x000FFF, 0x1FFFFF, 0x1FFC03,
                                     0x155555, 0x0FFFFF, 0x1FF801};

struct KeyCase {
  const char* name;
  Bytes bdk;
  Bytes ksn;
};

std::vector<KeyCase> KeyCases() {
  return {
      {"example", test::FromHex("0123456789ABCDEFFEDCBA9876543210"),
       test::FromHex("FFFF9876543210E00000")},
      {"random", test::RandomBytes(16), test::RandomBytes(10)},
  };
}

TEST(DeriveDukptKey, DirectPathEqualsReplayUpToTenOneBits) {
  for (const KeyCase& key_case : KeyCases()) {
    for (uint32_t counter : kAtMostTenBits) {
      ASSERT_LE(CountOneBits(counter), 10);
      for (uint8_t variant :
           {uint8_t{kDukptData}, uint8_t{kDukptPin}, uint8_t{kDukptMac}, uint8_t{0xFF}}) {
        SCOPED_TRACE(testing::Message() << key_case.name << " counter " << std::hex << counter
                                        << " variant " << int{variant});
        const Bytes ksn = WithCounter(key_case.ksn, counter);
        Bytes replay_ksn;
        const Bytes replay = LiteralReplay(key_case.bdk, ksn, variant, &replay_ksn);
        Bytes key(16), ksn_out(10);
        ASSERT_TRUE(
            DeriveDukptKey(key_case.bdk.data(), ksn.data(), variant, key.data(), ksn_out.data()));
        EXPECT_EQ(Hex(replay), Hex(key));
        EXPECT_EQ(Hex(replay_ksn), Hex(ksn_out));
        EXPECT_EQ(Hex(ksn), Hex(ksn_out));
      }
    }
  }
}

// Counters of 11 to 21 one-bits drawn at random, besides the fixed table.
std::vector<uint32_t> RandomCountersAboveTenBits() {
  std::vector<uint32_t> counters;
  while (counters.size() < 24) {
    const Bytes random = test::RandomBytes(3);
    const uint32_t counter =
        ((uint32_t{random[0]} << 16) | (uint32_t{random[1]} << 8) | random[2]) & 0x1FFFFF;
    if (CountOneBits(counter) > 10) counters.push_back(counter);
  }
  return counters;
}

// Above ten one-bits the replay reads a register that the ninth prefix
// filled: the key is the host key of the ninth prefix plus the counter's
// lowest one-bit, not the host key of the counter. DeriveDukptKey computes
// that key directly; the literal replay is the oracle.
TEST(DeriveDukptKey, ReplayAboveTenOneBitsReadsTheNinthPrefixRegisters) {
  std::vector<uint32_t> counters(std::begin(kMoreThanTenBits), std::end(kMoreThanTenBits));
  for (const uint32_t counter : RandomCountersAboveTenBits()) counters.push_back(counter);
  for (const KeyCase& key_case : KeyCases()) {
    for (uint32_t counter : counters) {
      ASSERT_GT(CountOneBits(counter), 10);
      for (uint8_t variant :
           {uint8_t{kDukptData}, uint8_t{kDukptPin}, uint8_t{kDukptMac}, uint8_t{0xFF}}) {
        SCOPED_TRACE(testing::Message() << key_case.name << " counter " << std::hex << counter
                                        << " variant " << int{variant});
        const Bytes ksn = WithCounter(key_case.ksn, counter);
        Bytes key(16), ksn_out(10);
        ASSERT_TRUE(
            DeriveDukptKey(key_case.bdk.data(), ksn.data(), variant, key.data(), ksn_out.data()));
        Bytes replay_ksn;
        EXPECT_EQ(Hex(LiteralReplay(key_case.bdk, ksn, variant, &replay_ksn)), Hex(key));
        EXPECT_EQ(Hex(ksn), Hex(ksn_out));

        const uint32_t lowest_bit = counter & (~counter + 1);
        const uint32_t register_counter = CounterPrefix(counter, 9) | lowest_bit;
        EXPECT_EQ(Hex(HostKey(key_case.bdk, ksn, register_counter, variant)), Hex(key));
        EXPECT_NE(Hex(HostKey(key_case.bdk, ksn, counter, variant)), Hex(key));
      }
    }
  }
}

TEST(DeriveDukptKey, CounterZeroWritesNothing) {
  const Bytes bdk = test::FromHex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes ksn = test::FromHex("FFFF9876543210E00000");
  for (uint8_t variant : {kDukptData, kDukptPin, kDukptMac}) {
    Bytes key(16, 0xA5), ksn_out(10, 0x5A);
    EXPECT_FALSE(DeriveDukptKey(bdk.data(), ksn.data(), variant, key.data(), ksn_out.data()));
    EXPECT_EQ(Bytes(16, 0xA5), key);
    EXPECT_EQ(Bytes(10, 0x5A), ksn_out);
  }
  Bytes key(16, 0xA5);
  EXPECT_FALSE(ForwardRunDataKey(bdk.data(), ksn.data(), key.data()));
  EXPECT_EQ(Bytes(16, 0xA5), key);
}

TEST(DeriveDukptKey, KsnOutputMayBeNullOrTheInput) {
  const Bytes bdk = test::RandomBytes(16);
  const Bytes ksn = WithCounter(test::RandomBytes(10), 0x1FFFFF);
  Bytes expected(16), key(16);
  ASSERT_TRUE(DeriveDukptKey(bdk.data(), ksn.data(), kDukptPin, expected.data(), nullptr));
  Bytes in_place = ksn;
  ASSERT_TRUE(DeriveDukptKey(bdk.data(), in_place.data(), kDukptPin, key.data(), in_place.data()));
  EXPECT_EQ(Hex(expected), Hex(key));
  EXPECT_EQ(Hex(ksn), Hex(in_place));
}

// The initial key ID bits of byte 7 take part; the counter bits only through
// the counter.
TEST(DeriveDukptKey, InitialKeyIdBitsOfByte7Matter) {
  const Bytes bdk = test::FromHex("0123456789ABCDEFFEDCBA9876543210");
  Bytes a(16), b(16);
  const Bytes ksn_a = test::FromHex("FFFF9876543210E00001");
  const Bytes ksn_b = test::FromHex("FFFF9876543210C00001");
  ASSERT_TRUE(DeriveDukptKey(bdk.data(), ksn_a.data(), kDukptPin, a.data(), nullptr));
  ASSERT_TRUE(DeriveDukptKey(bdk.data(), ksn_b.data(), kDukptPin, b.data(), nullptr));
  EXPECT_NE(Hex(a), Hex(b));
}

}  // namespace
}  // namespace decryptdll
