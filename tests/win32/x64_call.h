// Calls a function the way a Windows x64 host does, under the test's
// control: the first four argument words in RCX, RDX, R8 and R9, the others
// on the stack above the callee's 32-byte home area, the stack 16-byte
// aligned at the call, and the caller's values in every register the x64
// convention makes the callee preserve (RBX, RBP, RDI, RSI, R12-R15 and
// XMM6-XMM15), which the record then shows as the call left them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host_test {

// RBX, RBP, RDI, RSI, R12, R13, R14 and R15, in that order.
inline constexpr int kNonvolatileRegisters = 8;
inline constexpr const char* kNonvolatileNames[kNonvolatileRegisters] = {
    "rbx", "rbp", "rdi", "rsi", "r12", "r13", "r14", "r15"};
// XMM6 to XMM15.
inline constexpr int kNonvolatileVectorRegisters = 10;
inline constexpr int kFirstNonvolatileVector = 6;

// The most argument words a call passes (the export table's widest rows).
inline constexpr std::size_t kMaxArgumentWords = 12;

struct X64Call {
  // In: what the call loads into the nonvolatile registers before it.
  uint64_t registers_in[kNonvolatileRegisters];
  uint8_t vectors_in[kNonvolatileVectorRegisters][16];
  // Out: the same registers right after the callee returned.
  uint64_t registers_out[kNonvolatileRegisters];
  uint8_t vectors_out[kNonvolatileVectorRegisters][16];
  uint64_t result;      // RAX
  uint64_t call_rsp;    // RSP at the call instruction
  uint64_t return_rsp;  // RSP right after the return
  uint32_t mxcsr_before, mxcsr_after;
  uint64_t flags_after;  // RFLAGS right after the return
};
// The offsets x64_call.cpp's assembly uses.
static_assert(offsetof(X64Call, registers_in) == 0 && offsetof(X64Call, vectors_in) == 64 &&
              offsetof(X64Call, registers_out) == 224 && offsetof(X64Call, vectors_out) == 288 &&
              offsetof(X64Call, result) == 448 && offsetof(X64Call, call_rsp) == 456 &&
              offsetof(X64Call, return_rsp) == 464 && offsetof(X64Call, mxcsr_before) == 472 &&
              offsetof(X64Call, mxcsr_after) == 476 && offsetof(X64Call, flags_after) == 480);

// Calls |function| with |arguments| (at most kMaxArgumentWords), after
// filling the nonvolatile registers with fresh random values. Not reentrant:
// one call at a time.
X64Call CallX64(const void* function, const std::vector<uint64_t>& arguments);

// An argument word. A 32-bit integer leaves the upper half of its register
// or stack slot undefined in the x64 convention; Int32 fills it with
// garbage, so a callee that reads 64 bits where the header says 32 fails.
inline uint64_t Pointer(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
inline uint64_t Int32(int64_t value) {
  return 0xBAD0C0DE00000000ull | static_cast<uint32_t>(value);
}

}  // namespace host_test
