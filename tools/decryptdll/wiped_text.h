// A growable run of bytes that may hold secrets (request lines, answers with
// clear PINs): a buffer that grows is copied and the old one wiped, and the
// whole buffer is wiped when it is cleared or goes away. Used by the batch
// command for its blocks of input and output.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace decryptdll_tool {

class WipedText {
 public:
  WipedText() = default;
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  WipedText(WipedText&& other) noexcept
      : bytes_(std::move(other.bytes_)), size_(other.size_), capacity_(other.capacity_) {
    other.size_ = other.capacity_ = 0;
  }
  WipedText& operator=(WipedText&& other) noexcept {
    if (this != &other) {
      Release();
      bytes_ = std::move(other.bytes_);
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.size_ = other.capacity_ = 0;
    }
    return *this;
  }
  ~WipedText() { Release(); }

  char* data() noexcept { return bytes_.get(); }
  const char* data() const noexcept { return bytes_.get(); }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  std::string_view view() const noexcept { return {bytes_.get(), size_}; }

  // Room for at least |capacity| bytes; the bytes held stay.
  void Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    std::size_t grown = capacity_ == 0 ? 256 : capacity_;
    while (grown < capacity) grown *= 2;
    std::unique_ptr<char[]> bigger = std::make_unique_for_overwrite<char[]>(grown);
    if (size_ != 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    Release();
    bytes_ = std::move(bigger);
    capacity_ = grown;
  }
  void Append(const char* text, std::size_t length) {
    if (length == 0) return;
    Reserve(size_ + length);
    std::memcpy(bytes_.get() + size_, text, length);
    size_ += length;
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void Append(char c) { Append(&c, 1); }
  // Sets the size after bytes were written into data() (up to capacity()),
  // or cuts it, wiping the bytes cut off.
  void Resize(std::size_t size) noexcept {
    if (size < size_) OPENSSL_cleanse(bytes_.get() + size, size_ - size);
    size_ = size;
  }
  // Wipes the bytes held and empties the buffer, keeping its room.
  void Clear() noexcept {
    if (size_ != 0) OPENSSL_cleanse(bytes_.get(), size_);
    size_ = 0;
  }

 private:
  void Release() noexcept {
    if (bytes_ != nullptr) OPENSSL_cleanse(bytes_.get(), capacity_);
    bytes_.reset();
    capacity_ = 0;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace decryptdll_tool
