// The initial-key loads: a DUKPT initial key (IPEK) derived from a BDK and a
// KSN, or a master key, delivered as text-framed packets for the device.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "ciphers/ciphers.h"
#include "device/device.h"
#include "device/device_state.h"
#include "dukpt/dukpt.h"
#include "frame/export_arguments.h"
#include "frame/exports.h"
#include "frame/module_lock.h"
#include "transaction/working_bdk.h"

namespace decryptdll {
namespace {

constexpr std::size_t kKsnDigits = 16;
constexpr std::size_t kBdkDigits = 32;
constexpr std::size_t kMasterKeyDigits = 28;

// The loads' fixed pauses; they run before the module lock is taken so that
// a pausing load does not hold up other threads.
constexpr unsigned kPause = 100;  // milliseconds

// The key-check confirmation point of the initial-key generation. This
// library shows nothing here and answers 0 (neither OK nor Cancel), so no
// combined key is ever formed and no packet depends on the confirmation.
int ConfirmKeyCheckValue(const std::string& /*prompt*/, const char* /*caption*/) { return 0; }

}  // namespace

int BdkTextToBytes(int digit_count, uint8_t* out) {
  std::string text = Defaults().BdkText();
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  });
  DecodeHexPairs(text.c_str(), out, digit_count);
  Cleanse(text.data(), text.size());
  return 0;
}

int GenerateInitialKey() {
  // Check value of the first eight KSN bytes as a single-DES key, taken as
  // decoded (the counter bits are not cleared here).
  std::array<uint8_t, 8> ksn_head{};
  DecodeHexPairs(Defaults().KsnText().c_str(), ksn_head.data(), static_cast<int32_t>(kKsnDigits));
  InjectionState& state = Injection();
  state.ksn_check_value.Wipe();
  ComputeKcv(ksn_head.data(), state.ksn_check_value.data(), 8, 0);

  // The BDK becomes the working BDK of the data calls.
  Key16 bdk;
  BdkTextToBytes(static_cast<int>(kBdkDigits), bdk.data());
  ReplaceWorkingBdk(bdk);

  // The operator confirmation of the BDK's check value.
  uint8_t kcv[3] = {0, 0, 0};
  ComputeKcv(bdk.data(), kcv, 16, 3);
  ConfirmKeyCheckValue("Check Value is : " + KcvToHex(kcv), "Key Check Value");
  Cleanse(kcv, sizeof kcv);
  return 1;
}

void BuildDukptKeyPackets(TextPackets& packets) {
  const ModuleDefaults& defaults = Defaults();
  // The loads have checked that the texts hold 32 and 16 digits.
  Key16 bdk;
  LenientHexToBytes(defaults.BdkText(), bdk.span());
  SecureBytes<10> ksn;
  LenientHexToBytes(defaults.KsnText(), ksn.span().first<8>());
  ClearCounter(ksn.data());

  // ANSI X9.24-1 initial key of the BDK and the KSN.
  Key16 ipek;
  DeriveIpek(ksn.data(), bdk.data(), ipek.data(), 3);

  int32_t length = 0;
  BuildInjectionPacket(0, false, nullptr, length, packets);
  length = 8;
  BuildInjectionPacket(kPacketTypeDukptKsn, false, ksn.data(), length, packets);
  length = 16;
  BuildInjectionPacket(kPacketTypeDukptIpek, true, ipek.data(), length, packets);
}

void BuildMasterKeyPackets(TextPackets& packets) {
  Key16 master_key;
  LenientHexToBytes(Defaults().BdkText(), master_key.span());

  int32_t length = 0;
  BuildInjectionPacket(0, false, nullptr, length, packets);
  length = 16;
  BuildInjectionPacket(kPacketTypeMasterKey, true, master_key.data(), length, packets);
}

bool LoadDukptInitialKey(const char* ksn_text, const char* bdk_text, uint8_t status_packet[15],
                         uint8_t ksn_packet[35], uint8_t key_packet[59]) {
  // Shorter texts would be decoded past their end.
  if (!TextHasAtLeast(ksn_text, kKsnDigits) || !TextHasAtLeast(bdk_text, kBdkDigits)) {
    return false;
  }
  // The pause before the generation and the one after the KSN packet.
  SleepMilliseconds(kPause);
  SleepMilliseconds(kPause);

  const ModuleLock lock;
  ModuleDefaults& defaults = Defaults();
  // Only the digits the generation decodes are kept.
  defaults.SetKsnText(LeadingText(ksn_text, kKsnDigits));
  const CallBdkText call_text(LeadingText(bdk_text, kBdkDigits));
  // The module's key type (ModuleDefaults::kKeyTypeText) does not enter the
  // generation.

  GenerateInitialKey();
  TextPackets packets;
  BuildDukptKeyPackets(packets);

  std::copy_n(packets.status.begin(), kStatusPacketLength, status_packet);
  std::copy_n(packets.ksn.begin(), kKsnPacketLength, ksn_packet);
  std::copy_n(packets.key.begin(), kKeyPacketLength, key_packet);
  return true;
}

bool LoadMasterKey(int32_t prefix_number, const char* key_text, uint8_t status_packet[15],
                   uint8_t key_packet[59]) {
  // A prefix beyond 16 bits would shift the key digits.
  if (prefix_number < 0 || prefix_number > 0xFFFF || !TextHasAtLeast(key_text, kMasterKeyDigits)) {
    return false;
  }
  SleepMilliseconds(kPause);

  const ModuleLock lock;
  // The key text is the prefix's low byte, then its high byte, then the key.
  char prefix[5] = {};
  std::snprintf(prefix, sizeof prefix, "%02X%02X", static_cast<unsigned>(prefix_number % 256),
                static_cast<unsigned>(prefix_number / 256));
  std::string text;
  const std::string_view key_digits = LeadingText(key_text, kMasterKeyDigits);
  text.reserve(sizeof prefix + key_digits.size());  // no stray copies of the key
  text += prefix;
  text += key_digits;
  const CallBdkText call_text(text);
  Cleanse(text.data(), text.size());

  TextPackets packets;
  BuildMasterKeyPackets(packets);

  std::copy_n(packets.status.begin(), kStatusPacketLength, status_packet);
  std::copy_n(packets.key.begin(), kKeyPacketLength, key_packet);
  return true;
}

}  // namespace decryptdll
