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

}  // namespace

void BdkTextToBytes(const ModuleLock& lock, int digit_count, uint8_t* out) {
  std::string text = Defaults(lock).BdkText();
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  });
  DecodeHexPairs(text.c_str(), out, digit_count);
  Cleanse(text.data(), text.size());
}

void GenerateInitialKey(const ModuleLock& lock) {
  // Check value of the first eight KSN bytes as a single-DES key, taken as
  // decoded (the counter bits are not cleared here).
  std::array<uint8_t, 8> ksn_head{};
  DecodeHexPairs(Defaults(lock).KsnText().c_str(), ksn_head.data(),
                 static_cast<int32_t>(kKsnDigits));
  InjectionState& state = Injection(lock);
  state.ksn_check_value.Wipe();
  ComputeKcv(ksn_head.data(), state.ksn_check_value.data(), 8);

  // The BDK becomes the working BDK of the data calls.
  Key16 bdk;
  BdkTextToBytes(lock, static_cast<int>(kBdkDigits), bdk.data());
  ReplaceWorkingBdk(lock, bdk);
}

void BuildDukptKeyPackets(const ModuleLock& lock, TextPackets& packets) {
  const ModuleDefaults& defaults = Defaults(lock);
  // The loads have checked that the texts hold 32 and 16 digits.
  Key16 bdk;
  LenientHexToBytes(defaults.BdkText(), bdk.span());
  SecureBytes<10> ksn;
  LenientHexToBytes(defaults.KsnText(), ksn.span().first<8>());
  ClearCounter(ksn.data());

  // ANSI X9.24-1 initial key of the BDK and the KSN.
  Key16 ipek;
  DeriveIpek(ksn.data(), bdk.data(), ipek.data());

  int32_t length = 0;
  BuildInjectionPacket(0, false, nullptr, length, packets);
  length = 8;
  BuildInjectionPacket(kPacketTypeDukptKsn, false, ksn.data(), length, packets);
  length = 16;
  BuildInjectionPacket(kPacketTypeDukptIpek, true, ipek.data(), length, packets);
}

void BuildMasterKeyPackets(const ModuleLock& lock, TextPackets& packets) {
  Key16 master_key;
  LenientHexToBytes(Defaults(lock).BdkText(), master_key.span());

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
  // Only the digits the generation decodes are kept.
  Defaults(lock).SetKsnText(LeadingText(ksn_text, kKsnDigits));
  const CallBdkText call_text(lock, LeadingText(bdk_text, kBdkDigits));

  GenerateInitialKey(lock);
  TextPackets packets;
  BuildDukptKeyPackets(lock, packets);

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
  const CallBdkText call_text(lock, text);
  Cleanse(text.data(), text.size());

  TextPackets packets;
  BuildMasterKeyPackets(lock, packets);

  std::copy_n(packets.status.begin(), kStatusPacketLength, status_packet);
  std::copy_n(packets.key.begin(), kKeyPacketLength, key_packet);
  return true;
}

}  // namespace decryptdll
