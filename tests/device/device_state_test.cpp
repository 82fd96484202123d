// The state the device families keep between calls, as it is at load, and
// the reset seam that puts it back.
#include "device/device_state.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "DecryptDLL.h"
#include "device/simulated_device.h"
#include "frame/module_lock.h"
#include "frame/settings.h"
#include "support/test_util.h"

namespace decryptdll::test {
namespace {

class DeviceStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModuleStateForTests(); }
  void TearDown() override { ResetModuleStateForTests(); }
};

// Everything the module keeps, as it is at load.
void ExpectStateAtLoad(const ModuleStateCopy& s) {
  EXPECT_EQ(s.ksn_text, "6299490125000000");
  EXPECT_EQ(s.bdk_text, DECRYPTDLL_SETTING_DEFAULT_BDK);
  EXPECT_EQ(s.activation_block, Hex(FromHex(DECRYPTDLL_SETTING_ACTIVATION_BLOCK)));
  EXPECT_EQ(s.activation_ksn, std::string(20, '0'));
  EXPECT_EQ(s.cmd1_block, "13FFFFFFFFFFFFFF");
  EXPECT_EQ(s.stop_block, "55FFFFFFFFFFFFFF");
  EXPECT_EQ(s.ksn_check_value, "000000");
  EXPECT_EQ(s.key_check_value, "000000");
  EXPECT_EQ(s.working_bdk, std::string(32, '0'));
}

TEST_F(DeviceStateTest, StartsAsBuiltIn) { ExpectStateAtLoad(CopyModuleState()); }

TEST_F(DeviceStateTest, ResetUndoesEveryFamilysChanges) {
  // A load (texts, KSN check value, working BDK), inject (key check value),
  // a first step and a stop command (both blocks) and an activation request
  // (kept KSN and challenge) change every piece of the state.
  std::array<uint8_t, 15> status{};
  std::array<uint8_t, 35> ksn_packet{};
  std::array<uint8_t, 59> key_packet{};
  ASSERT_EQ(LoadDukptKey("FFFF9876543210E00001", "0123456789ABCDEFFEDCBA9876543210", status.data(),
                         ksn_packet.data(), key_packet.data()),
            1);
  const Bytes key = FromHex("0123456789ABCDEFFEDCBA9876543210");
  std::array<uint8_t, 16> key_out{};
  ASSERT_EQ(inject(2, 0, 0, key.data(), nullptr, key_out.data(), nullptr), 1);
  std::array<uint8_t, 16> packet{};
  int32_t length = 0;
  ASSERT_EQ(LoadDukptCMD1(key.data(), packet.data(), &length), 1);
  ASSERT_EQ(StopMastorKey(key.data(), packet.data(), &length), 1);
  Bytes request = FromHex("FFFF9876543210E00001");
  request.resize(26, 0x5A);
  ActAuth(request.data(), "0123456789ABCDEFFEDCBA9876543210", 1);

  const ModuleStateCopy changed = CopyModuleState();
  EXPECT_NE(changed.ksn_text, "6299490125000000");
  EXPECT_NE(changed.ksn_check_value, "000000");
  EXPECT_NE(changed.key_check_value, "000000");
  EXPECT_NE(changed.cmd1_block, "13FFFFFFFFFFFFFF");
  EXPECT_NE(changed.stop_block, "55FFFFFFFFFFFFFF");
  EXPECT_NE(changed.activation_ksn, std::string(20, '0'));
  EXPECT_NE(changed.working_bdk, std::string(32, '0'));

  ResetModuleStateForTests();
  ExpectStateAtLoad(CopyModuleState());
}

}  // namespace
}  // namespace decryptdll::test
