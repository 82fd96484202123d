// TdesKey: a key handle for Triple-DES EDE (two-key K1 K2 K1 or three-key
// K1 K2 K3) and single DES, that owns its DES schedules and encrypts and
// decrypts single blocks on them, for the modes of block_modes.h, CMAC, the
// ISO/IEC 9797-1 MACs and key check values. The schedules are made once by
// SetKey and wiped on re-key and destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/tdes_cipher.h"

namespace decryptdll {

class TdesKey {
 public:
  static constexpr std::size_t kBlockSize = 8;

  TdesKey() noexcept;  // unkeyed
  ~TdesKey();          // wipes the schedules
  TdesKey(const TdesKey&) = delete;
  TdesKey& operator=(const TdesKey&) = delete;

  // Wipes any schedules held, then expands a 16-byte (K1 K2, with K3 = K1),
  // 24-byte (K1 K2 K3) or 8-byte key (single DES: K1 = K2 = K3, which EDE
  // reduces to one DES pass, as ISO/IEC 9797-1 uses it); parity bits are
  // ignored. Any other size leaves the object unkeyed and answers false.
  bool SetKey(std::span<const uint8_t> key) noexcept;
  bool keyed() const noexcept { return key_size_ != 0; }
  std::size_t key_size() const noexcept { return key_size_; }  // 0 when unkeyed

  // One block each way on the schedules SetKey made; |in| may equal |out|.
  // An unkeyed object leaves |out| untouched.
  void EncryptBlock(const uint8_t in[8], uint8_t out[8]) const noexcept;
  void DecryptBlock(const uint8_t in[8], uint8_t out[8]) const noexcept;

 private:
  void Wipe() noexcept;

  // K1, K2, K3; a single-DES key uses only the first.
  DesSchedule schedules_[3] = {};
  std::size_t key_size_ = 0;
};

}  // namespace decryptdll
