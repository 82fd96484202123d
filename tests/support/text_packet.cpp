#include "support/text_packet.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace decryptdll::test {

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

}  // namespace decryptdll::test
