// Big-endian loads and stores of 16-, 32- and 64-bit numbers and the
// exclusive-or of byte strings, written once for every area. A load or store
// is one memory access and, on a little-endian processor, one byte swap.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace decryptdll {

namespace bytes_detail {
template <typename T>
constexpr T FromBigEndian(T value) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(value));
    if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(value));
    if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(value));
  }
  return value;
}

template <typename T>
T LoadBigEndian(const uint8_t* p) noexcept {
  T value;
  std::memcpy(&value, p, sizeof(value));
  return FromBigEndian(value);
}

template <typename T>
void StoreBigEndian(uint8_t* p, T value) noexcept {
  value = FromBigEndian(value);
  std::memcpy(p, &value, sizeof(value));
}
}  // namespace bytes_detail

// The number in the 2, 4 or 8 bytes at |p|, most significant byte first.
inline uint16_t LoadBigEndian16(const uint8_t* p) noexcept {
  return bytes_detail::LoadBigEndian<uint16_t>(p);
}
inline uint32_t LoadBigEndian32(const uint8_t* p) noexcept {
  return bytes_detail::LoadBigEndian<uint32_t>(p);
}
inline uint64_t LoadBigEndian64(const uint8_t* p) noexcept {
  return bytes_detail::LoadBigEndian<uint64_t>(p);
}

// Writes |value| to the 2, 4 or 8 bytes at |p|, most significant byte first.
inline void StoreBigEndian16(uint8_t* p, uint16_t value) noexcept {
  bytes_detail::StoreBigEndian(p, value);
}
inline void StoreBigEndian32(uint8_t* p, uint32_t value) noexcept {
  bytes_detail::StoreBigEndian(p, value);
}
inline void StoreBigEndian64(uint8_t* p, uint64_t value) noexcept {
  bytes_detail::StoreBigEndian(p, value);
}

// out[i] = a[i] XOR b[i] for i < count; |out| may alias either input.
inline void XorBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

}  // namespace decryptdll
