// Triple-DES ECB and AES-128 CBC on raw bytes through OpenSSL's EVP
// interface, for hosts that want the library's buffer rules without DUKPT.
#pragma once

#include <cstdint>

namespace decryptdll {

inline constexpr int32_t kLibraryEncrypt = 0;
inline constexpr int32_t kLibraryDecrypt = 1;

// Three-key Triple-DES EDE in ECB mode over |out_len| bytes. Encryption
// zero-pads |in_len| bytes to |out_len|; decryption reads |out_len| bytes.
// A direction other than encrypt/decrypt zero-fills the output whatever
// |in_len| says. Returns 1, or 0 with |out| untouched for a null pointer, an
// output length that is negative or off the 8-byte block, a decryption input
// off the block, or an input that does not fit the output (or an output
// larger than the input when decrypting).
int32_t TdesEcbThreeKey(int32_t direction, const uint8_t key[24], const uint8_t* in, int32_t in_len,
                        uint8_t* out, int32_t out_len) noexcept;

// AES-128-CBC decryption under an all-zero IV of the whole 16-byte blocks of
// |length| bytes; the bytes of a partial last block are left as they are.
// Returns 1, or 0 with |out| untouched for a null key or buffer, a negative
// length, or a key the cipher refuses.
int32_t AesCbcDecryptZeroIv(const uint8_t* in, uint8_t* out, const uint8_t key[16],
                            int32_t length) noexcept;

}  // namespace decryptdll
