// AesKey128: an AES-128 key handle for the few blocks a protocol step
// enciphers under one key, keyed with the key itself or with the last key of
// a chain of AES-128 encryptions (each block of derivation data encrypted
// under the key before it). It holds only the 16 key bytes, in wiped memory
// on its owner's stack; each block makes its round keys as it runs (on
// AES-NI in registers, none stored), so a handle costs no allocation and
// keeps no schedule. The keys of a chain before the last are never stored.
//
// What the handle's work leaves behind is cleared in one place, its
// destructor: the engine zeroes the vector registers at the end of every
// call, and the destructor wipes the stack the engine's calls ran on and
// then the key bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ciphers/aes_cipher.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

namespace aes_engine {
struct Engine;
}  // namespace aes_engine

class AesKey128 {
 public:
  // Unkeyed, on the engine |implementation| names (AES-NI only when the
  // processor has it, as for AesCipher).
  explicit AesKey128(AesImplementation implementation = AesImplementation::kAuto) noexcept
      : implementation_(implementation) {}
  // Inline, so that the spent stack it wipes is the one below its owner's
  // frame, where the engine's calls ran.
  ~AesKey128() { WipeSpentStack(); }
  AesKey128(const AesKey128&) = delete;
  AesKey128& operator=(const AesKey128&) = delete;

  void SetKey(const uint8_t key[16]) noexcept { SetByChain(key, nullptr, 0); }
  // Keys the handle with the last key of a chain: each of the |steps|
  // 16-byte blocks of |data| in turn is encrypted under the key before it,
  // starting from |key|, and its result is the next key. |steps| 0 keys it
  // with |key|.
  void SetByChain(const uint8_t key[16], const uint8_t* data, std::size_t steps) noexcept;
  bool keyed() const noexcept { return engine_ != nullptr; }

  // One block each way; |in| may equal |out|. An unkeyed handle leaves |out|
  // untouched.
  void EncryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept;
  void DecryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept;
  // Writes the key to |out|, for a caller that hands the key on (an HMAC
  // key, a working key returned to the host). Unkeyed: nothing written.
  void CopyKey(uint8_t out[16]) const noexcept;

 private:
  Key16 key_;
  const aes_engine::Engine* engine_ = nullptr;  // set when keyed
  AesImplementation implementation_;
};

}  // namespace decryptdll
