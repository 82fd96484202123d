// The PIN-block tests' reference, and its own check against published known
// answers (ANSI X9.24-1 and X9.24-3 examples).
#include "pin_block_reference.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>

#include "support/test_util.h"

namespace decryptdll::test::pinref {
namespace {

Bytes EvpEncrypt(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& block) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const Bytes iv(16, 0);
  Bytes out(block.size() + 16);
  int written = 0;
  int final_written = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data()), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(
      EVP_EncryptUpdate(ctx, out.data(), &written, block.data(), static_cast<int>(block.size())),
      1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + written, &final_written), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

Bytes DerivationData(uint16_t usage, uint16_t length_field, const Bytes& data) {
  Bytes dd = {
      0x01, 0x01, static_cast<uint8_t>(usage >> 8),        static_cast<uint8_t>(usage),
      0x00, 0x02, static_cast<uint8_t>(length_field >> 8), static_cast<uint8_t>(length_field)};
  dd.insert(dd.end(), data.begin(), data.end());
  return dd;
}

Bytes Be32(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

}  // namespace

Bytes AesEncrypt(const Bytes& key, const Bytes& block) {
  return EvpEncrypt(EVP_aes_128_cbc(), key, block);
}

Bytes TdesEncrypt(const Bytes& key, const Bytes& block) {
  return EvpEncrypt(EVP_des_ede_ecb(), key, block);
}

Bytes Xor(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  for (std::size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] ^= b[i];
  return out;
}

Bytes TdesIpek(const Bytes& bdk, const Bytes& ksn) {
  Bytes reg(ksn.begin(), ksn.begin() + 8);
  reg[7] &= 0xE0;
  const Bytes left = TdesEncrypt(bdk, reg);
  const Bytes right = TdesEncrypt(Xor(bdk, FromHex("C0C0C0C000000000C0C0C0C000000000")), reg);
  Bytes out(left);
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

Bytes AesDukptInitialKey(const Bytes& bdk, const Bytes& ksn, uint16_t length_field) {
  return AesEncrypt(bdk, DerivationData(0x8001, length_field, Bytes(ksn.begin(), ksn.begin() + 8)));
}

Bytes AesDukptPinKey(const Bytes& initial_key, const Bytes& ksn) {
  const Bytes id_right(ksn.begin() + 4, ksn.begin() + 8);
  const uint32_t counter = static_cast<uint32_t>(ksn[8]) << 24 |
                           static_cast<uint32_t>(ksn[9]) << 16 |
                           static_cast<uint32_t>(ksn[10]) << 8 | ksn[11];
  auto data_for = [&](uint32_t value) {
    Bytes data(id_right);
    const Bytes be = Be32(value);
    data.insert(data.end(), be.begin(), be.end());
    return data;
  };
  Bytes key = initial_key;
  uint32_t walked = 0;
  for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    walked |= bit;
    key = AesEncrypt(key, DerivationData(0x8000, 0x0080, data_for(walked)));
  }
  return AesEncrypt(key, DerivationData(0x1000, 0x0080, data_for(counter)));
}

Bytes LibraryAesPinKey(int method, const Bytes& bdk, const Bytes& ksn) {
  const Bytes initial = method == 1 ? TdesIpek(bdk, ksn) : AesDukptInitialKey(bdk, ksn, 0x0000);
  return AesDukptPinKey(initial, ksn);
}

Bytes EncipherFormat4(const Bytes& key, const Bytes& pin_field, const Bytes& pan_field) {
  return AesEncrypt(key, Xor(AesEncrypt(key, pin_field), pan_field));
}

std::string Format4PanFieldText(const std::string& pan) {
  char text[64];
  if (pan.size() >= 12) {
    std::snprintf(text, sizeof text, "%d%s", static_cast<int>(pan.size()) - 12, pan.c_str());
  } else {
    std::snprintf(text, sizeof text, "0%012lld", pan.empty() ? 0LL : std::stoll(pan));
  }
  std::string field(text);
  field.resize(32, '0');
  return field;
}

std::string Format0PanFieldText(const std::string& pan) {
  const std::string right = pan.size() > 12 ? pan.substr(pan.size() - 12) : pan;
  return "0000" + std::string(12 - right.size(), '0') + right;
}

std::string Format4PinFieldText(const std::string& pin, const std::string& random_half) {
  std::string field = "4";
  field += "0123456789ABCDEF"[pin.size() & 0x0F];
  field += pin;
  field.resize(16, 'A');
  return field + random_half;
}

std::string Format0PinFieldText(const std::string& pin) {
  std::string field = "0";
  field += "0123456789ABCDEF"[pin.size() & 0x0F];
  field += pin;
  field.resize(16, 'F');
  return field;
}

namespace {

// ANSI X9.24-1 example: the initial key of BDK 0123...3210 and KSN
// FFFF9876543210E00000.
TEST(PinBlockReference, TdesIpekMatchesX924Example) {
  EXPECT_EQ(
      Hex(TdesIpek(FromHex("0123456789ABCDEFFEDCBA9876543210"), FromHex("FFFF9876543210E00001"))),
      "6AC292FAA1315B4D858AB3A3D7D5933A");
}

// ANSI X9.24-1 example: the format 0 block of PIN 1234 and PAN 4012345678909
// under the PIN key of counter 1.
TEST(PinBlockReference, Format0ExampleUnderCounterOnePinKey) {
  const Bytes block =
      Xor(FromHex(Format0PinFieldText("1234")), FromHex(Format0PanFieldText("401234567890")));
  EXPECT_EQ(Hex(block), "041274EDCBA9876F");
  EXPECT_EQ(Hex(TdesEncrypt(FromHex("042666B49184CF5C68DE9628D0397B36"), block)),
            "1B9C1845EB993A7A");
}

// ANSI X9.24-3 AES-128 example: BDK FEDCBA9876543210F1F1F1F1F1F1F1F1,
// initial key ID 1234567890123456, counter 1.
TEST(PinBlockReference, AesDukptMatchesX924Part3Example) {
  const Bytes bdk = FromHex("FEDCBA9876543210F1F1F1F1F1F1F1F1");
  const Bytes ksn = FromHex("123456789012345600000001");
  const Bytes initial = AesDukptInitialKey(bdk, ksn, 0x0080);
  EXPECT_EQ(Hex(initial), "1273671EA26AC29AFA4D1084127652A1");
  EXPECT_EQ(Hex(AesDukptPinKey(initial, ksn)), "AF8CB133A78F8DC2D1359F18527593FB");
  // The library's zero length field gives another initial key.
  EXPECT_NE(Hex(AesDukptInitialKey(bdk, ksn, 0x0000)), Hex(initial));
}

TEST(PinBlockReference, PanFieldTexts) {
  EXPECT_EQ(Format4PanFieldText("4111111111111111"), "44111111111111111000000000000000");
  EXPECT_EQ(Format4PanFieldText("12345"), "00000000123450000000000000000000");
  EXPECT_EQ(Format0PanFieldText("4012345678909"), "0000012345678909");
}

}  // namespace
}  // namespace decryptdll::test::pinref
