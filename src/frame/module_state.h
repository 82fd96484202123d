// Module-wide state: lives from load to unload and is the only thing that
// connects two export calls. The library is entered by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/secure_bytes.h"

namespace decryptdll {

// The built-in texts of the module. The BDK text is a secret: it is wiped
// whenever it is replaced and at unload.
class ModuleDefaults {
 public:
  ModuleDefaults();
  ~ModuleDefaults();
  ModuleDefaults(const ModuleDefaults&) = delete;
  ModuleDefaults& operator=(const ModuleDefaults&) = delete;

  static constexpr std::string_view kDefaultKsnText = "6299490125000000";
  static constexpr std::string_view kKeyTypeText = "2";

  const std::string& KsnText() const noexcept { return ksn_text_; }
  const std::string& BdkText() const noexcept { return bdk_text_; }
  const std::string& KeyTypeText() const noexcept { return key_type_text_; }

  void SetKsnText(std::string_view text);
  void SetBdkText(std::string_view text);

 private:
  std::string ksn_text_;
  std::string bdk_text_;
  std::string key_type_text_;
};

// State of the key-injection families and the activation handshake. Keys,
// command keys and decrypted replies are SecureBytes, wiped at unload; code
// that replaces them overwrites them in place.
struct InjectionState {
  InjectionState();

  int32_t injection_mode = 0;          // 3 DUKPT initial-key load, 1 master-key load
  SecureBytes<10> injection_ksn;       // counter cleared
  SecureBytes<16> injection_bdk;
  SecureBytes<18> master_key_bytes;    // key in bytes 0-15, bytes 16-17 zero
  SecureBytes<3> ksn_check_value;
  SecureBytes<3> key_check_value;
  SecureBytes<15> status_packet;
  SecureBytes<35> ksn_packet;
  SecureBytes<59> key_packet;
  SecureBytes<8> cmd1_block;           // 13 FF FF FF FF FF FF FF at load
  SecureBytes<8> stop_block;           // 55 FF FF FF FF FF FF FF at load
  SecureBytes<16> command_key;
  SecureBytes<24> reply_block;
  SecureBytes<256> command_payload;
};

struct ActivationState {
  ActivationState();

  SecureBytes<10> ksn;
  SecureBytes<16> block;  // the built-in challenge block at load
  SecureBytes<16> ipek;
  SecureBytes<16> key;
};

struct ModuleState {
  ModuleDefaults defaults;
  SecureBytes<16> working_bdk;  // WorkingBdk: zero at load
  InjectionState injection;
  ActivationState activation;
};

// Module returns the one module-wide state object, constructed at load.
ModuleState& Module() noexcept;

// The all-zero CBC IV of the three-step commands; never written.
inline constexpr uint8_t kZeroIv[8] = {0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace decryptdll
