// The cipher steps of the transaction exports: Triple-DES CBC over any number
// of blocks, AES-128 CBC decryption and the padded AES-128 CBC encryption,
// each on stack-local cipher objects.
#include <algorithm>
#include <cstring>

#include "ciphers/ciphers.h"
#include "frame/secure_bytes.h"
#include "transaction/transaction.h"

namespace decryptdll {
namespace {

// TdesCipher's CBC calls take a 16-bit block count.
constexpr uint32_t kMaxBlocksPerCall = 0xFFFF;

}  // namespace

void TdesCbcEncryptBlocks(uint8_t* data, const uint8_t key[16], const uint8_t iv[8],
                          uint32_t blocks) noexcept {
  // No block: neither the IV nor the data is read (either may be null).
  if (blocks == 0) return;
  TdesCipher cipher;
  uint8_t chain[8];
  std::memcpy(chain, iv, sizeof(chain));
  while (blocks > 0) {
    const uint32_t count = std::min(blocks, kMaxBlocksPerCall);
    cipher.TdesCbcEncrypt(data, key, chain, static_cast<uint16_t>(count));
    data += 8u * count;
    blocks -= count;
    // The last ciphertext block chains into the next call.
    std::memcpy(chain, data - 8, sizeof(chain));
  }
}

void TdesCbcDecryptBlocks(uint8_t* data, const uint8_t key[16], const uint8_t iv[8],
                          uint32_t blocks) noexcept {
  if (blocks == 0) return;  // as TdesCbcEncryptBlocks
  TdesCipher cipher;
  uint8_t chain[8];
  uint8_t next_chain[8];
  std::memcpy(chain, iv, sizeof(chain));
  while (blocks > 0) {
    const uint32_t count = std::min(blocks, kMaxBlocksPerCall);
    // Saved before the in-place decryption overwrites it.
    std::memcpy(next_chain, data + 8u * (count - 1), sizeof(next_chain));
    cipher.TdesCbcDecrypt(data, key, chain, static_cast<uint16_t>(count));
    data += 8u * count;
    blocks -= count;
    std::memcpy(chain, next_chain, sizeof(chain));
  }
}

void AesCbcDecrypt(uint8_t* data, const uint8_t key[16], const uint8_t iv[16],
                   uint32_t length) noexcept {
  if (length == 16) {
    // One block (a PIN block): its round keys are made for it alone, and no
    // cipher object is keyed, stored and wiped.
    AesCipher::DecryptOneBlock(key, data, data);
    for (int i = 0; i < 16; ++i) data[i] ^= iv[i];
    return;
  }
  AesCipher cipher;
  cipher.SetIv(iv);
  cipher.MakeKey(key, 16);
  cipher.Decrypt(data, data, length, kAesCbc);
}

void AesCbcEncryptPadded(uint8_t* data, const uint8_t key[16], const uint8_t iv[16],
                         uint32_t length) {
  AesCipher cipher;
  cipher.SetIv(iv);
  cipher.MakeKey(key, 16);
  cipher.EncryptPadded(data, data, length, kAesCbc);
}

}  // namespace decryptdll
