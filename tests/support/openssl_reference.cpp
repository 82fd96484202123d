#include "support/openssl_reference.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <bit>
#include <memory>

namespace decryptdll::test::reference {
namespace {

Bytes Concat(const Bytes& left, const Bytes& right) {
  Bytes out = left;
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

Bytes BigEndian32(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

const Bytes kKeyMask = FromHex("C0C0C0C000000000C0C0C0C000000000");
const Bytes kPinMask = FromHex("00000000000000FF00000000000000FF");
const Bytes kDataMask = FromHex("0000000000FF00000000000000FF0000");

// X9.24-3 derivation data: version 01, key block counter 01, the usage,
// AES-128 (0002), the length field, then eight bytes of KSN data.
Bytes AesDerivationData(uint16_t usage, uint16_t length_field, const Bytes& tail8) {
  const Bytes head = {
      0x01, 0x01, static_cast<uint8_t>(usage >> 8),        static_cast<uint8_t>(usage),
      0x00, 0x02, static_cast<uint8_t>(length_field >> 8), static_cast<uint8_t>(length_field)};
  EXPECT_EQ(tail8.size(), 8u);
  return Concat(head, tail8);
}

}  // namespace

Bytes Cipher(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& data,
             bool encrypt) {
  std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
      EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr), &EVP_CIPHER_free);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  if (!cipher || !ctx) {
    ADD_FAILURE() << "OpenSSL has no cipher " << name;
    return {};
  }
  const auto key_length = static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher.get()));
  const auto iv_length = static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher.get()));
  if (key.size() != key_length) {
    ADD_FAILURE() << name << " key of " << key.size() << " bytes, needs " << key_length;
    return {};
  }
  if (!iv.empty() && iv.size() < iv_length) {
    ADD_FAILURE() << name << " IV of " << iv.size() << " bytes, needs " << iv_length;
    return {};
  }
  const Bytes zero_iv(iv_length, 0);
  const uint8_t* iv_data = iv_length == 0 ? nullptr : iv.empty() ? zero_iv.data() : iv.data();
  Bytes out(data.size() + 32);
  int written = 0;
  int final_written = 0;
  if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), iv_data, encrypt ? 1 : 0, nullptr) !=
          1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(),
                       static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final_written) != 1) {
    ADD_FAILURE() << "OpenSSL " << name << " failed on " << data.size() << " bytes";
    return {};
  }
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

Bytes DesEcb(const Bytes& key8, const Bytes& data, bool encrypt) {
  if (key8.size() != 8) {
    ADD_FAILURE() << "DES key of " << key8.size() << " bytes";
    return {};
  }
  return Cipher("DES-EDE3-ECB", Concat(Concat(key8, key8), key8), {}, data, encrypt);
}

Bytes TdesEcb(const Bytes& key16, const Bytes& data, bool encrypt) {
  return Cipher("DES-EDE-ECB", key16, {}, data, encrypt);
}

Bytes TdesCbc(const Bytes& key16, const Bytes& iv, const Bytes& data, bool encrypt) {
  return Cipher("DES-EDE-CBC", key16, iv, data, encrypt);
}

Bytes AesEcb(const Bytes& key, const Bytes& data, bool encrypt) {
  return Cipher("AES-" + std::to_string(8 * key.size()) + "-ECB", key, {}, data, encrypt);
}

Bytes AesCbc(const Bytes& key16, const Bytes& iv, const Bytes& data, bool encrypt) {
  return Cipher("AES-128-CBC", key16, iv, data, encrypt);
}

Bytes DesKcv(const Bytes& key8) { return Slice(DesEcb(key8, Bytes(8, 0)), 0, 3); }

Bytes TdesKcv(const Bytes& key16) { return Slice(TdesEcb(key16, Bytes(8, 0)), 0, 3); }

Bytes HmacSha256(const Bytes& key, const Bytes& message) {
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr),
                                                        &EVP_MAC_free);
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(
      mac ? EVP_MAC_CTX_new(mac.get()) : nullptr, &EVP_MAC_CTX_free);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  Bytes out(32);
  std::size_t length = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), message.data(), message.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out.data(), &length, out.size()) != 1 || length != 32) {
    ADD_FAILURE() << "OpenSSL HMAC-SHA-256 failed";
    return {};
  }
  return out;
}

Bytes Xor(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) {
    ADD_FAILURE() << "XOR of " << a.size() << " and " << b.size() << " bytes";
    return {};
  }
  Bytes out = a;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= b[i];
  return out;
}

uint32_t TdesCounter(const Bytes& ksn10) {
  const Bytes tail = Slice(ksn10, 7, 3);
  return (static_cast<uint32_t>(tail[0] & 0x1F) << 16) | (static_cast<uint32_t>(tail[1]) << 8) |
         tail[2];
}

Bytes Ipek(const Bytes& bdk16, const Bytes& ksn) {
  Bytes reg = Slice(ksn, 0, 8);
  reg[7] &= 0xE0;
  return Concat(TdesEcb(bdk16, reg), TdesEcb(Xor(bdk16, kKeyMask), reg));
}

Bytes NonReversibleKey(const Bytes& key16, const Bytes& cr8) {
  // One half: KR xor DES(KL, CR xor KR).
  auto half = [&cr8](const Bytes& key) {
    const Bytes left = Slice(key, 0, 8);
    const Bytes right = Slice(key, 8, 8);
    return Xor(DesEcb(left, Xor(cr8, right)), right);
  };
  const Bytes right = half(key16);
  const Bytes left = half(Xor(key16, kKeyMask));
  return Concat(left, right);
}

Bytes TransactionKey(const Bytes& bdk16, const Bytes& ksn10) {
  Bytes key = Ipek(bdk16, ksn10);
  const uint32_t counter = TdesCounter(ksn10);
  // The rightmost eight KSN bytes, the counter bits set one at a time.
  Bytes cr = Slice(ksn10, 2, 8);
  uint32_t reg = 0;
  for (uint32_t bit = 0x100000; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    reg |= bit;
    cr[5] = static_cast<uint8_t>((cr[5] & 0xE0) | (reg >> 16));
    cr[6] = static_cast<uint8_t>(reg >> 8);
    cr[7] = static_cast<uint8_t>(reg);
    key = NonReversibleKey(key, cr);
  }
  return key;
}

Bytes PinKey(const Bytes& bdk16, const Bytes& ksn10) {
  return Xor(TransactionKey(bdk16, ksn10), kPinMask);
}

Bytes DataKey(const Bytes& bdk16, const Bytes& ksn10) {
  const Bytes variant = Xor(TransactionKey(bdk16, ksn10), kDataMask);
  return Concat(TdesEcb(variant, Slice(variant, 0, 8)), TdesEcb(variant, Slice(variant, 8, 8)));
}

uint32_t LastForwardCounter(uint32_t counter) {
  while (std::popcount(counter) > 10) --counter;
  return counter;
}

uint32_t AesCounter(const Bytes& ksn12) {
  const Bytes tail = Slice(ksn12, 8, 4);
  return (static_cast<uint32_t>(tail[0]) << 24) | (static_cast<uint32_t>(tail[1]) << 16) |
         (static_cast<uint32_t>(tail[2]) << 8) | tail[3];
}

Bytes AesInitialKey(const Bytes& bdk16, const Bytes& ksn12, uint16_t length_field) {
  return AesEcb(bdk16, AesDerivationData(0x8001, length_field, Slice(ksn12, 0, 8)));
}

Bytes AesWorkingKeyAt(const Bytes& initial_key, const Bytes& ksn12, uint32_t counter,
                      uint16_t usage) {
  const Bytes id_right = Slice(ksn12, 4, 4);
  Bytes key = initial_key;
  uint32_t walked = 0;
  for (uint64_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    walked |= static_cast<uint32_t>(bit);
    key = AesEcb(key, AesDerivationData(0x8000, 0x0080, Concat(id_right, BigEndian32(walked))));
  }
  return AesEcb(key, AesDerivationData(usage, 0x0080, Concat(id_right, BigEndian32(counter))));
}

Bytes AesWorkingKeyFrom(const Bytes& initial_key, const Bytes& ksn12, uint16_t usage) {
  return AesWorkingKeyAt(initial_key, ksn12, AesCounter(ksn12), usage);
}

Bytes AesWorkingKey(const Bytes& bdk16, const Bytes& ksn12, uint16_t usage) {
  return AesWorkingKeyFrom(AesInitialKey(bdk16, ksn12, 0x0000), ksn12, usage);
}

}  // namespace decryptdll::test::reference
