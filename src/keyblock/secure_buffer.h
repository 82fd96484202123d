// SecureBuffer: a variable-length buffer for key material (a wrapped key of
// any algorithm, a decrypted payload) whose storage is wiped whenever it is
// released: on destruction and on every reallocation. What it holds while
// alive is its owner's to wipe earlier if it wants to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/secure_bytes.h"

namespace decryptdll {

// CleansingAllocator is std::allocator that wipes every block before it
// frees it.
template <typename T>
struct CleansingAllocator {
  using value_type = T;

  CleansingAllocator() noexcept = default;
  template <typename U>
  CleansingAllocator(const CleansingAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    Cleanse(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }

  template <typename U>
  bool operator==(const CleansingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecureBuffer = std::vector<uint8_t, CleansingAllocator<uint8_t>>;

}  // namespace decryptdll
