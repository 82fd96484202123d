// AesKey: a key handle for AES-128/192/256 (FIPS-197) that owns its
// expanded schedule and encrypts and decrypts single blocks on it, for the
// modes of block_modes.h, CMAC and the ISO/IEC 9797-1 MACs. The schedule is
// made once by SetKey on the engine AesCipher would choose (AES-NI when the
// processor has it) and wiped on re-key and destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/aes_cipher.h"

namespace decryptdll {

namespace aes_engine {
struct Engine;
}  // namespace aes_engine

class AesKey {
 public:
  static constexpr std::size_t kBlockSize = 16;

  // Unkeyed, on the automatic engine.
  AesKey() noexcept;
  // Unkeyed, on the engine |implementation| names (AES-NI only when the
  // processor has it, as for AesCipher). Tests force each engine this way.
  explicit AesKey(AesImplementation implementation) noexcept;
  ~AesKey();  // wipes the schedule
  AesKey(const AesKey&) = delete;
  AesKey& operator=(const AesKey&) = delete;

  // Wipes any schedule held, then expands a 16-, 24- or 32-byte key; any
  // other size leaves the object unkeyed and answers false.
  bool SetKey(std::span<const uint8_t> key) noexcept;
  bool keyed() const noexcept { return key_size_ != 0; }
  std::size_t key_size() const noexcept { return key_size_; }  // 0 when unkeyed
  // True when this key runs on the AES-NI engine.
  bool UsesAesNi() const noexcept;

  // One block each way on the schedule SetKey made; |in| may equal |out|.
  // An unkeyed object leaves |out| untouched.
  void EncryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept;
  void DecryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept;

 private:
  void Wipe() noexcept;

  const aes_engine::Engine* engine_;
  uint32_t encrypt_keys_[60] = {};
  uint32_t decrypt_keys_[60] = {};
  int rounds_ = 0;
  std::size_t key_size_ = 0;
};

}  // namespace decryptdll
