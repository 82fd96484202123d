/*
 * Computes the values the tool's tests compare against, using OpenSSL primitives. The
 * unnamed-namespace helpers lay out input blocks, name ciphers and run them; the functions after
 * them chain these steps. For DUKPT, the initial key comes first and is then the input of the
 * working-key derivation. PIN blocks are packed from nibbles before enciphering, and the CBC MACs
 * pad first and keep the last block. No state is kept between calls.
 */
#include "interface_reference.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>
#include <vector>

#include "support/openssl_reference.h"

namespace decryptdll::tool_test::reference {
namespace {

namespace ref = test::reference;

Bytes Concat(const Bytes& left, const Bytes& right) {
  Bytes out = left;
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

// Writes two bytes at |out|, high byte first: 0x8001 becomes 80 01.
void PutBigEndian16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

// ANSI X9.24-3 derivation data (version 01, key block counter, key usage,
// algorithm, length field, eight bytes of KSN data) enciphered under |key|
// once per block of the derived key.
Bytes DeriveAes(const Bytes& key, uint16_t usage, const AesDukptKeyType& type,
                uint16_t length_field, const Bytes& tail8) {
  // |tail8| must be exactly 8 bytes, because the copy below fills data bytes 8 to 15 without a
  // bound of its own.
  Bytes data(16, 0);
  data[0] = 0x01;
  PutBigEndian16(&data[2], usage);
  PutBigEndian16(&data[4], type.indicator);
  PutBigEndian16(&data[6], length_field);
  std::copy(tail8.begin(), tail8.end(), data.begin() + 8);
  Bytes out;
  // The block counter starts at 1 and goes into byte 1 before each encipherment. A 128-bit key
  // takes one pass; 192 and 256 bits take two.
  for (uint8_t block = 1; out.size() < type.bits / 8u; ++block) {
    data[1] = block;
    out = Concat(out, ref::AesEcb(key, data));
  }
  // For 192 bits the two blocks give 32 bytes, of which the first 24 are the key.
  out.resize(type.bits / 8u);
  return out;
}

// KSN bytes 4-7 (the right half of the initial key ID), then |counter|.
Bytes CounterTail(const Bytes& ksn12, uint32_t counter) {
  // KSN 123456789012345600000001 with counter 1 gives 90 12 34 56 00 00 00 01.
  Bytes tail(ksn12.begin() + 4, ksn12.begin() + 8);
  for (int shift = 24; shift >= 0; shift -= 8)
    tail.push_back(static_cast<uint8_t>(counter >> shift));
  return tail;
}

// A Triple-DES or single-DES key as the three keys of DES-EDE3.
Bytes ThreeKeys(const Bytes& key) {
  // With three equal keys the first encipher and the decipher cancel, so DES-EDE3 acts as single
  // DES. A 16-byte key becomes K1, K2, K1.
  if (key.size() == 8) return Concat(Concat(key, key), key);
  if (key.size() == 16) return Concat(key, test::Slice(key, 0, 8));
  return key;
}

std::string AesName(const Bytes& key, const char* mode) {
  return "AES-" + std::to_string(8 * key.size()) + "-" + mode;
}

// ---- PIN fields ----

Bytes Pack(const std::vector<int>& nibbles) {
  // The first nibble of a pair is the high half of its byte. Each value must be 0 to 15, and a
  // nibble left over from an odd count is dropped.
  Bytes out(nibbles.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
  }
  return out;
}

int Nibble(const Bytes& bytes, std::size_t i) {
  return i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F;
}

// Control nibble, PIN length, PIN digits; the rest of the 16 nibbles from
// |fill_nibble|.
template <typename Fill>
Bytes PinField(int control, const std::string& pin, Fill fill_nibble) {
  // PIN 1234 with control 0 and F fill packs to 04 12 34 FF FF FF FF FF. The fill function gets
  // the nibble's position in the field, 6 on its first call here, not a count from zero.
  std::vector<int> nibbles = {control, static_cast<int>(pin.size())};
  for (const char digit : pin) nibbles.push_back(digit - '0');
  while (nibbles.size() < 16) nibbles.push_back(fill_nibble(nibbles.size()));
  return Pack(nibbles);
}

// Formats 0 and 3: four zero nibbles and the twelve rightmost PAN digits
// before the check digit.
Bytes PanField0(const std::string& pan) {
  // PAN 4012345678909 loses its check digit 9 and gives 00 00 40 12 34 56 78 90. Shorter PANs get
  // zeros on the left.
  std::string digits = pan.substr(0, pan.size() - 1);
  if (digits.size() > 12) digits = digits.substr(digits.size() - 12);
  digits = std::string(12 - digits.size(), '0') + digits;
  std::vector<int> nibbles = {0, 0, 0, 0};
  for (const char digit : digits) nibbles.push_back(digit - '0');
  return Pack(nibbles);
}

// Format 4: the PAN's length less 12, the PAN (at least 12 digits, zeros on
// the left), zeros to 32 nibbles.
Bytes PanField4(const std::string& pan) {
  const std::string digits = pan.size() < 12 ? std::string(12 - pan.size(), '0') + pan : pan;
  // PAN 4111111111111111 has 16 digits, so the first nibble is 4 and the field starts 44 11 11.
  std::vector<int> nibbles = {pan.size() > 12 ? static_cast<int>(pan.size() - 12) : 0};
  for (const char digit : digits) nibbles.push_back(digit - '0');
  nibbles.resize(32, 0);
  return Pack(nibbles);
}

Bytes TdesEncipher(const Bytes& key, const Bytes& block) {
  return ref::Cipher("DES-EDE3-ECB", ThreeKeys(key), {}, block, true);
}

Bytes CbcLastBlock(const std::string& cipher, const Bytes& key, const Bytes& padded,
                   std::size_t n) {
  const Bytes chain = ref::Cipher(cipher, key, {}, padded, true);
  // Output shorter than one block gives empty bytes, since stepping back |n| from its end would
  // pass the beginning.
  return chain.size() < n ? Bytes() : Bytes(chain.end() - static_cast<long>(n), chain.end());
}

Bytes EvpMac(const char* algorithm, OSSL_PARAM* params, const Bytes& key, const Bytes& message) {
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, algorithm, nullptr),
                                                        &EVP_MAC_free);
  // Declared after |mac|, so it is released first. If the fetch fails no context is made, and the
  // check below reports it.
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(
      mac ? EVP_MAC_CTX_new(mac.get()) : nullptr, &EVP_MAC_CTX_free);
  uint8_t out[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  // The parameters go in with the key because they name the cipher or digest the MAC needs.
  if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), message.data(), message.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out, &length, sizeof out) != 1) {
    ADD_FAILURE() << "OpenSSL " << algorithm << " failed";
    return {};
  }
  return Bytes(out, out + length);
}

}  // namespace

// Lengths other than 16 and 24 are taken as AES-256, without a check.
const AesDukptKeyType& AesTypeOfKey(std::size_t bytes) {
  return bytes == 16   ? kAesDukptKeyTypes[2]
         : bytes == 24 ? kAesDukptKeyTypes[3]
                       : kAesDukptKeyTypes[4];
}

Bytes AesDukptInitialKey(const Bytes& bdk, const Bytes& ksn12, bool standard) {
  const AesDukptKeyType& type = AesTypeOfKey(bdk.size());
  // The BDK's own type goes in, so the initial key comes out as long as the BDK.
  return DeriveAes(bdk, 0x8001, type, standard ? type.bits : 0, test::Slice(ksn12, 0, 8));
}

Bytes AesDukptWorkingKey(const Bytes& initial_key, const Bytes& ksn12, uint16_t usage,
                         const AesDukptKeyType& type) {
  const AesDukptKeyType& chain = AesTypeOfKey(initial_key.size());
  // |ksn12| must have 12 bytes. The top byte is widened to unsigned before the shift, so a value
  // of 0x80 or more does not reach the sign bit of an int.
  const uint32_t counter =
      static_cast<uint32_t>(ksn12[8]) << 24 | ksn12[9] << 16 | ksn12[10] << 8 | ksn12[11];
  // The intermediate derivation keys along the counter's one-bits, bit 31
  // first (key usage 8000, the BDK's type).
  Bytes key = initial_key;
  // Holds the one-bits used so far. Counter 6 derives a key for 4, then from it a key for 6.
  uint32_t taken = 0;
  for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    taken |= bit;
    key = DeriveAes(key, 0x8000, chain, chain.bits, CounterTail(ksn12, taken));
  }
  // Only this last step uses the caller's usage and type, so the result may differ in length from
  // the chain keys. With counter 0 the loop derives nothing and the initial key is used directly.
  return DeriveAes(key, usage, type, type.bits, CounterTail(ksn12, counter));
}

Bytes PinBlock(int format, const Bytes& key, const std::string& pin, const std::string& pan,
               const Bytes& fill) {
  const auto f = [](std::size_t) { return 0xF; };
  // Reads |fill| at the field's own position, so nibbles hidden by the PIN are skipped, not
  // shifted.
  const auto from_fill = [&](std::size_t i) { return Nibble(fill, i); };
  switch (format) {
    case 0:
      return TdesEncipher(key, ref::Xor(PinField(0, pin, f), PanField0(pan)));
    case 1:
      return TdesEncipher(key, PinField(1, pin, from_fill));
    case 2:
      return TdesEncipher(key, PinField(2, pin, f));
    case 3:
      return TdesEncipher(key, ref::Xor(PinField(3, pin, from_fill), PanField0(pan)));
    default: {
      // E(K, E(K, PIN field) xor PAN field).
      const Bytes field = Concat(PinField(4, pin, [](std::size_t) { return 0xA; }), fill);
      return ref::AesEcb(key, ref::Xor(ref::AesEcb(key, field), PanField4(pan)));
    }
  }
}

Bytes Iso9797Pad(const Bytes& message, int method, std::size_t n) {
  Bytes padded = message;
  // The marker goes on even when the message already fills its blocks: 8 bytes with |n| 8 become
  // 16. An empty message still gets one block under each method.
  if (method == 2) padded.push_back(0x80);
  while (padded.empty() || padded.size() % n != 0) padded.push_back(0x00);
  if (method == 3) {
    // A block holding the message's length in bits, before the message.
    Bytes length(n, 0);
    // Counts the message before padding: 4 bytes are 32 bits, so the length block ends in 20.
    const uint64_t bits = 8 * static_cast<uint64_t>(message.size());
    for (std::size_t i = 0; i < 8 && i < n; ++i)
      length[n - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    padded = Concat(length, padded);
  }
  return padded;
}

Bytes Iso9797Mac1(const Bytes& key, bool aes, const Bytes& message, int padding) {
  const std::size_t n = aes ? 16 : 8;
  const Bytes padded = Iso9797Pad(message, padding, n);
  return aes ? CbcLastBlock(AesName(key, "CBC"), key, padded, n)
             : CbcLastBlock("DES-EDE3-CBC", ThreeKeys(key), padded, n);
}

Bytes Iso9797Mac3(const Bytes& key16, const Bytes& message, int padding) {
  // The first half of the key runs the CBC chain and the final encipherment; the second half is
  // used only for the decipherment between them.
  const Bytes k = test::Slice(key16, 0, 8), k_prime = test::Slice(key16, 8, 8);
  const Bytes h = CbcLastBlock("DES-EDE3-CBC", ThreeKeys(k), Iso9797Pad(message, padding, 8), 8);
  return ref::DesEcb(k, ref::DesEcb(k_prime, h, false), true);
}

Bytes Cmac(const Bytes& key, bool aes, const Bytes& message) {
  const std::string cipher = aes ? AesName(key, "CBC") : "DES-EDE3-CBC";
  // The parameter points into |cipher|, which must live until EvpMac returns. The message goes in
  // unpadded, as CMAC does its own padding.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(cipher.c_str()), 0),
      OSSL_PARAM_construct_end()};
  return EvpMac("CMAC", params, aes ? key : ThreeKeys(key), message);
}

Bytes HmacSha256(const Bytes& key, const Bytes& message) {
  // A writable array, because the parameter constructor takes a non-const char pointer.
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  return EvpMac("HMAC", params, key, message);
}

}  // namespace decryptdll::tool_test::reference
