// TdesCipher against OpenSSL on fuzzed keys and data: single DES and
// two-key Triple-DES, ECB and CBC, both directions.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ciphers/tdes_cipher.h"
#include "differential.h"

using namespace decryptdll;
using namespace decryptdll::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const bool triple = input.Bool();
  const bool cbc = input.Bool();
  const bool encrypt = input.Bool();
  const auto key = input.Bytes(16);
  const auto iv = input.Bytes(8);
  auto blocks = input.Rest();
  // Whole 8-byte blocks only, at most 512: 15 remaining bytes become 8, and 5,000 become 4,096.
  // Raising the cap past 65,535 blocks would break the uint16_t count the CBC calls take.
  blocks.resize(std::min<std::size_t>(blocks.size() / 8 * 8, 8 * 512));
  if (blocks.empty()) return 0;

  // OpenSSL's two-key Triple-DES is K1 K2 K1; single DES is K1 K1 K1.
  std::vector<uint8_t> key24(key.begin(), key.begin() + 8);
  // The middle key is bytes 8 to 15 for Triple-DES and bytes 0 to 7 again for single DES. With
  // three equal keys the encrypt-decrypt-encrypt chain cancels down to one DES pass, so the same
  // OpenSSL cipher serves as reference for both modes.
  key24.insert(key24.end(), key.begin() + (triple ? 8 : 0), key.begin() + (triple ? 16 : 8));
  key24.insert(key24.end(), key.begin(), key.begin() + 8);
  const auto expected = OpenSslCipher(cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb(), key24.data(),
                                      iv.data(), blocks, encrypt);

  TdesCipher cipher;
  // The cipher calls work in place, so they get a copy of the input that OpenSSL was given.
  std::vector<uint8_t> actual = blocks;
  const auto count = static_cast<uint32_t>(blocks.size() / 8);
  if (cbc) {
    // At most 512 here, so the narrowing loses nothing.
    const auto n = static_cast<uint16_t>(count);
    if (triple) {
      encrypt ? cipher.TdesCbcEncrypt(actual.data(), key.data(), iv.data(), n)
              : cipher.TdesCbcDecrypt(actual.data(), key.data(), iv.data(), n);
    } else {
      encrypt ? cipher.DesCbcEncrypt(actual.data(), key.data(), iv.data(), n)
              : cipher.DesCbcDecrypt(actual.data(), key.data(), iv.data(), n);
    }
  } else if (triple) {
    encrypt ? cipher.TdesEncrypt(actual.data(), key.data(), count)
            : cipher.TdesDecrypt(actual.data(), key.data(), count);
  } else {
    encrypt ? cipher.DesEncrypt(actual.data(), key.data(), count)
            : cipher.DesDecrypt(actual.data(), key.data(), count);
  }
  FUZZ_CHECK(actual == expected);
  return 0;
}
