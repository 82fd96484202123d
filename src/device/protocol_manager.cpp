#include "device/protocol_manager.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>

#include "device/device.h"
#include "frame/exports.h"

namespace decryptdll {
namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kInnerLead = 0xFF;
constexpr uint8_t kInnerLoad = 0x0A;

// The key-status request: FF 13 01 02 and its XOR.
constexpr std::array<uint8_t, 5> kStatusInner = {0xFF, 0x13, 0x01, 0x02, 0xEF};

// Type codes (byte 3 of the inner message) of type arguments 1 to 6.
constexpr std::array<uint8_t, 6> kTypeCodes = {0x00, 0x28, 0x0F, 0x10, 0x32, 0x33};

// The longest inner message: 16 data bytes as 32 digits plus five bytes.
constexpr std::size_t kMaxInnerLength = 2 * 16 + 5;

// Length code of a load message for |data_length| bytes, or 0 if none.
uint8_t LengthCode(int32_t data_length) noexcept {
  if (data_length == 8) return 0x11;
  if (data_length == 16) return 0x21;
  return 0;
}

// Wraps |inner| in the text frame and returns the packet length.
int32_t FrameText(const uint8_t* inner, std::size_t inner_length, uint8_t* out) noexcept {
  std::array<char, 4 * ((kMaxInnerLength + 2) / 3) + 1> text{};
  Base64Encode(text.data(), inner, static_cast<int32_t>(inner_length));
  const std::size_t base64_length = 4 * ((inner_length + 2) / 3);

  std::size_t at = 0;
  out[at++] = kStx;
  out[at++] = 'F';
  out[at++] = 'F';
  for (std::size_t i = 0; i < base64_length; ++i) out[at++] = static_cast<uint8_t>(text[i]);
  out[at++] = 0x0D;
  out[at++] = 0x0A;
  out[at++] = kEtx;
  out[at] = LongitudinalCheck(out + 1, at - 1);
  ++at;
  Cleanse(text.data(), text.size());
  return static_cast<int32_t>(at);
}

// Builds the inner load message FF 0A <length code> <type code> <digits>
// <XOR> and frames it.
int32_t BuildLoadPacket(uint8_t length_code, uint8_t type_code, const uint8_t* data,
                        int32_t data_length, uint8_t* out) noexcept {
  std::array<uint8_t, kMaxInnerLength> inner{};
  inner[0] = kInnerLead;
  inner[1] = kInnerLoad;
  inner[2] = length_code;
  inner[3] = type_code;
  const auto count = static_cast<uint32_t>(data_length);
  BytesToHex(data, reinterpret_cast<char*>(inner.data() + 4), count);
  const std::size_t body = 4 + 2 * static_cast<std::size_t>(count);
  inner[body] = LongitudinalCheck(inner.data(), body);
  const int32_t length = FrameText(inner.data(), body + 1, out);
  Cleanse(inner.data(), inner.size());  // the digits of a key
  return length;
}

}  // namespace

bool TextHasAtLeast(const char* text, std::size_t count) noexcept {
  if (text == nullptr) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] == '\0') return false;
  }
  return true;
}

void BuildStatusPacket(uint8_t* out, int32_t& io_length) noexcept {
  io_length = FrameText(kStatusInner.data(), kStatusInner.size(), out);
}

bool BuildKsnPacket(int type, const uint8_t* data, uint8_t* out, int32_t& io_length) noexcept {
  if ((type != 3 && type != 5) || io_length != 8) return false;
  // A KSN packet always carries the length code of eight bytes.
  io_length = BuildLoadPacket(0x11, kTypeCodes[static_cast<std::size_t>(type - 1)], data, 8, out);
  return true;
}

bool BuildKeyPacket(int type, const uint8_t* data, uint8_t* out, int32_t& io_length) noexcept {
  const uint8_t length_code = LengthCode(io_length);
  if (type < 1 || type > static_cast<int>(kTypeCodes.size()) || length_code == 0) return false;
  io_length = BuildLoadPacket(length_code, kTypeCodes[static_cast<std::size_t>(type - 1)], data,
                              io_length, out);
  return true;
}

void BuildInjectionPacket(int type, bool is_key, const uint8_t* data, int32_t& io_length,
                          TextPackets& packets) {
  std::array<uint8_t, kMaxTextPacketLength> packet{};

  auto store = [&](auto& target) {
    target.Wipe();
    const auto length = std::min(static_cast<std::size_t>(io_length), target.size());
    std::copy_n(packet.begin(), length, target.begin());
  };

  if (type == 3 || type == 5) {
    if (BuildKsnPacket(type, data, packet.data(), io_length)) store(packets.ksn);
  } else if (!is_key) {
    BuildStatusPacket(packet.data(), io_length);
    store(packets.status);
  } else if (BuildKeyPacket(type, data, packet.data(), io_length)) {
    store(packets.key);
  }
  Cleanse(packet.data(), packet.size());
}

uint32_t FrameCommandPacket(uint8_t* buffer, uint32_t payload_length) noexcept {
  uint8_t sum_check = 0;
  // Move the payload up by three bytes, last byte first, so the overlap is
  // safe.
  for (uint32_t i = payload_length; i-- > 0;) {
    const uint8_t byte = buffer[i];
    buffer[i + 3] = byte;
    sum_check = static_cast<uint8_t>(sum_check + byte);
  }
  const uint8_t xor_check = LongitudinalCheck(buffer + 3, payload_length);
  buffer[0] = kStx;
  buffer[1] = static_cast<uint8_t>(payload_length & 0xFF);
  buffer[2] = static_cast<uint8_t>((payload_length >> 8) & 0xFF);
  buffer[3 + payload_length] = xor_check;
  buffer[4 + payload_length] = sum_check;
  buffer[5 + payload_length] = kEtx;
  return payload_length + 6;
}

bool CheckValuesMatch(const uint8_t* a, const uint8_t* b) noexcept {
  return CRYPTO_memcmp(a, b, 3) == 0;
}

}  // namespace decryptdll
