// HMAC-SHA-256 on the library's SHA-256 against RFC 4231 and OpenSSL's HMAC.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <vector>

#include "hash/hash.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;

Bytes OpenSslHmac(const Bytes& key, const Bytes& message) {
  return test::reference::HmacSha256(key, message);
}

// HmacSha256 gets only a pointer for its output, so the buffer must have room for the full 32-byte
// tag.
Bytes Hmac(const Bytes& key, const Bytes& message) {
  Bytes out(32);
  HmacSha256(key, message, out.data());
  return out;
}

// --- HMAC-SHA-256 -----------------------------------------------------------

TEST(HmacSha256, Rfc4231) {
  const auto vectors = test::LoadTestVectors("hash/hmac_sha256_rfc4231.txt");
  // Pins the number of vectors, so a file that loads short or empty fails instead of passing with
  // little checked.
  ASSERT_EQ(vectors.size(), 7u);
  for (const auto& vector : vectors) {
    const Bytes expected = vector.Bytes("Mac");
    Bytes mac = Hmac(vector.Bytes("Key"), vector.Bytes("Data"));
    // Cuts the computed tag to the length of the listed one: RFC 4231 has a case whose tag is
    // truncated to 128 bits.
    mac.resize(expected.size());
    EXPECT_EQ(Hex(mac), Hex(expected)) << vector.Where();
  }
}

TEST(HmacSha256, RandomKeysAndMessagesMatchOpenSsl) {
  // HMAC zero-pads keys up to the 64-byte block and hashes longer ones first, so 63, 64 and 65
  // straddle that choice.
  const std::size_t key_lengths[] = {1, 16, 32, 63, 64, 65, 100, 200};
  // The inner hash has already taken one 64-byte key block, so 55 message bytes still fit the last
  // block with their padding while 56 need another.
  const std::size_t message_lengths[] = {0, 1, 31, 55, 56, 64, 1000, 4031, 4032};
  for (const std::size_t key_length : key_lengths) {
    for (const std::size_t message_length : message_lengths) {
      const Bytes key = test::RandomBytes(key_length);
      const Bytes message = test::RandomBytes(message_length);
      EXPECT_EQ(Hex(Hmac(key, message)), Hex(OpenSslHmac(key, message)))
          << "key " << key_length << " message " << message_length;
    }
  }
}

TEST(HmacSha256, LongMessagesMatchOpenSsl) {
  // No work area bounds the message: beyond the MAC export's 4,032 bytes and
  // past several SHA-256 blocks, with keys below, at and above the block.
  for (const std::size_t key_length : {16, 64, 65}) {
    // 65,553 does not fit in 16 bits; a length cut to uint16_t would hash just 17 bytes and miss
    // the reference.
    for (const std::size_t message_length : {4033, 65536 + 17}) {
      const Bytes key = test::RandomBytes(key_length);
      const Bytes message = test::RandomBytes(message_length);
      EXPECT_EQ(Hex(Hmac(key, message)), Hex(OpenSslHmac(key, message)))
          << "key " << key_length << " message " << message_length;
    }
  }
}

}  // namespace
}  // namespace decryptdll
