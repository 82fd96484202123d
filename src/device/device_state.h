// What the key-injection and activation families keep from one call to the
// next, from load to unload. Every accessor takes the module lock's holder
// (frame/module_lock.h), so only code that holds the lock reaches the state;
// what a call needs only while it runs lives on its own stack and is wiped
// when it returns. ResetModuleStateForTests puts all of it back to its value
// at load.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/module_lock.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

// The module's KSN and BDK texts: LoadDukptKey sets both, LoadMasterKeyVask
// and ActAuth the BDK text; the loads and ActAuth read them back in the same
// call. The KSN text keeps the last load's. The BDK text is a secret that no
// later call reads: a call holds the caller's text only while it runs
// (CallBdkText), then the built-in text is back and the caller's is wiped.
class ModuleDefaults {
 public:
  ModuleDefaults();
  ~ModuleDefaults();
  ModuleDefaults(const ModuleDefaults&) = delete;
  ModuleDefaults& operator=(const ModuleDefaults&) = delete;

  static constexpr std::string_view kDefaultKsnText = "6299490125000000";

  const std::string& KsnText() const noexcept { return ksn_text_; }
  const std::string& BdkText() const noexcept { return bdk_text_; }

  void SetKsnText(std::string_view text);
  void SetBdkText(std::string_view text);
  // RestoreBdkText wipes the BDK text and puts the built-in one back.
  void RestoreBdkText() noexcept;

 private:
  std::string ksn_text_;
  std::string bdk_text_;
};

// The key-injection state a later call reads: the check values that inject
// and the initial-key load record and the third steps compare, and the two
// command blocks that each first step or stop command encrypts in place
// (so that each call continues the previous one's chain).
struct InjectionState {
  InjectionState();

  SecureBytes<3> ksn_check_value;
  SecureBytes<3> key_check_value;
  SecureBytes<8> cmd1_block;  // 13 FF FF FF FF FF FF FF at load
  SecureBytes<8> stop_block;  // 55 FF FF FF FF FF FF FF at load
};

// The activation request ActAuth keeps for ActRply and DEACTRPLY: the
// device's KSN and its decrypted challenge (the built-in challenge block at
// load).
struct ActivationState {
  ActivationState();

  SecureBytes<10> ksn;
  SecureBytes<16> block;
};

// The one instance of each, constructed at load, reached with the module
// lock held.
ModuleDefaults& Defaults(const ModuleLock& lock) noexcept;
InjectionState& Injection(const ModuleLock& lock) noexcept;
ActivationState& Activation(const ModuleLock& lock) noexcept;

// CallBdkText makes |text| the module's BDK text for its lifetime, the rest
// of one call under |lock|, and restores the built-in text when it ends.
class [[nodiscard]] CallBdkText {
 public:
  CallBdkText(const ModuleLock& lock, std::string_view text) : defaults_(Defaults(lock)) {
    defaults_.SetBdkText(text);
  }
  ~CallBdkText() { defaults_.RestoreBdkText(); }
  CallBdkText(const CallBdkText&) = delete;
  CallBdkText& operator=(const CallBdkText&) = delete;

 private:
  ModuleDefaults& defaults_;
};

}  // namespace decryptdll
