// inject: the key of a three-step load and its check values, against the
// ANSI X9.24-1 example and OpenSSL-computed check values.
#include <gtest/gtest.h>

#include <array>

#include "DecryptDLL.h"
#include "device/device_state.h"
#include "device/simulated_device.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll::test {
namespace {

const Bytes kBdk = FromHex("0123456789ABCDEFFEDCBA9876543210");
const Bytes kKsn = FromHex("FFFF9876543210E00000");
const Bytes kIpek = FromHex("6AC292FAA1315B4D858AB3A3D7D5933A");

class InjectTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModuleStateForTests(); }
  void TearDown() override { ResetModuleStateForTests(); }

  std::string KeyCheck() const { return CopyModuleState().key_check_value; }
  std::string KsnCheck() const { return CopyModuleState().ksn_check_value; }
};

TEST_F(InjectTest, DerivingModesGiveTheIpekAndItsCheckValues) {
  struct Case {
    const char* name;
    int32_t mode;
    int32_t is_single;
    const char* ksn;
  };
  const Case cases[] = {
      {"mode 0 double", 0, 0, "FFFF9876543210E00000"},
      {"mode 0 double, counter bits set", 0, 0, "FFFF9876543210FF1234"},
      {"mode 3 double", 3, 0, "FFFF9876543210E00001"},
      {"mode -1 double", -1, 0, "FFFF9876543210E00000"},
      {"mode 0 single", 0, 1, "FFFF9876543210E00000"},
      {"mode 3 single, counter bits set", 3, 5, "FFFF9876543210E7FFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes ksn = FromHex(c.ksn);
    std::array<uint8_t, 16> key_out{};
    std::array<uint8_t, 10> ksn_out{};
    key_out.fill(0xEE);
    ASSERT_EQ(inject(c.mode, c.is_single, 0xDEADBEEF, kBdk.data(), ksn.data(), key_out.data(),
                     ksn_out.data()),
              1);
    // The counter is cleared in place and handed back.
    EXPECT_EQ(Hex(ksn), Hex(kKsn));
    EXPECT_EQ(Hex(ksn_out.data(), 10), Hex(kKsn));
    EXPECT_EQ(KsnCheck(), Hex(reference::DesKcv(Bytes(kKsn.begin(), kKsn.begin() + 8))));
    if (c.is_single == 0) {
      EXPECT_EQ(Hex(key_out.data(), 16), Hex(kIpek));
      EXPECT_EQ(KeyCheck(), Hex(reference::TdesKcv(kIpek)));
    } else {
      const Bytes left(kIpek.begin(), kIpek.begin() + 8);
      EXPECT_EQ(Hex(key_out.data(), 16), Hex(left) + "0000000000000000");
      EXPECT_EQ(KeyCheck(), Hex(reference::DesKcv(left)));
    }
  }
}

TEST_F(InjectTest, GivenKeysAreCopiedAndChecked) {
  const Bytes key = RandomBytes(16);
  struct Case {
    const char* name;
    int32_t mode;
    int32_t is_single;
    std::size_t length;
  };
  const Case cases[] = {
      {"mode 1 double", 1, 0, 16},
      {"mode 1 single", 1, 1, 8},
      {"mode 2 double", 2, 0, 16},
      {"mode 2 ignores the single flag", 2, 1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier deriving call leaves a KSN check value that these keep.
    Bytes derive_ksn = kKsn;
    std::array<uint8_t, 16> scratch{};
    std::array<uint8_t, 10> scratch_ksn{};
    inject(0, 0, 0, kBdk.data(), derive_ksn.data(), scratch.data(), scratch_ksn.data());
    const std::string ksn_check = KsnCheck();

    Bytes ksn = FromHex("0102030405060708090A");
    std::array<uint8_t, 16> key_out{};
    key_out.fill(0xEE);
    std::array<uint8_t, 10> ksn_out{};
    ksn_out.fill(0x77);
    ASSERT_EQ(
        inject(c.mode, c.is_single, 0, key.data(), ksn.data(), key_out.data(), ksn_out.data()), 1);
    Bytes expected(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(c.length));
    const std::string check =
        c.length == 8 ? Hex(reference::DesKcv(expected)) : Hex(reference::TdesKcv(expected));
    expected.resize(16, 0);
    EXPECT_EQ(Hex(key_out.data(), 16), Hex(expected));
    EXPECT_EQ(KeyCheck(), check);
    EXPECT_EQ(KsnCheck(), ksn_check);
    EXPECT_EQ(Hex(ksn), "0102030405060708090A");
    EXPECT_EQ(Hex(ksn_out.data(), 10), std::string(20, '7'));
  }
}

TEST_F(InjectTest, RandomBdksMatchTheReferenceDerivation) {
  for (int i = 0; i < 8; ++i) {
    const Bytes bdk = RandomBytes(16);
    Bytes ksn = RandomBytes(10);
    Bytes cleared = ksn;
    cleared[7] &= 0xE0;
    cleared[8] = 0;
    cleared[9] = 0;
    std::array<uint8_t, 16> key_out{};
    std::array<uint8_t, 10> ksn_out{};
    ASSERT_EQ(inject(0, 0, 0, bdk.data(), ksn.data(), key_out.data(), ksn_out.data()), 1);
    const Bytes ipek = reference::Ipek(bdk, cleared);
    EXPECT_EQ(Hex(key_out.data(), 16), Hex(ipek));
    EXPECT_EQ(KeyCheck(), Hex(reference::TdesKcv(ipek)));
    EXPECT_EQ(KsnCheck(), Hex(reference::DesKcv(Bytes(cleared.begin(), cleared.begin() + 8))));
  }
}

}  // namespace
}  // namespace decryptdll::test
