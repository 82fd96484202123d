// Calls a function the way a 32-bit Windows host does, under the test's
// control: the argument words pushed last to first onto a stack whose
// address at the call instruction is |offset| bytes above a 16-byte
// boundary, with known values in the registers the callee must preserve.
#pragma once

#include <cstdint>
#include <vector>

namespace host_test {

struct StackCall {
  uint32_t result;         // EAX after the return
  int32_t removed_bytes;   // how far the callee moved ESP past the call's
  uint32_t ebx, esi, edi;  // callee-saved registers after the return
  uint32_t call_esp;       // ESP at the call instruction
};

inline constexpr uint32_t kSavedEbx = 0x5A5A1111, kSavedEsi = 0x5A5A2222, kSavedEdi = 0x5A5A3333;

StackCall CallOnStack(const void* function, const std::vector<uint32_t>& arguments,
                      uint32_t offset);

// An argument word: a pointer or a 32-bit integer.
inline uint32_t Word(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
inline uint32_t Word(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace host_test
