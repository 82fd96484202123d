// The wipe of the stack a step has used.
#include "frame/secure_bytes.h"

#include <cstddef>

namespace decryptdll {

[[gnu::noinline]] void WipeSpentStack() noexcept {
  // The frames below a step's caller (the engine's and its spill areas) lie
  // within these 256 bytes; the dead-stack checks look there with both
  // compilers. They are zeroed 16 bytes at a time: volatile keeps the
  // stores, which nothing reads, and keeps the compiler from making them one
  // string instruction, which is slow to start.
  using Line = unsigned char __attribute__((vector_size(16)));
  Line area[16];
  volatile Line* lines = area;
  for (std::size_t i = 0; i < sizeof(area) / sizeof(Line); ++i) lines[i] = Line{};
}

[[gnu::noinline]] void WipeDeepStack() noexcept {
  unsigned char area[64 * 1024];
  Cleanse(area, sizeof(area));
}

}  // namespace decryptdll
