// WipedArray: N objects of a type whose destructor does nothing but wipe
// the object (DukptKey, ClearPin), made in storage that is wiped as one area
// when the array goes, instead of element by element. A batch's workspace
// holds hundreds of them, and one wipe of the area costs less than one call
// a key. Only the elements handed out for writing since the last wipe are
// wiped.
#pragma once

#include <cstddef>
#include <new>

#include "frame/secure_bytes.h"

namespace decryptdll::api {

template <typename T, std::size_t N>
class WipedArray {
 public:
  WipedArray() noexcept { Make(0, N); }
  // The elements' own destructors are not run: the elements that may hold
  // anything since they were last wiped are wiped as one area.
  ~WipedArray() { Cleanse(storage_, dirty_ * sizeof(T)); }
  WipedArray(const WipedArray&) = delete;
  WipedArray& operator=(const WipedArray&) = delete;

  // The first |count| elements, to be written: every writer takes them from
  // here, so that the array knows how far to wipe.
  T* Use(std::size_t count) noexcept {
    if (count > dirty_) dirty_ = count;
    return Elements();
  }
  const T& operator[](std::size_t i) const noexcept { return ConstElements()[i]; }

  // Wipes the first |count| elements as one area and makes them anew.
  void Renew(std::size_t count) noexcept {
    Cleanse(storage_, count * sizeof(T));
    Make(0, count);
    if (count >= dirty_) dirty_ = 0;
  }

 private:
  T* Elements() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* ConstElements() const noexcept {
    return std::launder(reinterpret_cast<const T*>(storage_));
  }
  void Make(std::size_t from, std::size_t to) noexcept {
    for (std::size_t i = from; i < to; ++i)
      ::new (static_cast<void*>(storage_ + i * sizeof(T))) T();
  }

  alignas(T) unsigned char storage_[N * sizeof(T)];
  std::size_t dirty_ = 0;
};

}  // namespace decryptdll::api
