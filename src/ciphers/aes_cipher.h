// AesCipher: the library's own AES-128/192/256 (FIPS-197) with ECB, CBC,
// CFB-128 and OFB, and the padded encryption with a length trailer block.
// AES-NI is used when the processor has it, chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decryptdll {

enum AesMode : int32_t { kAesEcb = 0, kAesCbc = 1, kAesCfb = 2, kAesOfb = 3 };

// Which block implementation an AesCipher runs; kAuto picks AES-NI when the
// CPU has it. Tests force each path.
enum class AesImplementation { kAuto, kPortable, kAesNi };

class AesCipher {
 public:
  explicit AesCipher(AesImplementation implementation = AesImplementation::kAuto) noexcept;
  ~AesCipher();  // wipes the round keys and the IV
  AesCipher(const AesCipher&) = delete;
  AesCipher& operator=(const AesCipher&) = delete;

  // True when this object runs the AES-NI path.
  bool UsesAesNi() const noexcept;
  // True when the processor has AES-NI.
  static bool CpuHasAesNi() noexcept;

  // Expands a 16-, 24- or 32-byte key; a null key or another length changes
  // nothing.
  void MakeKey(const uint8_t* key, int length) noexcept;
  // EncryptOneBlock encrypts one block with AES-128 under |key| without an
  // object: only the encryption round keys are expanded, and none is kept
  // (on AES-NI each is used as it is made). |out| may alias |key| or |in|.
  // The steps of a key derivation chain run on it.
  static void EncryptOneBlock(const uint8_t key[16], const uint8_t in[16], uint8_t out[16],
                              AesImplementation implementation = AesImplementation::kAuto) noexcept;
  // DecryptOneBlock is its inverse, made the same way: the round keys are
  // made for this one block and none is kept. |out| may alias |in|. A
  // single-block decryption (a PIN block) runs on it.
  static void DecryptOneBlock(const uint8_t key[16], const uint8_t in[16], uint8_t out[16],
                              AesImplementation implementation = AesImplementation::kAuto) noexcept;
  // EncryptChain runs |steps| EncryptOneBlock steps, each under the key the
  // step before gave (the first under |key|), on the 16-byte blocks of
  // |data| in order, and writes the last key to |out|. The keys in between
  // are never stored. |out| may alias |key|; |steps| 0 copies |key|.
  static void EncryptChain(const uint8_t key[16], const uint8_t* data, std::size_t steps,
                           uint8_t out[16],
                           AesImplementation implementation = AesImplementation::kAuto) noexcept;

  // Copies a 16-byte IV; null clears the IV-set flag.
  void SetIv(const uint8_t* iv) noexcept;

  // One block each way; an unkeyed object leaves |out| untouched.
  void EncryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept;
  void DecryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept;

  // Whole-buffer operations; |in| may equal |out|. They do nothing unless the
  // pointers are set, the object is keyed, |length| is a non-zero multiple of
  // 16, the mode is 0-3 and (for CBC, CFB and OFB) an IV is set. Chaining
  // starts from a local copy of the IV each call.
  void Encrypt(const uint8_t* in, uint8_t* out, uint32_t length, AesMode mode) const noexcept;
  void Decrypt(const uint8_t* in, uint8_t* out, uint32_t length, AesMode mode) const noexcept;

  // Encrypts |length| bytes zero-filled to a multiple of 16 followed by a
  // trailer block whose first byte is length mod 16 (16 when a multiple of
  // 16): |out| receives round_up(length, 16) + 16 bytes. Nothing is
  // allocated. Throws std::runtime_error("Allocating memory failed.") when
  // the padded size would not fit in 32 bits (length above 0xFFFFFFE0);
  // |out| is then untouched. The preconditions of Encrypt apply.
  void EncryptPadded(const uint8_t* in, uint8_t* out, uint32_t length, AesMode mode) const;

  // round_up(length, 16) + 16: the size EncryptPadded writes.
  static constexpr uint32_t PaddedLength(uint32_t length) noexcept {
    return (length + 15u) / 16u * 16u + 16u;
  }

 private:
  // The preconditions shared by Encrypt and Decrypt.
  bool CanRun(const uint8_t* in, const uint8_t* out, uint32_t length, AesMode mode) const noexcept;

  bool key_set_ = false;
  uint32_t encrypt_keys_[60];
  uint32_t decrypt_keys_[60];
  int32_t key_length_ = 0;
  int32_t rounds_ = 0;
  bool iv_set_ = false;
  uint8_t iv_[16];
  bool aes_ni_ = false;
};

}  // namespace decryptdll
