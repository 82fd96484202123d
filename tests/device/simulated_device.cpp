#include "device/simulated_device.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "device/device_state.h"
#include "frame/module_lock.h"
#include "frame/settings.h"
#include "support/openssl_reference.h"
#include "transaction/working_bdk.h"

namespace decryptdll::test {
namespace {

// Two-key Triple-DES and AES-128 CBC with a zero IV, as the device runs them.
Bytes TdesCbc(const Bytes& key16, const Bytes& data, bool encrypt) {
  return reference::TdesCbc(key16, {}, data, encrypt);
}

Bytes Aes128Cbc(const Bytes& key16, const Bytes& data, bool encrypt) {
  return reference::AesCbc(key16, {}, data, encrypt);
}

}  // namespace

std::optional<LoadMessage> ParseLoadMessage(const Bytes& inner) {
  if (inner.size() < 5 || inner[0] != 0xFF || inner[1] != 0x0A) {
    ADD_FAILURE() << "not a load message";
    return std::nullopt;
  }
  uint8_t check = 0;
  for (uint8_t byte : inner) check ^= byte;
  if (check != 0) {
    ADD_FAILURE() << "inner XOR does not cancel";
    return std::nullopt;
  }
  LoadMessage message;
  message.length_code = inner[2];
  message.type_code = inner[3];
  message.digits.assign(inner.begin() + 4, inner.end() - 1);
  return message;
}

std::optional<Bytes> DecodeCommandFrame(const uint8_t* packet, std::size_t length) {
  if (length < 6 || packet[0] != 0x02 || packet[length - 1] != 0x03) {
    ADD_FAILURE() << "bad command frame";
    return std::nullopt;
  }
  const std::size_t payload_length = packet[1] | (static_cast<std::size_t>(packet[2]) << 8);
  if (payload_length + 6 != length) {
    ADD_FAILURE() << "length field " << payload_length << " for a frame of " << length;
    return std::nullopt;
  }
  uint8_t xor_check = 0;
  uint8_t sum_check = 0;
  for (std::size_t i = 0; i < payload_length; ++i) {
    xor_check ^= packet[3 + i];
    sum_check = static_cast<uint8_t>(sum_check + packet[3 + i]);
  }
  if (xor_check != packet[3 + payload_length] || sum_check != packet[4 + payload_length]) {
    ADD_FAILURE() << "bad frame checks";
    return std::nullopt;
  }
  return Bytes(packet + 3, packet + 3 + payload_length);
}

SimulatedKeyLoadDevice::SimulatedKeyLoadDevice(Bytes transport_key)
    : transport_key_(std::move(transport_key)) {}

std::optional<Bytes> SimulatedKeyLoadDevice::ReadBlockCommand(const uint8_t* packet,
                                                              std::size_t length) const {
  const auto payload = DecodeCommandFrame(packet, length);
  if (!payload) return std::nullopt;
  if (payload->size() != 10 || (*payload)[0] != 'F' || (*payload)[1] != 'F') {
    ADD_FAILURE() << "not a block command";
    return std::nullopt;
  }
  return TdesCbc(transport_key_, Slice(*payload, 2, 8), false);
}

std::array<uint8_t, 30> SimulatedKeyLoadDevice::ReplyWithCommandKey() {
  command_key_ = RandomBytes(16);
  Bytes plain = command_key_;
  const Bytes filler = RandomBytes(8);
  plain.insert(plain.end(), filler.begin(), filler.end());
  const Bytes encrypted = TdesCbc(transport_key_, plain, true);
  std::array<uint8_t, 30> reply{};
  const Bytes header = RandomBytes(6);  // the library does not read it
  std::copy(header.begin(), header.end(), reply.begin());
  std::copy(encrypted.begin(), encrypted.end(), reply.begin() + 6);
  return reply;
}

std::optional<SimulatedKeyLoadDevice::KeyPayload> SimulatedKeyLoadDevice::ReadKeyPacket(
    const uint8_t* packet, std::size_t length, bool with_ksn, std::size_t key_bytes) const {
  const auto framed = DecodeCommandFrame(packet, length);
  if (!framed) return std::nullopt;
  if (framed->size() < 2 || (*framed)[0] != 'F' || (*framed)[1] != 'F' ||
      (framed->size() - 2) % 8 != 0) {
    ADD_FAILURE() << "not a key command";
    return std::nullopt;
  }
  const Bytes plain = TdesCbc(command_key_, Slice(*framed, 2, framed->size() - 2), false);
  const std::size_t expected = 4 + (with_ksn ? 16 : 0) + 2 * key_bytes + 4;
  if (plain.size() != expected) {
    ADD_FAILURE() << "payload of " << plain.size() << " bytes, expected " << expected;
    return std::nullopt;
  }
  for (std::size_t i = expected - 4; i < expected; ++i) {
    if (plain[i] != 0xFF) {
      ADD_FAILURE() << "payload does not end with FF FF FF FF";
      return std::nullopt;
    }
  }
  KeyPayload result;
  result.header = Slice(plain, 0, 4);
  std::size_t at = 4;
  // The fields are upper-case hexadecimal digits.
  auto take_hex = [&](std::size_t bytes) {
    const std::string digits(plain.begin() + static_cast<std::ptrdiff_t>(at),
                             plain.begin() + static_cast<std::ptrdiff_t>(at + 2 * bytes));
    at += 2 * bytes;
    for (char c : digits) {
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << "digit " << c;
    }
    return FromHex(digits);
  };
  if (with_ksn) result.ksn = take_hex(8);
  result.key = take_hex(key_bytes);
  return result;
}

SimulatedKeyLoadDevice::Answer SimulatedKeyLoadDevice::AnswerWithCheckValues(
    const Bytes& check_values8) {
  command_key_ = RandomBytes(16);
  const Bytes encrypted = TdesCbc(command_key_, check_values8, true);
  Answer answer;
  const Bytes header = RandomBytes(6);
  std::copy(header.begin(), header.end(), answer.key_reply.begin());
  std::copy(command_key_.begin(), command_key_.end(), answer.key_reply.begin() + 6);
  std::copy(header.begin(), header.end(), answer.check_reply.begin());
  std::copy(encrypted.begin(), encrypted.end(), answer.check_reply.begin() + 6);
  return answer;
}

SimulatedActivationDevice::SimulatedActivationDevice(Bytes bdk, Bytes ksn, uint8_t challenge_mask,
                                                     uint8_t answer_mask)
    : ksn_(std::move(ksn)),
      data_key_(reference::DataKey(bdk, ksn_)),
      challenge_mask_(challenge_mask),
      answer_mask_(answer_mask) {}

Bytes SimulatedActivationDevice::Masked(uint8_t mask) const {
  Bytes key = data_key_;
  for (uint8_t& byte : key) byte ^= mask;
  return key;
}

Bytes SimulatedActivationDevice::ChallengeKey() const { return Masked(challenge_mask_); }
Bytes SimulatedActivationDevice::AnswerKey() const { return Masked(answer_mask_); }

Bytes SimulatedActivationDevice::MatchingChallenge() const {
  Bytes challenge = RandomBytes(16);
  challenge[6] = ksn_[8];
  challenge[7] = ksn_[9];
  return challenge;
}

Bytes SimulatedActivationDevice::Request(const Bytes& challenge, int cipher_type) const {
  Bytes request = ksn_;
  const Bytes encrypted = cipher_type == 1 ? TdesCbc(ChallengeKey(), challenge, true)
                                           : Aes128Cbc(ChallengeKey(), challenge, true);
  request.insert(request.end(), encrypted.begin(), encrypted.end());
  return request;
}

std::optional<Bytes> SimulatedActivationDevice::ReadAnswer(const uint8_t* answer,
                                                           std::size_t length, uint8_t kind,
                                                           int cipher_type) const {
  if (length < 6 || answer[0] != 0x02 || answer[1] != 0x53 || answer[2] != kind ||
      answer[3] + 6u != length || answer[length - 2] != 0x03) {
    ADD_FAILURE() << "bad answer frame " << Hex(answer, length);
    return std::nullopt;
  }
  uint8_t lrc = 0;
  for (std::size_t i = 0; i + 1 < length; ++i) lrc ^= answer[i];
  if (lrc != answer[length - 1]) {
    ADD_FAILURE() << "bad answer LRC";
    return std::nullopt;
  }
  const Bytes encrypted(answer + 4, answer + 4 + answer[3]);
  return cipher_type == 1 ? TdesCbc(AnswerKey(), encrypted, false)
                          : Aes128Cbc(AnswerKey(), encrypted, false);
}

ModuleStateCopy CopyModuleState() {
  const ModuleLock lock;
  const ModuleDefaults& defaults = Defaults(lock);
  const InjectionState& injection = Injection(lock);
  const ActivationState& activation = Activation(lock);
  return {defaults.KsnText(),
          defaults.BdkText(),
          Hex(injection.ksn_check_value.data(), 3),
          Hex(injection.key_check_value.data(), 3),
          Hex(injection.cmd1_block.data(), 8),
          Hex(injection.stop_block.data(), 8),
          Hex(activation.ksn.data(), 10),
          Hex(activation.block.data(), 16),
          Hex(WorkingBdk(lock).data(), 16)};
}

}  // namespace decryptdll::test
