// The tests' reference cryptography reproduces the published DUKPT examples
// (ANSI X9.24-1 and X9.24-3), so that the cross-checks built on it rest on
// known answers.
#include <gtest/gtest.h>

#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
namespace ref = test::reference;

const Bytes kBdk = FromHex("0123456789ABCDEFFEDCBA9876543210");

TEST(ReferenceKeys, ReproduceAnsiX9241Examples) {
  struct Case {
    const char* ksn;
    const char* transaction_key;
  };
  const Case cases[] = {
      {"FFFF9876543210E00001", "042666B49184CFA368DE9628D0397BC9"},
      {"FFFF9876543210E00002", "C46551CEF9FD24B0AA9AD834130D3BC7"},
      {"FFFF9876543210EFF800", "F9CDFEBF4F5B1D9EB3EC12454527E176"},
  };
  const Bytes first = FromHex(cases[0].ksn);
  EXPECT_EQ(Hex(ref::Ipek(kBdk, first)), "6AC292FAA1315B4D858AB3A3D7D5933A");
  for (const Case& c : cases) {
    const Bytes ksn = FromHex(c.ksn);
    EXPECT_EQ(Hex(ref::TransactionKey(kBdk, ksn)), c.transaction_key) << c.ksn;
  }
  EXPECT_EQ(Hex(ref::PinKey(kBdk, first)), "042666B49184CF5C68DE9628D0397B36");
  EXPECT_EQ(Hex(ref::DataKey(kBdk, first)), "448D3F076D8304036A55A3D7E0055A78");
  const Bytes second = FromHex(cases[1].ksn);
  EXPECT_EQ(Hex(ref::DataKey(kBdk, second)), "F1BE73B36135C5C26CF937D50ABBE5AF");
}

TEST(ReferenceKeys, ReproduceAnsiX9243Aes128Example) {
  const Bytes bdk = FromHex("FEDCBA9876543210F1F1F1F1F1F1F1F1");
  const Bytes ksn = FromHex("123456789012345600000001");
  const Bytes initial = ref::AesInitialKey(bdk, ksn, 0x0080);
  EXPECT_EQ(Hex(initial), "1273671EA26AC29AFA4D1084127652A1");
  EXPECT_EQ(Hex(ref::AesWorkingKeyFrom(initial, ksn, ref::kAesPinUsage)),
            "AF8CB133A78F8DC2D1359F18527593FB");
  EXPECT_EQ(Hex(ref::AesWorkingKeyAt(initial, ksn, 1, ref::kAesPinUsage)),
            "AF8CB133A78F8DC2D1359F18527593FB");
  // The library's length field 0x0000 gives another initial key.
  EXPECT_NE(Hex(ref::AesInitialKey(bdk, ksn, 0x0000)), Hex(initial));
}

TEST(ReferenceKeys, LastForwardCounterSkipsCountersWithMoreThanTenOneBits) {
  EXPECT_EQ(ref::LastForwardCounter(1), 1u);
  EXPECT_EQ(ref::LastForwardCounter(0x3FF), 0x3FFu);
  EXPECT_EQ(ref::LastForwardCounter(0x7FF), 0x7FEu);
  EXPECT_EQ(ref::LastForwardCounter(0xFFF), 0xFFCu);
  EXPECT_EQ(ref::LastForwardCounter(0x1FFFFF), 0x1FF800u);
}

}  // namespace
}  // namespace decryptdll
