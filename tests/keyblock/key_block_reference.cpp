/*
 * Builds and opens key blocks directly on OpenSSL, as a second opinion to hold the library's
 * results against. Wrapping and unwrapping both start by turning the protection key into an
 * encryption key and a MAC key; the version letter then decides the cipher, the MAC and their
 * order. Versions A and C encrypt first and MAC the ciphertext, while B and D MAC the clear
 * payload and use that MAC as the IV. No state is kept between calls. When OpenSSL's CMAC fails,
 * the running test is marked failed and the tag comes back empty.
 */
#include "keyblock/key_block_reference.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>

#include "support/openssl_reference.h"

namespace decryptdll::test::key_block_reference {
namespace {

// The key size is in bytes, so 'A' with 32 gives AES-256-CBC. An algorithm other than 'A' is taken
// as DES or Triple-DES by its key size.
std::string CbcName(char algorithm, std::size_t key_size) {
  if (algorithm == 'A') return "AES-" + std::to_string(key_size * 8) + "-CBC";
  if (key_size == 8) return "DES-CBC";
  return key_size == 16 ? "DES-EDE-CBC" : "DES-EDE3-CBC";
}

std::string EcbName(char algorithm, std::size_t key_size) {
  if (algorithm == 'A') return "AES-" + std::to_string(key_size * 8) + "-ECB";
  if (key_size == 8) return "DES-EDE3-ECB";
  return key_size == 16 ? "DES-EDE-ECB" : "DES-EDE3-ECB";
}

// Single DES as three-key Triple-DES with K1 = K2 = K3 (OpenSSL's default
// provider has no single DES).
Bytes AsOpenSslKey(const Bytes& key) {
  // Encrypt, decrypt, encrypt under one key amounts to a single encryption, so K K K gives single
  // DES results. 8 bytes become 24; other sizes pass unchanged.
  if (key.size() != 8) return key;
  Bytes tripled = key;
  tripled.insert(tripled.end(), key.begin(), key.end());
  tripled.insert(tripled.end(), key.begin(), key.end());
  return tripled;
}

Bytes Cmac(char algorithm, const Bytes& key, const Bytes& message) {
  const Bytes openssl_key = AsOpenSslKey(key);
  std::string cipher = CbcName(algorithm, openssl_key.size());
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr),
                                                        &EVP_MAC_free);
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(
      mac ? EVP_MAC_CTX_new(mac.get()) : nullptr, &EVP_MAC_CTX_free);
  // The length 0 tells OpenSSL to take the name up to its terminator. The parameter points into
  // cipher, which must therefore stay alive and unchanged until EVP_MAC_init has read it.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher.data(), 0),
                         OSSL_PARAM_construct_end()};
  Bytes tag(16);
  std::size_t length = 0;
  // The null check comes first so that a failed fetch does not reach the calls after it. length
  // receives the tag size: 8 bytes for the DES ciphers, 16 for AES.
  if (!ctx || EVP_MAC_init(ctx.get(), openssl_key.data(), openssl_key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), message.data(), message.size()) != 1 ||
      EVP_MAC_final(ctx.get(), tag.data(), &length, tag.size()) != 1) {
    ADD_FAILURE() << "OpenSSL CMAC " << cipher << " failed";
    return {};
  }
  tag.resize(length);
  return tag;
}

// CMAC derivation data: counter, key usage, separator, algorithm, length.
Bytes DeriveOne(char version, const Bytes& kbpk, uint8_t usage) {
  const char algorithm = version == 'D' ? 'A' : 'T';
  uint8_t indicator = 0;
  if (version == 'D') {
    indicator = kbpk.size() == 16 ? 2 : kbpk.size() == 24 ? 3 : 4;
  } else {
    indicator = kbpk.size() == 16 ? 0 : 1;
  }
  const std::size_t bits = kbpk.size() * 8;
  Bytes out;
  // A round yields 8 bytes for T and 16 for AES. A 24-byte AES key takes two rounds, 32 bytes, cut
  // to 24 below; a 24-byte T key takes three. In both cases bits is 192, written as 00 C0.
  for (uint8_t counter = 1; out.size() < kbpk.size(); ++counter) {
    const Bytes data = {counter,
                        0,
                        usage,
                        0,
                        0,
                        indicator,
                        static_cast<uint8_t>(bits >> 8),
                        static_cast<uint8_t>(bits)};
    const Bytes block = Cmac(algorithm, kbpk, data);
    // An empty block adds nothing to out, so without this exit the loop would not end.
    if (block.empty()) return {};
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(kbpk.size());
  return out;
}

Bytes Xored(const Bytes& key, uint8_t constant) {
  Bytes out = key;
  for (uint8_t& byte : out) byte ^= constant;
  return out;
}

Bytes Concat(const std::string& header, const Bytes& data) {
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// ISO/IEC 9797-1 MAC algorithm 1: the last block of a zero-IV CBC
// encryption (the input is whole blocks here), its leftmost 4 bytes.
Bytes CbcMac4(const Bytes& key, const Bytes& message) {
  const Bytes cipher = reference::Cipher(CbcName('T', key.size()), key, {}, message, true);
  // A failed encryption can leave fewer than 8 bytes, and the iterators below would then point
  // before the start.
  if (cipher.size() < 8) return {};
  return Bytes(cipher.end() - 8, cipher.end() - 4);
}

}  // namespace

BindingKeys Derive(char version, const Bytes& kbpk) {
  if (version == 'A' || version == 'C') return {Xored(kbpk, 0x45), Xored(kbpk, 0x4D)};
  // The two derivations differ in the usage byte alone: 0 for the encryption key, 1 for the MAC
  // key.
  return {DeriveOne(version, kbpk, 0), DeriveOne(version, kbpk, 1)};
}

std::string Wrap(char version, const Bytes& kbpk, const std::string& header, const Bytes& payload) {
  const BindingKeys keys = Derive(version, kbpk);
  const char algorithm = version == 'D' ? 'A' : 'T';
  Bytes cipher;
  Bytes mac;
  if (version == 'A' || version == 'C') {
    // The IV is the header's first 8 characters as bytes, so header must already hold its final
    // length digits here.
    const Bytes iv(header.begin(), header.begin() + 8);
    cipher = reference::Cipher(CbcName('T', kbpk.size()), keys.kbek, iv, payload, true);
    mac = CbcMac4(keys.kbmk, Concat(header, cipher));
  } else {
    // The MAC has to exist before the encryption because it serves as the IV; its 8 or 16 bytes
    // match the cipher's block size.
    mac = Cmac(algorithm, keys.kbmk, Concat(header, payload));
    cipher = reference::Cipher(CbcName(algorithm, kbpk.size()), keys.kbek, mac, payload, true);
  }
  return header + Hex(cipher) + Hex(mac);
}

Bytes Unwrap(char version, const Bytes& kbpk, const std::string& block, std::size_t header_length) {
  const BindingKeys keys = Derive(version, kbpk);
  const char algorithm = version == 'D' ? 'A' : 'T';
  const std::size_t mac_hex = version == 'D' ? 32 : version == 'B' ? 16 : 8;
  const std::string header = block.substr(0, header_length);
  // The ciphertext lies between header and MAC: a version B block of 80 characters with a
  // 16-character header leaves 80 - 16 - 16 = 48 digits, 24 bytes. The block must be at least as
  // long as header and MAC together.
  const Bytes cipher = FromHex(block.substr(header_length, block.size() - header_length - mac_hex));
  const Bytes mac = FromHex(block.substr(block.size() - mac_hex));
  if (version == 'A' || version == 'C') {
    if (CbcMac4(keys.kbmk, Concat(header, cipher)) != mac) return {};
    const Bytes iv(header.begin(), header.begin() + 8);
    return reference::Cipher(CbcName('T', kbpk.size()), keys.kbek, iv, cipher, false);
  }
  const Bytes payload =
      reference::Cipher(CbcName(algorithm, kbpk.size()), keys.kbek, mac, cipher, false);
  // Unlike in versions A and C, the MAC covers the clear payload, so the check has to wait for the
  // decryption.
  if (Cmac(algorithm, keys.kbmk, Concat(header, payload)) != mac) return {};
  return payload;
}

Bytes Payload(const Bytes& key, const Bytes& padding) {
  // A 16-byte key gives 128, written 00 80; a 32-byte key gives 256, written 01 00. Wrap adds no
  // padding, so the whole payload must fill cipher blocks: 2 + 16 needs 6 more bytes to reach 24
  // with an 8-byte block.
  const std::size_t bits = key.size() * 8;
  Bytes out(2 + key.size() + padding.size());
  out[0] = static_cast<uint8_t>(bits >> 8);
  out[1] = static_cast<uint8_t>(bits);
  std::copy(key.begin(), key.end(), out.begin() + 2);
  std::copy(padding.begin(), padding.end(), out.begin() + 2 + static_cast<long>(key.size()));
  return out;
}

Bytes LegacyKcv(char algorithm, const Bytes& key, std::size_t length) {
  const Bytes openssl_key = AsOpenSslKey(key);
  const Bytes zero(algorithm == 'A' ? 16 : 8, 0);
  Bytes block =
      reference::Cipher(EcbName(algorithm, openssl_key.size()), openssl_key, {}, zero, true);
  // A length beyond the cipher block would be filled up with zero bytes, so callers stay within 8
  // bytes, or 16 for AES.
  block.resize(length);
  return block;
}

Bytes CmacKcv(char algorithm, const Bytes& key, std::size_t length) {
  Bytes tag = Cmac(algorithm, key, Bytes(algorithm == 'A' ? 16 : 8, 0));
  tag.resize(length);
  return tag;
}

}  // namespace decryptdll::test::key_block_reference
