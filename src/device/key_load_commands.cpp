// The three-step key-load commands and the stop command. Every step uses
// two-key Triple-DES CBC with an all-zero IV, in place:
//   1. a block under the transport key (the block the previous call left);
//   2. the key payload under the command key the device sent, which the
//      device's reply carries under the transport key;
//   3. the device's check values under the command key of its answer.
#include <algorithm>
#include <array>

#include "ciphers/ciphers.h"
#include "device/device.h"
#include "device/device_state.h"
#include "frame/exports.h"
#include "frame/module_lock.h"

namespace decryptdll {
namespace {

constexpr uint8_t kPayloadLead = 'F';  // every command payload starts "FF"

constexpr uint8_t kPayloadLoad = 0x0A;
constexpr uint8_t kDukptDoubleKey = 0x35;
constexpr uint8_t kDukptSingleKey = 0x0B;
constexpr uint8_t kMasterDoubleKey = 0x28;
constexpr uint8_t kMasterSingleKey = 0x00;
constexpr uint8_t kBdkKey = 0x29;
constexpr uint8_t kAdminDukptKey = 0x34;

// Offsets of the device replies: the library reads from byte 6 on.
constexpr std::size_t kReplyData = 6;

// Encrypts an 8-byte command block in place and frames "FF" + the block.
uint32_t BlockCommand(SecureBytes<8>& block, const uint8_t transport_key[16], uint8_t* out_packet) {
  TdesCipher cipher;
  cipher.TdesCbcEncrypt(block.data(), transport_key, kZeroIv, 1);

  std::array<uint8_t, kFirstStepPacketLength> frame{};
  frame[0] = kPayloadLead;
  frame[1] = kPayloadLead;
  std::copy(block.begin(), block.end(), frame.begin() + 2);
  const uint32_t length = FrameCommandPacket(frame.data(), 2 + block.size());
  std::copy_n(frame.begin(), length, out_packet);
  return length;
}

// Appends the upper-case digits of |count| bytes at |at|.
std::size_t AppendHex(uint8_t* payload, std::size_t at, const uint8_t* bytes, uint32_t count) {
  BytesToHex(bytes, reinterpret_cast<char*>(payload + at), count);
  return at + 2 * static_cast<std::size_t>(count);
}

// Builds the plain payload of |kind| into |payload| and returns its length.
std::size_t BuildPayload(KeyLoadKind kind, bool is_single, int32_t key_slot, const uint8_t* ksn,
                         const uint8_t* key, uint8_t* payload) {
  std::size_t at = 0;
  payload[at++] = kPayloadLoad;
  uint32_t key_length = 16;
  bool has_ksn = false;
  uint8_t slot_high = 0;
  uint8_t slot_low = 0;
  switch (kind) {
    case KeyLoadKind::kDukpt:
      payload[at++] = is_single ? kDukptSingleKey : kDukptDoubleKey;
      key_length = is_single ? 8 : 16;
      has_ksn = true;
      break;
    case KeyLoadKind::kMaster:
      payload[at++] = is_single ? kMasterSingleKey : kMasterDoubleKey;
      key_length = is_single ? 8 : 16;
      slot_high = static_cast<uint8_t>((key_slot / 256) & 0xFF);
      slot_low = static_cast<uint8_t>((key_slot % 256) & 0xFF);
      break;
    case KeyLoadKind::kBdk:
      payload[at++] = kBdkKey;
      break;
    case KeyLoadKind::kAdminDukpt:
      payload[at++] = kAdminDukptKey;
      has_ksn = true;
      break;
  }
  payload[at++] = slot_high;
  payload[at++] = slot_low;
  if (has_ksn) at = AppendHex(payload, at, ksn, 8);
  at = AppendHex(payload, at, key, key_length);
  for (int i = 0; i < 4; ++i) payload[at++] = 0xFF;
  return at;
}

}  // namespace

uint32_t FirstStepCommand(const uint8_t transport_key[16], uint8_t* out_packet) {
  const ModuleLock lock;
  return BlockCommand(Injection(lock).cmd1_block, transport_key, out_packet);
}

uint32_t StopCommand(const uint8_t transport_key[16], uint8_t* out_packet) {
  const ModuleLock lock;
  return BlockCommand(Injection(lock).stop_block, transport_key, out_packet);
}

uint32_t SecondStepCommand(KeyLoadKind kind, const uint8_t transport_key[16], bool is_single,
                           int32_t key_slot, const uint8_t* ksn, const uint8_t* key,
                           const uint8_t reply[30], uint8_t* out_packet) {
  // The command key, the reply and the payload are needed by this call only;
  // they are wiped when it returns. No module state is read or written.
  TdesCipher cipher;

  // The device's command key travels under the transport key.
  SecureBytes<24> reply_block;
  std::copy_n(reply + kReplyData, reply_block.size(), reply_block.begin());
  cipher.TdesCbcDecrypt(reply_block.data(), transport_key, kZeroIv, 3);
  Key16 command_key;
  std::copy_n(reply_block.begin(), command_key.size(), command_key.begin());

  SecureBytes<256> payload;
  const std::size_t payload_length =
      BuildPayload(kind, is_single, key_slot, ksn, key, payload.data());
  cipher.TdesCbcEncrypt(payload.data(), command_key.data(), kZeroIv,
                        static_cast<uint16_t>(payload_length / 8));

  SecureBytes<kMaxSecondStepPacketLength> frame;
  frame[0] = kPayloadLead;
  frame[1] = kPayloadLead;
  std::copy_n(payload.begin(), payload_length, frame.begin() + 2);
  const uint32_t length =
      FrameCommandPacket(frame.data(), static_cast<uint32_t>(payload_length + 2));
  std::copy_n(frame.begin(), length, out_packet);
  return length;
}

bool ThirdStepCheck(KeyLoadKind kind, const uint8_t key_reply[22], const uint8_t check_reply[14]) {
  const ModuleLock lock;
  const InjectionState& state = Injection(lock);

  SecureBytes<8> answer;
  std::copy_n(check_reply + kReplyData, answer.size(), answer.begin());
  Key16 command_key;
  std::copy_n(key_reply + kReplyData, command_key.size(), command_key.begin());

  TdesCipher cipher;
  cipher.TdesCbcDecrypt(answer.data(), command_key.data(), kZeroIv, 1);

  if (kind == KeyLoadKind::kDukpt || kind == KeyLoadKind::kAdminDukpt) {
    // Both comparisons always run, so the time does not tell which failed.
    const bool ksn_matches = CheckValuesMatch(state.ksn_check_value.data(), answer.data());
    const bool key_matches = CheckValuesMatch(state.key_check_value.data(), answer.data() + 3);
    return ksn_matches & key_matches;
  }
  return CheckValuesMatch(state.key_check_value.data(), answer.data());
}

}  // namespace decryptdll
