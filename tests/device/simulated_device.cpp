#include "device/simulated_device.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "frame/module_state.h"
#include "frame/settings.h"

namespace decryptdll::test {
namespace {

Bytes EvpCrypt(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& data, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  const uint8_t zero_iv[16] = {};
  Bytes out(data.size() + 32);
  int length = 0;
  int final_length = 0;
  if (ctx == nullptr ||
      EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), zero_iv, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &length, data.data(),
                       static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + length, &final_length) != 1) {
    ADD_FAILURE() << "OpenSSL cipher failed";
    return {};
  }
  out.resize(static_cast<std::size_t>(length + final_length));
  return out;
}

Bytes Xor(Bytes a, const Bytes& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
  return a;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

const Bytes kKeyMaskC0 = FromHex("C0C0C0C000000000C0C0C0C000000000");

// ANSI X9.24-1 non-reversible key generation on K = KL || KR and CR1.
Bytes NonReversibleKeyGen(const Bytes& key, const Bytes& cr1) {
  auto half = [&cr1](const Bytes& k) {
    const Bytes left = Slice(k, 0, 8);
    const Bytes right = Slice(k, 8, 8);
    return Xor(DesEcb(left, Xor(cr1, right)), right);
  };
  const Bytes cr2 = half(key);
  const Bytes new_cr1 = half(Xor(key, kKeyMaskC0));
  Bytes out = new_cr1;
  out.insert(out.end(), cr2.begin(), cr2.end());
  return out;
}

}  // namespace

Bytes TdesCbc(const Bytes& key16, const Bytes& data, bool encrypt) {
  return EvpCrypt(EVP_des_ede_cbc(), key16, data, encrypt);
}

Bytes TdesEcb(const Bytes& key16, const Bytes& data, bool encrypt) {
  return EvpCrypt(EVP_des_ede_ecb(), key16, data, encrypt);
}

Bytes DesEcb(const Bytes& key8, const Bytes& block) {
  Bytes key = key8;
  key.insert(key.end(), key8.begin(), key8.end());
  return EvpCrypt(EVP_des_ede_ecb(), key, block, true);
}

Bytes Aes128Cbc(const Bytes& key16, const Bytes& data, bool encrypt) {
  return EvpCrypt(EVP_aes_128_cbc(), key16, data, encrypt);
}

Bytes KcvDouble(const Bytes& key16) { return Slice(TdesEcb(key16, Bytes(8, 0), true), 0, 3); }

Bytes KcvSingle(const Bytes& key8) { return Slice(DesEcb(key8, Bytes(8, 0)), 0, 3); }

Bytes ReferenceIpek(const Bytes& bdk16, const Bytes& ksn10) {
  Bytes r = Slice(ksn10, 0, 8);
  r[7] &= 0xE0;
  Bytes ipek = TdesEcb(bdk16, r, true);
  const Bytes right = TdesEcb(Xor(bdk16, kKeyMaskC0), r, true);
  ipek.insert(ipek.end(), right.begin(), right.end());
  return ipek;
}

Bytes ReferenceTransactionKey(const Bytes& bdk16, const Bytes& ksn10) {
  Bytes key = ReferenceIpek(bdk16, ksn10);
  const uint32_t counter = (static_cast<uint32_t>(ksn10[7] & 0x1F) << 16) |
                           (static_cast<uint32_t>(ksn10[8]) << 8) | ksn10[9];
  // The rightmost eight KSN bytes with the counter cleared.
  Bytes r8 = Slice(ksn10, 2, 8);
  r8[5] &= 0xE0;
  r8[6] = 0;
  r8[7] = 0;
  for (uint32_t bit = 0x100000; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    r8[5] |= static_cast<uint8_t>(bit >> 16);
    r8[6] |= static_cast<uint8_t>(bit >> 8);
    r8[7] |= static_cast<uint8_t>(bit);
    key = NonReversibleKeyGen(key, r8);
  }
  return key;
}

Bytes ReferenceDataKey(const Bytes& bdk16, const Bytes& ksn10) {
  Bytes variant = ReferenceTransactionKey(bdk16, ksn10);
  variant[5] ^= 0xFF;
  variant[13] ^= 0xFF;
  Bytes key = TdesEcb(variant, Slice(variant, 0, 8), true);
  const Bytes right = TdesEcb(variant, Slice(variant, 8, 8), true);
  key.insert(key.end(), right.begin(), right.end());
  return key;
}

std::optional<Bytes> DecodeTextPacket(const uint8_t* packet, std::size_t length) {
  if (length < 7 || packet[0] != 0x02 || packet[1] != 'F' || packet[2] != 'F') {
    ADD_FAILURE() << "bad text-frame header";
    return std::nullopt;
  }
  const std::size_t base64_length = length - 7;
  if (packet[3 + base64_length] != 0x0D || packet[4 + base64_length] != 0x0A ||
      packet[5 + base64_length] != 0x03) {
    ADD_FAILURE() << "bad text-frame trailer";
    return std::nullopt;
  }
  uint8_t lrc = 0;
  for (std::size_t i = 1; i < length; ++i) lrc ^= packet[i];
  if (lrc != 0) {
    ADD_FAILURE() << "LRC does not cancel";
    return std::nullopt;
  }
  Bytes inner(base64_length);
  const int decoded = EVP_DecodeBlock(inner.data(), packet + 3, static_cast<int>(base64_length));
  if (decoded < 0 || base64_length % 4 != 0) {
    ADD_FAILURE() << "not Base64";
    return std::nullopt;
  }
  // EVP_DecodeBlock keeps the bytes that the '=' padding stands for.
  std::size_t padding = 0;
  if (base64_length >= 1 && packet[2 + base64_length] == '=') ++padding;
  if (base64_length >= 2 && packet[1 + base64_length] == '=') ++padding;
  inner.resize(static_cast<std::size_t>(decoded) - padding);
  return inner;
}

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
      data_key_(ReferenceDataKey(bdk, ksn_)),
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

void ResetDeviceState() {
  ModuleState& module = Module();
  module.injection = InjectionState();
  module.activation = ActivationState();
  module.working_bdk.Wipe();
  module.defaults.SetKsnText(ModuleDefaults::kDefaultKsnText);
  module.defaults.SetBdkText(DECRYPTDLL_SETTING_DEFAULT_BDK);
}

}  // namespace decryptdll::test
