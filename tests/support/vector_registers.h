// What a call leaves in the SSE registers: ReadVectorRegistersAfter calls a
// function through its address and stores xmm0-xmm15 (xmm0-xmm7 on 32-bit
// x86) in the same asm block, the stores the first instructions after the
// call returns, so no code of the compiler's runs in between (every XMM
// register is caller-saved in the System V x86-64 and the 32-bit Windows
// conventions, so compiled code after a plain call may reuse any of them; in
// the Windows x64 convention XMM6-XMM15 are the caller's again after any
// call: they are zeroed just before it, so what they hold after it is the
// callee's, and the compiler's own values kept there across the call are not
// mistaken for a leak).
// ExpectNoSecretInVectorRegisters then looks for the secrets there.
// Header-only, x86 only: DECRYPTDLL_TEST_READS_VECTOR_REGISTERS says whether
// this build has it.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define DECRYPTDLL_TEST_READS_VECTOR_REGISTERS 1

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "support/test_util.h"

namespace decryptdll::test {

#if defined(__x86_64__)
inline constexpr int kVectorRegisters = 16;
#else
inline constexpr int kVectorRegisters = 8;
#endif

struct VectorRegisters {
  uint8_t xmm[kVectorRegisters][16];
};

namespace vector_registers_detail {

// What the asm block reads and writes, at the offsets it names.
struct CallFrame {
  uintptr_t args[12];
  uintptr_t function;
  uint8_t xmm[16][16];
};
#if defined(__x86_64__)
static_assert(offsetof(CallFrame, function) == 96 && offsetof(CallFrame, xmm) == 104);
#else
static_assert(offsetof(CallFrame, function) == 48 && offsetof(CallFrame, xmm) == 52);
#endif

template <typename T>
uintptr_t Word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
    return static_cast<uintptr_t>(value);
  }
}

// Calls |frame->function| with the twelve argument words and stores the
// registers. x86-64 System V: the first six words in registers, the next
// four on a 16-byte aligned stack below the red zone. Windows x64: the first
// four in RCX, RDX, R8 and R9, the next six on a 16-byte aligned stack above
// the callee's 32-byte home area. x86: all twelve on the stack;
// the stack pointer is restored from a callee-saved register, so a callee
// that pops its arguments (__stdcall) is called the same way.
// Built for SSE2, which the asm's register names need: 32-bit x86 tests may
// be built without SSE.
[[gnu::noinline, gnu::target("sse2")]] inline void CallAndStore(CallFrame* frame) {
#if defined(__x86_64__) && defined(_WIN64)
  __asm__ __volatile__(
      "movq %%rsp, %%r12\n\t"
      "subq $128, %%rsp\n\t"
      "andq $-16, %%rsp\n\t"
      "movq 32(%%rbx), %%rax\n\t"
      "movq %%rax, 32(%%rsp)\n\t"
      "movq 40(%%rbx), %%rax\n\t"
      "movq %%rax, 40(%%rsp)\n\t"
      "movq 48(%%rbx), %%rax\n\t"
      "movq %%rax, 48(%%rsp)\n\t"
      "movq 56(%%rbx), %%rax\n\t"
      "movq %%rax, 56(%%rsp)\n\t"
      "movq 64(%%rbx), %%rax\n\t"
      "movq %%rax, 64(%%rsp)\n\t"
      "movq 72(%%rbx), %%rax\n\t"
      "movq %%rax, 72(%%rsp)\n\t"
      "movq 0(%%rbx), %%rcx\n\t"
      "movq 8(%%rbx), %%rdx\n\t"
      "movq 16(%%rbx), %%r8\n\t"
      "movq 24(%%rbx), %%r9\n\t"
      "pxor %%xmm6, %%xmm6\n\t"
      "pxor %%xmm7, %%xmm7\n\t"
      "pxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\t"
      "pxor %%xmm10, %%xmm10\n\t"
      "pxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\t"
      "pxor %%xmm13, %%xmm13\n\t"
      "pxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15\n\t"
      "call *96(%%rbx)\n\t"
      "movdqu %%xmm0, 104(%%rbx)\n\t"
      "movdqu %%xmm1, 120(%%rbx)\n\t"
      "movdqu %%xmm2, 136(%%rbx)\n\t"
      "movdqu %%xmm3, 152(%%rbx)\n\t"
      "movdqu %%xmm4, 168(%%rbx)\n\t"
      "movdqu %%xmm5, 184(%%rbx)\n\t"
      "movdqu %%xmm6, 200(%%rbx)\n\t"
      "movdqu %%xmm7, 216(%%rbx)\n\t"
      "movdqu %%xmm8, 232(%%rbx)\n\t"
      "movdqu %%xmm9, 248(%%rbx)\n\t"
      "movdqu %%xmm10, 264(%%rbx)\n\t"
      "movdqu %%xmm11, 280(%%rbx)\n\t"
      "movdqu %%xmm12, 296(%%rbx)\n\t"
      "movdqu %%xmm13, 312(%%rbx)\n\t"
      "movdqu %%xmm14, 328(%%rbx)\n\t"
      "movdqu %%xmm15, 344(%%rbx)\n\t"
      "movq %%r12, %%rsp"
      :
      : "b"(frame)
      : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "xmm0", "xmm1", "xmm2", "xmm3",
        "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
        "xmm15", "memory", "cc");
#elif defined(__x86_64__)
  __asm__ __volatile__(
      "movq %%rsp, %%r12\n\t"
      "subq $128, %%rsp\n\t"
      "andq $-16, %%rsp\n\t"
      "pushq 72(%%rbx)\n\t"
      "pushq 64(%%rbx)\n\t"
      "pushq 56(%%rbx)\n\t"
      "pushq 48(%%rbx)\n\t"
      "movq 0(%%rbx), %%rdi\n\t"
      "movq 8(%%rbx), %%rsi\n\t"
      "movq 16(%%rbx), %%rdx\n\t"
      "movq 24(%%rbx), %%rcx\n\t"
      "movq 32(%%rbx), %%r8\n\t"
      "movq 40(%%rbx), %%r9\n\t"
      "xorl %%eax, %%eax\n\t"
      "call *96(%%rbx)\n\t"
      "movdqu %%xmm0, 104(%%rbx)\n\t"
      "movdqu %%xmm1, 120(%%rbx)\n\t"
      "movdqu %%xmm2, 136(%%rbx)\n\t"
      "movdqu %%xmm3, 152(%%rbx)\n\t"
      "movdqu %%xmm4, 168(%%rbx)\n\t"
      "movdqu %%xmm5, 184(%%rbx)\n\t"
      "movdqu %%xmm6, 200(%%rbx)\n\t"
      "movdqu %%xmm7, 216(%%rbx)\n\t"
      "movdqu %%xmm8, 232(%%rbx)\n\t"
      "movdqu %%xmm9, 248(%%rbx)\n\t"
      "movdqu %%xmm10, 264(%%rbx)\n\t"
      "movdqu %%xmm11, 280(%%rbx)\n\t"
      "movdqu %%xmm12, 296(%%rbx)\n\t"
      "movdqu %%xmm13, 312(%%rbx)\n\t"
      "movdqu %%xmm14, 328(%%rbx)\n\t"
      "movdqu %%xmm15, 344(%%rbx)\n\t"
      "movq %%r12, %%rsp"
      :
      : "b"(frame)
      : "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "xmm0", "xmm1", "xmm2",
        "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13",
        "xmm14", "xmm15", "memory", "cc");
#else
  __asm__ __volatile__(
      "movl %%esp, %%edi\n\t"
      "andl $-16, %%esp\n\t"
      "pushl 44(%%esi)\n\t"
      "pushl 40(%%esi)\n\t"
      "pushl 36(%%esi)\n\t"
      "pushl 32(%%esi)\n\t"
      "pushl 28(%%esi)\n\t"
      "pushl 24(%%esi)\n\t"
      "pushl 20(%%esi)\n\t"
      "pushl 16(%%esi)\n\t"
      "pushl 12(%%esi)\n\t"
      "pushl 8(%%esi)\n\t"
      "pushl 4(%%esi)\n\t"
      "pushl 0(%%esi)\n\t"
      "call *48(%%esi)\n\t"
      "movdqu %%xmm0, 52(%%esi)\n\t"
      "movdqu %%xmm1, 68(%%esi)\n\t"
      "movdqu %%xmm2, 84(%%esi)\n\t"
      "movdqu %%xmm3, 100(%%esi)\n\t"
      "movdqu %%xmm4, 116(%%esi)\n\t"
      "movdqu %%xmm5, 132(%%esi)\n\t"
      "movdqu %%xmm6, 148(%%esi)\n\t"
      "movdqu %%xmm7, 164(%%esi)\n\t"
      "movl %%edi, %%esp"
      :
      : "S"(frame)
      : "eax", "ecx", "edx", "edi", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
        "memory", "cc");
#endif
}

}  // namespace vector_registers_detail

// Calls |function| with |args| (at most ten integers or pointers; pass a
// reference parameter's address) and returns the XMM registers as the call
// left them. The call's result is not kept: check the call's effect apart.
template <typename Function, typename... Args>
VectorRegisters ReadVectorRegistersAfter(Function* function, Args... args) {
  static_assert(sizeof...(Args) <= 10);
  vector_registers_detail::CallFrame frame{};
  std::size_t i = 0;
  ((frame.args[i++] = vector_registers_detail::Word(args)), ...);
  frame.function = reinterpret_cast<uintptr_t>(function);
  vector_registers_detail::CallAndStore(&frame);
  VectorRegisters registers;
  std::memcpy(registers.xmm, frame.xmm, sizeof(registers.xmm));
  return registers;
}

struct RegisterSecret {
  std::string name;
  Bytes bytes;
};

// Fails for each register that holds, in one of its aligned 32-bit lanes, a
// 32-bit word of a secret, whole or as part of a shuffled or broadcast
// value; all-zero words of a secret say nothing and are skipped. Random
// secrets match by chance with odds of about one in 2^32 per pair of words.
inline void ExpectNoSecretInVectorRegisters(const VectorRegisters& registers,
                                            const std::vector<RegisterSecret>& secrets) {
  for (int r = 0; r < kVectorRegisters; ++r) {
    for (const RegisterSecret& secret : secrets) {
      std::string found;
      for (int lane = 0; lane < 4; ++lane) {
        uint32_t held;
        std::memcpy(&held, registers.xmm[r] + 4 * lane, 4);
        for (std::size_t at = 0; held != 0 && at + 4 <= secret.bytes.size(); at += 4) {
          if (std::memcmp(&held, secret.bytes.data() + at, 4) == 0) {
            found += " lane " + std::to_string(lane) + " = bytes " + std::to_string(at) + "-" +
                     std::to_string(at + 3) + ";";
          }
        }
      }
      if (!found.empty()) {
        ADD_FAILURE() << "xmm" << r << " (" << Hex(registers.xmm[r], 16) << ") holds words of "
                      << secret.name << ":" << found;
      }
    }
  }
}

}  // namespace decryptdll::test

#endif
