// One-shot OpenSSL ciphers for the differential harnesses (EVP, no padding).
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "fuzz_input.h"

namespace decryptdll::fuzz {

inline std::vector<uint8_t> OpenSslCipher(const EVP_CIPHER* cipher, const uint8_t* key,
                                          const uint8_t* iv, const std::vector<uint8_t>& in,
                                          bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(in.size() + 32);
  int written = 0, final_written = 0;
  const bool ok =
      ctx != nullptr && EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, out.data() + written, &final_written) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) Finding("OpenSSL refused a cipher operation");
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

}  // namespace decryptdll::fuzz
