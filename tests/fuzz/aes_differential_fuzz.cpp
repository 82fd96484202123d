// Both AesCipher paths (portable and, where the processor has it, AES-NI)
// against OpenSSL on fuzzed keys and data: AES-128/192/256 in ECB, CBC,
// CFB-128 and OFB, both directions, in place and out of place.
#include <cstdint>
#include <vector>

#include "ciphers/aes_cipher.h"
#include "differential.h"

using namespace decryptdll;
using namespace decryptdll::fuzz;

namespace {

const EVP_CIPHER* OpenSslAes(int key_bytes, AesMode mode) {
  const int size = key_bytes == 16 ? 0 : key_bytes == 24 ? 1 : 2;
  static const EVP_CIPHER* (*const table[4][3])() = {
      {EVP_aes_128_ecb, EVP_aes_192_ecb, EVP_aes_256_ecb},
      {EVP_aes_128_cbc, EVP_aes_192_cbc, EVP_aes_256_cbc},
      {EVP_aes_128_cfb128, EVP_aes_192_cfb128, EVP_aes_256_cfb128},
      {EVP_aes_128_ofb, EVP_aes_192_ofb, EVP_aes_256_ofb}};
  return table[mode][size]();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const int key_bytes = 16 + 8 * input.Small(0, 2);
  const auto mode = static_cast<AesMode>(input.Small(0, 3));
  const bool encrypt = input.Bool();
  const bool in_place = input.Bool();
  const auto key = input.Bytes(static_cast<std::size_t>(key_bytes));
  const auto iv = input.Bytes(16);
  auto blocks = input.Rest();
  blocks.resize(std::min<std::size_t>(blocks.size() / 16 * 16, 16 * 256));
  if (blocks.empty()) return 0;
  const auto expected =
      OpenSslCipher(OpenSslAes(key_bytes, mode), key.data(), iv.data(), blocks, encrypt);

  for (const auto implementation : {AesImplementation::kPortable, AesImplementation::kAesNi}) {
    if (implementation == AesImplementation::kAesNi && !AesCipher::CpuHasAesNi()) continue;
    AesCipher cipher(implementation);
    cipher.MakeKey(key.data(), key_bytes);
    cipher.SetIv(iv.data());
    std::vector<uint8_t> actual = blocks;
    std::vector<uint8_t> out(blocks.size());
    uint8_t* target = in_place ? actual.data() : out.data();
    const auto length = static_cast<uint32_t>(blocks.size());
    if (encrypt) {
      cipher.Encrypt(actual.data(), target, length, mode);
    } else {
      cipher.Decrypt(actual.data(), target, length, mode);
    }
    FUZZ_CHECK(std::vector<uint8_t>(target, target + length) == expected);
    if (mode == kAesEcb && blocks.size() >= 16) {
      uint8_t one[16];
      encrypt ? cipher.EncryptBlock(blocks.data(), one) : cipher.DecryptBlock(blocks.data(), one);
      FUZZ_CHECK(std::memcmp(one, expected.data(), 16) == 0);
    }
  }
  return 0;
}
