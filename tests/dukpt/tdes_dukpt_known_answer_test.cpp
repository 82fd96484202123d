// Triple-DES DUKPT against the ANSI X9.24-1:2009 A.4 worked example.
#include <gtest/gtest.h>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_originator.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
namespace ref = test::reference;

TEST(TdesDukptKnownAnswer, Ipek) {
  for (const auto& vector : test::LoadTestVectors("dukpt/x9_24_1_ipek.txt")) {
    SCOPED_TRACE(vector.Where());
    const Bytes bdk = vector.Bytes("Bdk");
    const Bytes ksn = vector.Bytes("Ksn");
    const Bytes ipek = vector.Bytes("Ipek");
    Bytes out(16, 0xAA);
    DeriveIpek(ksn.data(), bdk.data(), out.data());
    EXPECT_EQ(Hex(ipek), Hex(out));

    // Key type 2 writes only the left half.
    Bytes single(16, 0xAA);
    DeriveIpekLeftHalf(ksn.data(), bdk.data(), single.data());
    EXPECT_EQ(Hex(ipek.data(), 8), Hex(single.data(), 8));
    EXPECT_EQ(Bytes(8, 0xAA), Bytes(single.begin() + 8, single.end()));
  }
}

TEST(TdesDukptKnownAnswer, IpekKeyTypeForm) {
  const Bytes bdk = test::FromHex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes ksn = test::FromHex("FFFF9876543210E00000");
  // Key type 3 is DeriveIpek, key type 2 DeriveIpekLeftHalf.
  Bytes ipek(16, 0x5A);
  DeriveIpek(ksn.data(), bdk.data(), ipek.data());
  Bytes out(16, 0x5A);
  ASSERT_TRUE(DeriveIpek(ksn.data(), bdk.data(), out.data(), 3));
  EXPECT_EQ(Hex(ipek), Hex(out));
  Bytes half(16, 0x5A);
  ASSERT_TRUE(DeriveIpek(ksn.data(), bdk.data(), half.data(), 2));
  EXPECT_EQ(Hex(ipek.data(), 8) + "5A5A5A5A5A5A5A5A", Hex(half));
  for (int key_type : {-1, 0, 1, 4, 16}) {
    Bytes out(16, 0x5A);
    EXPECT_FALSE(DeriveIpek(ksn.data(), bdk.data(), out.data(), key_type)) << key_type;
    EXPECT_EQ(Bytes(16, 0x5A), out) << key_type;
  }
}

TEST(TdesDukptKnownAnswer, WorkingKeysAndVariants) {
  for (const auto& vector : test::LoadTestVectors("dukpt/x9_24_1_keys.txt")) {
    SCOPED_TRACE(vector.Where());
    const Bytes bdk = vector.Bytes("Bdk");
    const Bytes ksn = vector.Bytes("Ksn");
    const auto variant = static_cast<uint8_t>(vector.Int("Variant"));
    Bytes key(16, 0);
    Bytes ksn_out(10, 0);
    ASSERT_TRUE(DeriveDukptKey(bdk.data(), ksn.data(), variant, key.data(), ksn_out.data()));
    EXPECT_EQ(vector.Get("Key"), Hex(key));
    EXPECT_EQ(Hex(ksn), Hex(ksn_out));
    if (variant == kDukptData) {
      Bytes forward(16, 0);
      ASSERT_TRUE(ForwardRunDataKey(bdk.data(), ksn.data(), forward.data()));
      EXPECT_EQ(vector.Get("Key"), Hex(forward));
    }
  }
}

TEST(TdesDukptKnownAnswer, PinBlocksUnderPinKeys) {
  const Bytes bdk = test::FromHex("0123456789ABCDEFFEDCBA9876543210");
  for (const auto& vector : test::LoadTestVectors("dukpt/x9_24_1_pin_blocks.txt")) {
    SCOPED_TRACE(vector.Where());
    const Bytes ksn = vector.Bytes("Ksn");
    Bytes pin_key(16, 0);
    ASSERT_TRUE(DeriveDukptKey(bdk.data(), ksn.data(), kDukptPin, pin_key.data(), nullptr));
    EXPECT_EQ(vector.Get("Encrypted"), Hex(ref::TdesEcb(pin_key, vector.Bytes("PinBlock"))));
  }
}

// The device's own view: the first data keys of a loaded originator are
// those of the worked example, with the KSN it reports.
TEST(TdesDukptKnownAnswer, OriginatorProducesExampleDataKeys) {
  const Bytes bdk = test::FromHex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes initial_ksn = test::FromHex("FFFF9876543210E00000");
  Bytes ipek(16);
  DeriveIpek(initial_ksn.data(), bdk.data(), ipek.data());
  DukptOriginator originator;
  EXPECT_EQ(DukptOriginator::kDone, originator.LoadInitialKey(ipek.data(), initial_ksn.data()));
  EXPECT_EQ(1u, originator.counter());

  const char* expected_ksn[] = {"FFFF9876543210E00001", "FFFF9876543210E00002"};
  const char* expected_key[] = {"448D3F076D8304036A55A3D7E0055A78",
                                "F1BE73B36135C5C26CF937D50ABBE5AF"};
  for (int i = 0; i < 2; ++i) {
    Bytes ksn(10), key(16);
    ASSERT_EQ(DukptOriginator::kDone, originator.NextDataKey(ksn.data(), key.data()));
    EXPECT_EQ(expected_ksn[i], Hex(ksn));
    EXPECT_EQ(expected_key[i], Hex(key));
  }
}

}  // namespace
}  // namespace decryptdll
