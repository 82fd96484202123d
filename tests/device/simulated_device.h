// A simulated card reader for the key-injection and activation tests. It is
// written from the packet layouts alone and does all of its cryptography with
// the OpenSSL reference (support/openssl_reference.h), so it checks the
// library against an independent path.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "support/test_util.h"
#include "support/text_packet.h"

namespace decryptdll::test {

// ---- Packet decoding --------------------------------------------------------

// The fields of an inner load message FF 0A <length> <type> <digits> <XOR>,
// after checking lead bytes and XOR.
struct LoadMessage {
  uint8_t length_code = 0;
  uint8_t type_code = 0;
  std::string digits;
};
std::optional<LoadMessage> ParseLoadMessage(const Bytes& inner);

// Checks the length-prefixed frame (STX, length low/high, payload, XOR, sum,
// ETX) and returns the payload.
std::optional<Bytes> DecodeCommandFrame(const uint8_t* packet, std::size_t length);

// ---- The device ---------------------------------------------------------------

// The device side of a three-step key load under a shared transport key.
class SimulatedKeyLoadDevice {
 public:
  explicit SimulatedKeyLoadDevice(Bytes transport_key);

  // Step 1: decrypts the command block of a first-step or stop packet.
  std::optional<Bytes> ReadBlockCommand(const uint8_t* packet, std::size_t length) const;

  // The device's reply to step 1: six header bytes, then a fresh command key
  // and eight filler bytes under the transport key (30 bytes).
  std::array<uint8_t, 30> ReplyWithCommandKey();
  const Bytes& command_key() const { return command_key_; }

  // Step 2: decrypts the payload of the key packet under the command key.
  // |with_ksn| selects the layouts that carry a KSN field; |key_bytes| is the
  // key length the header announces.
  struct KeyPayload {
    Bytes header;  // four bytes
    Bytes ksn;     // 8 bytes when carried
    Bytes key;
  };
  std::optional<KeyPayload> ReadKeyPacket(const uint8_t* packet, std::size_t length, bool with_ksn,
                                          std::size_t key_bytes) const;

  // Step 3: the device's answer, KSN check value (or zeros) then key check
  // value (for master and BDK loads the key check value first), under a new
  // command key carried in clear in |key_reply|.
  struct Answer {
    std::array<uint8_t, 22> key_reply{};
    std::array<uint8_t, 14> check_reply{};
  };
  Answer AnswerWithCheckValues(const Bytes& check_values8);

 private:
  Bytes transport_key_;
  Bytes command_key_;
};

// The device side of the activation handshake.
class SimulatedActivationDevice {
 public:
  SimulatedActivationDevice(Bytes bdk, Bytes ksn, uint8_t challenge_mask, uint8_t answer_mask);

  // A 26-byte request: the KSN and |challenge| (16 bytes) encrypted under the
  // challenge key with |cipher_type| (1 Triple-DES, 2 AES).
  Bytes Request(const Bytes& challenge, int cipher_type) const;
  // A challenge that carries the KSN's low counter bytes at 6 and 7.
  Bytes MatchingChallenge() const;

  // Checks an answer's frame (02 53 <kind> <n>, n bytes, 03, LRC) and
  // decrypts its n bytes under the answer key.
  std::optional<Bytes> ReadAnswer(const uint8_t* answer, std::size_t length, uint8_t kind,
                                  int cipher_type) const;

  const Bytes& data_key() const { return data_key_; }
  Bytes ChallengeKey() const;
  Bytes AnswerKey() const;

 private:
  Bytes Masked(uint8_t mask) const;

  Bytes ksn_;
  Bytes data_key_;
  uint8_t challenge_mask_;
  uint8_t answer_mask_;
};

// A copy of the module state, taken under the module lock: the texts as they
// stand, everything else as upper-case hex.
struct ModuleStateCopy {
  std::string ksn_text;
  std::string bdk_text;
  std::string ksn_check_value;
  std::string key_check_value;
  std::string cmd1_block;
  std::string stop_block;
  std::string activation_ksn;
  std::string activation_block;
  std::string working_bdk;
};
ModuleStateCopy CopyModuleState();

// The test fixtures of the device families start and end on the module as
// loaded (ResetModuleStateForTests, frame/module_lock.h).

}  // namespace decryptdll::test
