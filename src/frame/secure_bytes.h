// Fixed-size buffers for key material that wipe themselves when they go out
// of scope.
#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/test_seam.h"

namespace decryptdll {

// WipeSpentStack zeroes the stack just below its caller, where the frames of
// the calls the caller has just made lay. The AES-NI steps keep their round
// keys in registers, and where the compiler runs short of them it spills
// some to those frames, which no buffer of ours covers; the steps that make
// a schedule call this after them.
void WipeSpentStack() noexcept;

// WipeDeepStack zeroes 64 KiB below its caller, for a caller whose callees
// had large frames (the batch derivations' windows and planes), and holds
// its own area in one frame, which the compiler probes page by page where
// the platform grows its stacks so.
void WipeDeepStack() noexcept;

// Wipes a caller-owned area that held secrets, with OPENSSL_cleanse (through
// the wipe hook of test_seam.h, which a test may have made observed).
inline void Cleanse(void* data, std::size_t length) noexcept {
  test_seam::hooks.wipe(data, length);
}

// SecureBytes<N> owns N bytes, zero at construction and cleansed with
// OPENSSL_cleanse in its destructor. Copies are cleansed independently.
template <std::size_t N>
class SecureBytes {
 public:
  SecureBytes() noexcept { bytes_.fill(0); }
  explicit SecureBytes(std::span<const uint8_t, N> from) noexcept {
    for (std::size_t i = 0; i < N; ++i) bytes_[i] = from[i];
  }
  SecureBytes(const SecureBytes&) noexcept = default;
  SecureBytes& operator=(const SecureBytes&) noexcept = default;
  ~SecureBytes() { Wipe(); }

  void Wipe() noexcept { Cleanse(bytes_.data(), N); }

  uint8_t* data() noexcept { return bytes_.data(); }
  const uint8_t* data() const noexcept { return bytes_.data(); }
  static constexpr std::size_t size() noexcept { return N; }
  uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
  const uint8_t& operator[](std::size_t i) const noexcept { return bytes_[i]; }
  std::span<uint8_t, N> span() noexcept { return std::span<uint8_t, N>(bytes_); }
  std::span<const uint8_t, N> span() const noexcept { return std::span<const uint8_t, N>(bytes_); }
  auto begin() noexcept { return bytes_.begin(); }
  auto end() noexcept { return bytes_.end(); }
  auto begin() const noexcept { return bytes_.begin(); }
  auto end() const noexcept { return bytes_.end(); }

 private:
  std::array<uint8_t, N> bytes_;
};

using Key8 = SecureBytes<8>;
using Key16 = SecureBytes<16>;
using Key24 = SecureBytes<24>;
using Key32 = SecureBytes<32>;

}  // namespace decryptdll
