#include "frame/module_state.h"

#include "frame/settings.h"

namespace decryptdll {
namespace {

// Replaces a secret text, wiping what it held first.
void ReplaceText(std::string& target, std::string_view text) {
  Cleanse(target.data(), target.size());
  target.assign(text);
}

uint8_t HexNibble(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return static_cast<uint8_t>(c - 'A' + 10);
}

// The build checks that the setting holds 32 hexadecimal digits.
void DecodeSetting(const char* text, SecureBytes<16>& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(HexNibble(text[2 * i]) << 4 | HexNibble(text[2 * i + 1]));
  }
}

ModuleState g_module;

}  // namespace

ModuleDefaults::ModuleDefaults()
    : ksn_text_(kDefaultKsnText),
      bdk_text_(DECRYPTDLL_SETTING_DEFAULT_BDK),
      key_type_text_(kKeyTypeText) {}

ModuleDefaults::~ModuleDefaults() { Cleanse(bdk_text_.data(), bdk_text_.size()); }

void ModuleDefaults::SetKsnText(std::string_view text) { ksn_text_.assign(text); }

void ModuleDefaults::SetBdkText(std::string_view text) { ReplaceText(bdk_text_, text); }

InjectionState::InjectionState() {
  cmd1_block[0] = 0x13;
  stop_block[0] = 0x55;
  for (std::size_t i = 1; i < 8; ++i) {
    cmd1_block[i] = 0xFF;
    stop_block[i] = 0xFF;
  }
}

ActivationState::ActivationState() { DecodeSetting(DECRYPTDLL_SETTING_ACTIVATION_BLOCK, block); }

ModuleState& Module() noexcept { return g_module; }

}  // namespace decryptdll
