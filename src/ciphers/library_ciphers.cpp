#include "ciphers/library_ciphers.h"

#include <openssl/evp.h>

#include <cstring>

#include "ciphers/zero_iv.h"
#include "frame/openssl_deleters.h"
#include "frame/secure_bytes.h"

namespace decryptdll {
namespace {

// Runs |cipher| without padding over |length| bytes of |data| in place.
bool RunCipher(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, bool encrypt,
               uint8_t* data, int32_t length) noexcept {
  const EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, key, iv, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return false;
  }
  int written = 0;
  if (length > 0 && EVP_CipherUpdate(ctx.get(), data, &written, data, length) != 1) return false;
  int final_written = 0;
  return EVP_CipherFinal_ex(ctx.get(), data + written, &final_written) == 1;
}

}  // namespace

int32_t TdesEcbThreeKey(int32_t direction, const uint8_t key[24], const uint8_t* in, int32_t in_len,
                        uint8_t* out, int32_t out_len) noexcept {
  if (key == nullptr || in == nullptr || out == nullptr) return 0;
  if (direction == kLibraryDecrypt && in_len % 8 != 0) return 0;
  if (out_len % 8 != 0 || out_len < 0) return 0;

  // Any other direction zero-fills the output and reads no input, so the
  // input length does not matter to it.
  if (direction != kLibraryEncrypt && direction != kLibraryDecrypt) {
    std::memset(out, 0, static_cast<std::size_t>(out_len));
    return 1;
  }
  // The input must fit the output when encrypting, and cover it when
  // decrypting; otherwise a caller's buffer would be overrun.
  if (in_len < 0) return 0;
  if (direction == kLibraryEncrypt && in_len > out_len) return 0;
  if (direction == kLibraryDecrypt && out_len > in_len) return 0;
  // memmove: the host may pass the same buffer for input and output.
  const int32_t copied = direction == kLibraryEncrypt ? in_len : out_len;
  std::memmove(out, in, static_cast<std::size_t>(copied));
  std::memset(out + copied, 0, static_cast<std::size_t>(out_len - copied));

  const EvpCipherPtr cipher(EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr));
  const bool done = cipher != nullptr && RunCipher(cipher.get(), key, nullptr,
                                                   direction == kLibraryEncrypt, out, out_len);
  if (!done) {
    Cleanse(out, static_cast<std::size_t>(out_len));
    return 0;
  }
  return 1;
}

int32_t AesCbcDecryptZeroIv(const uint8_t* in, uint8_t* out, const uint8_t key[16],
                            int32_t length) noexcept {
  if (key == nullptr || length < 0) return 0;
  const int32_t whole = length / 16 * 16;
  if (whole > 0 && (in == nullptr || out == nullptr)) return 0;

  const EvpCipherPtr cipher(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr));
  if (cipher == nullptr) return 0;
  const EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  bool done = ctx && EVP_DecryptInit_ex2(ctx.get(), cipher.get(), key, kZeroIv, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  int written = 0;
  if (done && whole > 0) done = EVP_DecryptUpdate(ctx.get(), out, &written, in, whole) == 1;
  return done ? 1 : 0;
}

}  // namespace decryptdll
