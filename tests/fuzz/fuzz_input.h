// Shared helpers of the fuzz harnesses: a reader that turns the fuzzer's
// bytes into arguments, caller buffers and texts in heap blocks of exactly
// their documented size (so AddressSanitizer sees any access past them), and
// the one-time setup (a silent message handler, no real pauses).
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "frame/platform.h"
#include "frame/test_seam.h"

namespace decryptdll::fuzz {

// A finding: the harness stops the run so that libFuzzer keeps the input.
[[noreturn]] inline void Finding(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}
#define FUZZ_CHECK(condition)                                                   \
  do {                                                                          \
    if (!(condition)) ::decryptdll::fuzz::Finding("check failed: " #condition); \
  } while (false)

// Message boxes are answered OK or Cancel as the input says, unseen; the
// 100 ms pauses return at once.
inline int DECRYPTDLL_CALL AnswerMessage(void* context, const char*, const char*, unsigned) {
  return *static_cast<int*>(context);
}
inline void SetUp(int answer = kButtonOk) {
  static int button = kButtonOk;
  button = answer;
  static bool done = false;
  if (done) return;
  done = true;
  DecryptDLL_SetMessageHandler(&AnswerMessage, &button);
  test_seam::SetSleepFunction([](unsigned) {});
}

// Reads arguments from the fuzzer's bytes; past the end every read gives
// zeros, so any input is a valid call.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t remaining() const { return size_ - offset_; }
  uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  bool Bool() { return (Byte() & 1) != 0; }
  uint16_t Uint16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  int32_t Int32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(value);
  }
  // A small integer in [low, high] from one byte.
  int Small(int low, int high) { return low + Byte() % (high - low + 1); }
  // Exactly |n| bytes (zero-filled past the end of the input).
  std::vector<uint8_t> Bytes(std::size_t n) {
    std::vector<uint8_t> out(n, 0);
    for (std::size_t i = 0; i < n && offset_ < size_; ++i) out[i] = data_[offset_++];
    return out;
  }
  // A chunk with a one-byte length (two bytes when |wide|).
  std::vector<uint8_t> Chunk(bool wide = false) {
    const std::size_t n = wide ? Uint16() : Byte();
    return Bytes(std::min(n, remaining()));
  }
  std::string Text(bool wide = false) {
    const auto bytes = Chunk(wide);
    return std::string(bytes.begin(), bytes.end());
  }
  // A count for a text of |length| characters: usually the length, else
  // shorter, longer, negative or extreme.
  int32_t CountFor(std::size_t length) {
    const auto n = static_cast<int32_t>(length);
    switch (Byte() % 8) {
      case 0:
        return n > 0 ? Byte() % (n + 1) : 0;
      case 1:
        return n + 1 + Byte();
      case 2:
        return -1 - Byte();
      case 3:
        return Bool() ? INT_MAX : INT_MIN;
      default:
        return n;
    }
  }
  std::vector<uint8_t> Rest() { return Bytes(remaining()); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// A caller buffer of exactly |size| bytes on the heap, filled with a canary.
class Buffer {
 public:
  explicit Buffer(std::size_t size, uint8_t fill = 0xA5)
      : size_(size), bytes_(new uint8_t[size]), fill_(fill) {
    std::memset(bytes_.get(), fill, size);
  }
  Buffer(const std::vector<uint8_t>& from) : Buffer(from.size()) {
    if (!from.empty()) std::memcpy(bytes_.get(), from.data(), from.size());
  }
  uint8_t* data() { return bytes_.get(); }
  char* chars() { return reinterpret_cast<char*>(bytes_.get()); }
  std::size_t size() const { return size_; }
  bool Untouched() const {
    for (std::size_t i = 0; i < size_; ++i) {
      if (bytes_[i] != fill_) return false;
    }
    return true;
  }

 private:
  std::size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
  uint8_t fill_;
};

// A NUL-terminated text in a heap block of exactly its size.
class Text {
 public:
  explicit Text(const std::string& text) : buffer_(text.size() + 1) {
    std::memcpy(buffer_.data(), text.data(), text.size());
    buffer_.data()[text.size()] = 0;
  }
  const char* c_str() { return buffer_.chars(); }
  char* data() { return buffer_.chars(); }
  int32_t length() const { return static_cast<int32_t>(buffer_.size() - 1); }

 private:
  Buffer buffer_;
};

}  // namespace decryptdll::fuzz
