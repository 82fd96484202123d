// An independent reference for the transaction tests: ANSI X9.24-1 host-side
// DUKPT (IPEK, non-reversible key generation along the counter's one-bits,
// the PIN and data variants) and ANSI X9.24-3 AES-128 DUKPT, written
// literally on OpenSSL's EVP ciphers, plus EVP CBC helpers. It shares no code
// with the library; its own known answers are checked in
// reference_keys_test.cpp.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "support/test_util.h"

namespace decryptdll::test::reference {

using Block8 = std::array<uint8_t, 8>;
using Key16Bytes = std::array<uint8_t, 16>;

// One EVP operation without padding; |key| must have the cipher's length.
inline Bytes EvpCrypt(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv,
                      const Bytes& in, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(in.size() + 32);
  int written = 0;
  int final_written = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + written, &final_written), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

// Two-key Triple-DES as OpenSSL's three-key cipher with K1 K2 K1.
inline std::array<uint8_t, 24> TripleKey(const uint8_t key[16]) {
  std::array<uint8_t, 24> k{};
  for (int i = 0; i < 16; ++i) k[i] = key[i];
  for (int i = 0; i < 8; ++i) k[16 + i] = key[i];
  return k;
}

inline Bytes TdesCbc(const uint8_t key[16], const uint8_t iv[8], const Bytes& in, bool encrypt) {
  const auto k = TripleKey(key);
  return EvpCrypt(EVP_des_ede3_cbc(), k.data(), iv, in, encrypt);
}

inline Bytes AesCbc(const uint8_t key[16], const uint8_t iv[16], const Bytes& in, bool encrypt) {
  return EvpCrypt(EVP_aes_128_cbc(), key, iv, in, encrypt);
}

inline Block8 TdesEcbEncrypt(const uint8_t key[16], const uint8_t block[8]) {
  const auto k = TripleKey(key);
  const Bytes out = EvpCrypt(EVP_des_ede3_ecb(), k.data(), nullptr, Bytes(block, block + 8), true);
  Block8 result{};
  for (int i = 0; i < 8; ++i) result[i] = out[i];
  return result;
}

// Single DES as Triple-DES with three equal keys.
inline Block8 DesEcbEncrypt(const uint8_t key[8], const uint8_t block[8]) {
  uint8_t k[16];
  for (int i = 0; i < 8; ++i) k[i] = k[8 + i] = key[i];
  return TdesEcbEncrypt(k, block);
}

inline Key16Bytes XorMask(const Key16Bytes& key, const Key16Bytes& mask) {
  Key16Bytes out{};
  for (int i = 0; i < 16; ++i) out[i] = key[i] ^ mask[i];
  return out;
}

constexpr Key16Bytes kKeyMask = {0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0,
                                 0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0};
constexpr Key16Bytes kPinMask = {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0xFF};
constexpr Key16Bytes kDataMask = {0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0};

inline uint32_t Counter(const uint8_t ksn[10]) {
  return (static_cast<uint32_t>(ksn[7] & 0x1F) << 16) | (static_cast<uint32_t>(ksn[8]) << 8) |
         ksn[9];
}

// ANSI X9.24-1 initial PIN encryption key.
inline Key16Bytes Ipek(const uint8_t bdk_bytes[16], const uint8_t ksn[10]) {
  uint8_t r[8];
  for (int i = 0; i < 8; ++i) r[i] = ksn[i];
  r[7] &= 0xE0;
  Key16Bytes bdk{};
  for (int i = 0; i < 16; ++i) bdk[i] = bdk_bytes[i];
  const Key16Bytes bdk2 = XorMask(bdk, kKeyMask);
  const Block8 left = TdesEcbEncrypt(bdk.data(), r);
  const Block8 right = TdesEcbEncrypt(bdk2.data(), r);
  Key16Bytes ipek{};
  for (int i = 0; i < 8; ++i) {
    ipek[i] = left[i];
    ipek[8 + i] = right[i];
  }
  return ipek;
}

// ANSI X9.24-1 non-reversible key generation.
inline Key16Bytes NonReversible(const Key16Bytes& key, const Block8& cr1) {
  auto half = [](const Key16Bytes& k, const Block8& cr) {
    uint8_t in[8];
    for (int i = 0; i < 8; ++i) in[i] = cr[i] ^ k[8 + i];
    Block8 out = DesEcbEncrypt(k.data(), in);
    for (int i = 0; i < 8; ++i) out[i] ^= k[8 + i];
    return out;
  };
  const Block8 right = half(key, cr1);
  const Block8 left = half(XorMask(key, kKeyMask), cr1);
  Key16Bytes out{};
  for (int i = 0; i < 8; ++i) {
    out[i] = left[i];
    out[8 + i] = right[i];
  }
  return out;
}

// The host derivation of the transaction key (valid for counters with at
// most ten one-bits).
inline Key16Bytes TransactionKey(const uint8_t bdk[16], const uint8_t ksn[10]) {
  Key16Bytes key = Ipek(bdk, ksn);
  const uint32_t counter = Counter(ksn);
  uint32_t reg = 0;
  for (uint32_t bit = 0x100000; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    reg |= bit;
    Block8 cr{};
    for (int i = 0; i < 8; ++i) cr[i] = ksn[2 + i];
    cr[5] = static_cast<uint8_t>((cr[5] & 0xE0) | (reg >> 16));
    cr[6] = static_cast<uint8_t>(reg >> 8);
    cr[7] = static_cast<uint8_t>(reg);
    key = NonReversible(key, cr);
  }
  return key;
}

inline Key16Bytes PinKey(const uint8_t bdk[16], const uint8_t ksn[10]) {
  return XorMask(TransactionKey(bdk, ksn), kPinMask);
}

// Data variant, then each half Triple-DES encrypted under the variant key.
inline Key16Bytes DataKey(const uint8_t bdk[16], const uint8_t ksn[10]) {
  const Key16Bytes v = XorMask(TransactionKey(bdk, ksn), kDataMask);
  const Block8 left = TdesEcbEncrypt(v.data(), v.data());
  const Block8 right = TdesEcbEncrypt(v.data(), v.data() + 8);
  Key16Bytes out{};
  for (int i = 0; i < 8; ++i) {
    out[i] = left[i];
    out[8 + i] = right[i];
  }
  return out;
}

// The counter an originator run forward from 1 last produces a key for: the
// largest value not above |counter| with at most ten one-bits.
inline uint32_t LastForwardCounter(uint32_t counter) {
  while (std::popcount(counter) > 10) --counter;
  return counter;
}

// ANSI X9.24-3 AES-128 DUKPT. |initial_length_field| is 0x0080 in the
// standard and 0x0000 in the library's initial-key derivation data.
inline Key16Bytes AesEncryptBlock(const uint8_t key[16], const uint8_t block[16]) {
  const Bytes out = EvpCrypt(EVP_aes_128_ecb(), key, nullptr, Bytes(block, block + 16), true);
  Key16Bytes result{};
  for (int i = 0; i < 16; ++i) result[i] = out[i];
  return result;
}

inline Key16Bytes AesInitialKey(const uint8_t bdk[16], const uint8_t ksn[12],
                                uint16_t initial_length_field) {
  uint8_t dd[16] = {0x01,
                    0x01,
                    0x80,
                    0x01,
                    0x00,
                    0x02,
                    static_cast<uint8_t>(initial_length_field >> 8),
                    static_cast<uint8_t>(initial_length_field)};
  for (int i = 0; i < 8; ++i) dd[8 + i] = ksn[i];
  return AesEncryptBlock(bdk, dd);
}

inline Key16Bytes AesWorkingKeyFrom(const Key16Bytes& initial_key, const uint8_t ksn[12],
                                    uint16_t usage_indicator) {
  const uint32_t counter = (static_cast<uint32_t>(ksn[8]) << 24) |
                           (static_cast<uint32_t>(ksn[9]) << 16) |
                           (static_cast<uint32_t>(ksn[10]) << 8) | ksn[11];
  auto data = [&](uint16_t usage, uint32_t value) {
    std::array<uint8_t, 16> dd = {0x01,
                                  0x01,
                                  static_cast<uint8_t>(usage >> 8),
                                  static_cast<uint8_t>(usage),
                                  0x00,
                                  0x02,
                                  0x00,
                                  0x80,
                                  ksn[4],
                                  ksn[5],
                                  ksn[6],
                                  ksn[7],
                                  static_cast<uint8_t>(value >> 24),
                                  static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value)};
    return dd;
  };
  Key16Bytes key = initial_key;
  uint32_t working = 0;
  for (uint64_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    working |= static_cast<uint32_t>(bit);
    key = AesEncryptBlock(key.data(), data(0x8000, working).data());
  }
  return AesEncryptBlock(key.data(), data(usage_indicator, counter).data());
}

inline constexpr uint16_t kAesPinUsage = 0x1000;
inline constexpr uint16_t kAesDataBothUsage = 0x3002;

// The library's AES DUKPT working key (initial-key length field 0x0000).
inline Key16Bytes AesWorkingKey(const uint8_t bdk[16], const uint8_t ksn[12], uint16_t usage) {
  return AesWorkingKeyFrom(AesInitialKey(bdk, ksn, 0x0000), ksn, usage);
}

inline Bytes ToBytes(const Key16Bytes& key) { return Bytes(key.begin(), key.end()); }

}  // namespace decryptdll::test::reference
