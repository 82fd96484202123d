// Proof that key material is wiped: a recorder of every wipe (through the
// library's wipe observer) and a look at the dead stack a call leaves behind.
// Header-only, since it needs the library's frame, which the shared test
// support does not link.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/secure_bytes.h"
#include "frame/test_seam.h"
#include "support/test_util.h"

namespace decryptdll::test {

// True when |secret| stands anywhere in |area|.
inline bool Contains(const Bytes& area, const Bytes& secret) {
  return !secret.empty() &&
         std::search(area.begin(), area.end(), secret.begin(), secret.end()) != area.end();
}

// WipeRecorder installs the wipe observer for its lifetime and keeps a copy
// of every area the library wipes, taken just before the wipe.
class WipeRecorder {
 public:
  WipeRecorder() { test_seam::SetWipeObserver(&Record, this); }
  ~WipeRecorder() { test_seam::SetWipeObserver(nullptr, nullptr); }
  WipeRecorder(const WipeRecorder&) = delete;
  WipeRecorder& operator=(const WipeRecorder&) = delete;

  // True when |secret| stood in one area that was wiped.
  bool Wiped(const Bytes& secret) const {
    return std::any_of(wiped_.begin(), wiped_.end(),
                       [&](const Bytes& area) { return Contains(area, secret); });
  }
  std::size_t count() const { return wiped_.size(); }
  void Clear() { wiped_.clear(); }

 private:
  static void Record(const void* data, std::size_t length, void* self) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    static_cast<WipeRecorder*>(self)->wiped_.emplace_back(bytes, bytes + length);
  }

  std::vector<Bytes> wiped_;
};

// Under AddressSanitizer locals do not stay where a later frame can see them,
// and under ThreadSanitizer the runtime's own frames, entered from every
// instrumented load and store, share the stack and keep the register values
// they saved; there the dead-stack look is blind or sees the instrumentation,
// so it is left out and the wipe records are still checked. In the 32-bit
// Windows build run under Wine the look does not find even a copy left on
// purpose (the DeadStack self-test), so it is left out there too. The Linux
// release build runs both.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
inline constexpr bool kDeadStackVisible = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kDeadStackVisible = false;
#else
inline constexpr bool kDeadStackVisible = true;
#endif
#else
inline constexpr bool kDeadStackVisible = true;
#endif

// The stack depth the checked calls use at most (the MAC export's buffers
// are the largest, about 16 KiB).
inline constexpr std::size_t kDeadStackBytes = 96 * 1024;

// ScrubDeadStack zeroes the stack below the caller, so that what a later
// DeadStack finds there was left by the calls made in between.
[[gnu::noinline]] inline void ScrubDeadStack() {
  uint8_t area[kDeadStackBytes];
  std::memset(area, 0, sizeof area);
  asm volatile("" : : "r"(area) : "memory");
}

// DeadStack copies the stack below the caller as the calls made since the
// last ScrubDeadStack left it: their frames, locals and spills. Call both
// from the same function, with nothing in between but the calls checked.
// Empty where the dead stack is not visible (kDeadStackVisible).
[[gnu::noinline]] inline Bytes DeadStack() {
  if (!kDeadStackVisible) return {};
  uint8_t area[kDeadStackBytes];
  // The area is deliberately not written: it holds what the dead frames
  // left. The barrier keeps the compiler from assuming anything about it.
  asm volatile("" : : "r"(area) : "memory");
  Bytes copy(kDeadStackBytes);
  std::memcpy(copy.data(), area, sizeof area);
  return copy;
}

// A secret the wipe checks look for, with the name failures report.
// |made| is false for a value the call overwrites in place or never makes on
// the path taken (a clear block turned into the PIN field by the exclusive-
// or, the PIN text of a refused field): it is only looked for on the stack.
struct Secret {
  std::string name;
  Bytes bytes;
  bool made = true;
};

// Every secret the call made must have been wiped (when |derived|, that is
// when the call got as far as making keys) and none may stand in the dead
// stack.
inline void ExpectWipedAndGone(const WipeRecorder& recorder, const Bytes& dead_stack,
                               const std::vector<Secret>& secrets, bool derived = true) {
  for (const Secret& secret : secrets) {
    if (derived && secret.made) {
      EXPECT_TRUE(recorder.Wiped(secret.bytes)) << secret.name << " was not wiped";
    }
    EXPECT_FALSE(Contains(dead_stack, secret.bytes)) << secret.name << " left on the stack";
  }
}

}  // namespace decryptdll::test
