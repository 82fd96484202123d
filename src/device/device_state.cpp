#include "device/device_state.h"

#include "frame/hex_codec.h"
#include "frame/settings.h"

namespace decryptdll {
namespace {

// Replaces a secret text, wiping what it held first.
void ReplaceText(std::string& target, std::string_view text) {
  Cleanse(target.data(), target.size());
  target.assign(text);
}

}  // namespace

ModuleDefaults::ModuleDefaults()
    : ksn_text_(kDefaultKsnText), bdk_text_(DECRYPTDLL_SETTING_DEFAULT_BDK) {}

ModuleDefaults::~ModuleDefaults() { Cleanse(bdk_text_.data(), bdk_text_.size()); }

void ModuleDefaults::SetKsnText(std::string_view text) { ksn_text_.assign(text); }

void ModuleDefaults::SetBdkText(std::string_view text) { ReplaceText(bdk_text_, text); }

void ModuleDefaults::RestoreBdkText() noexcept {
  Cleanse(bdk_text_.data(), bdk_text_.size());
  try {
    // The text held at least the 32 digits of the setting: no allocation.
    bdk_text_.assign(DECRYPTDLL_SETTING_DEFAULT_BDK);
  } catch (...) {
    bdk_text_.clear();
  }
}

InjectionState::InjectionState() {
  cmd1_block[0] = 0x13;
  stop_block[0] = 0x55;
  for (std::size_t i = 1; i < 8; ++i) {
    cmd1_block[i] = 0xFF;
    stop_block[i] = 0xFF;
  }
}

ActivationState::ActivationState() {
  // The build checks that the setting holds 32 hexadecimal digits.
  LenientHexToBytes(DECRYPTDLL_SETTING_ACTIVATION_BLOCK, block.span());
}

namespace {

ModuleDefaults g_defaults;
InjectionState g_injection;
ActivationState g_activation;

void ResetDeviceState(const ModuleLock& /*lock*/) {
  g_defaults.SetKsnText(ModuleDefaults::kDefaultKsnText);
  g_defaults.RestoreBdkText();
  g_injection = InjectionState();
  g_activation = ActivationState();
}

const ModuleStateReset g_device_state_reset(ResetDeviceState);

}  // namespace

ModuleDefaults& Defaults(const ModuleLock& /*lock*/) noexcept { return g_defaults; }
InjectionState& Injection(const ModuleLock& /*lock*/) noexcept { return g_injection; }
ActivationState& Activation(const ModuleLock& /*lock*/) noexcept { return g_activation; }

}  // namespace decryptdll
