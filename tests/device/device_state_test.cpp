// The state the device families keep between calls, as it is at load.
#include "device/device_state.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/settings.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

TEST(ModuleDefaults, HoldTheBuiltInTexts) {
  const ModuleDefaults& defaults = Defaults();
  EXPECT_EQ(defaults.KsnText(), "6299490125000000");
  EXPECT_EQ(ModuleDefaults::KeyTypeText(), "2");
  EXPECT_EQ(defaults.BdkText(), DECRYPTDLL_SETTING_DEFAULT_BDK);
}

TEST(DeviceState, TheChallengeBlockIsBuiltInAndTheKsnZero) {
  const ActivationState& activation = Activation();
  EXPECT_EQ(test::Hex(activation.block.data(), 16),
            test::Hex(test::FromHex(DECRYPTDLL_SETTING_ACTIVATION_BLOCK)));
  EXPECT_EQ(test::Hex(activation.ksn.data(), 10), std::string(20, '0'));
}

TEST(DeviceState, InjectionBlocksStartAsBuiltIn) {
  const InjectionState& injection = Injection();
  EXPECT_EQ(test::Hex(injection.cmd1_block.data(), 8), "13FFFFFFFFFFFFFF");
  EXPECT_EQ(test::Hex(injection.stop_block.data(), 8), "55FFFFFFFFFFFFFF");
  EXPECT_EQ(test::Hex(injection.ksn_check_value.data(), 3), "000000");
  EXPECT_EQ(test::Hex(injection.key_check_value.data(), 3), "000000");
}

}  // namespace
}  // namespace decryptdll
