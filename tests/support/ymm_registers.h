// What a call leaves in the AVX registers, all 256 bits of each:
// ReadYmmRegistersAfter clears ymm0-ymm15 (ymm0-ymm7 on 32-bit x86),
// calls a function through its address and stores the registers in the
// same asm block, the stores the first instructions after the call returns,
// so that no code of the compiler's runs in between and whatever the
// registers hold was put there by the call (the upper halves of every YMM
// register are caller-saved in every x86 convention; in the Windows x64
// convention the lower halves of XMM6-XMM15 are the caller's zeros again
// after the call, restored by the callee's epilogue).
// ExpectNoSecretInYmmRegisters then looks for the secrets there. Header-only,
// x86 only: DECRYPTDLL_TEST_READS_YMM_REGISTERS says whether this build has
// it; callers check that the processor has AVX2 first (frame/cpu.h).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define DECRYPTDLL_TEST_READS_YMM_REGISTERS 1

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/test_util.h"
#include "support/vector_registers.h"

namespace decryptdll::test {

#if defined(__x86_64__)
inline constexpr int kYmmRegisters = 16;
#else
inline constexpr int kYmmRegisters = 8;
#endif

struct YmmRegisters {
  uint8_t ymm[kYmmRegisters][32];
};

namespace ymm_registers_detail {

// What the asm block reads and writes, at the offsets it names.
struct CallFrame {
  uintptr_t args[12];
  uintptr_t function;
  uint8_t ymm[16][32];
};
#if defined(__x86_64__)
static_assert(offsetof(CallFrame, function) == 96 && offsetof(CallFrame, ymm) == 104);
#else
static_assert(offsetof(CallFrame, function) == 48 && offsetof(CallFrame, ymm) == 52);
#endif

using vector_registers_detail::Word;

// Calls |frame->function| with the twelve argument words, as
// support/vector_registers.h does, with VZEROALL just before the call and
// the 256-bit stores just after it; VZEROUPPER once they are stored.
[[gnu::noinline, gnu::target("avx")]] inline void CallAndStore(CallFrame* frame) {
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
      "vzeroall\n\t"
      "call *96(%%rbx)\n\t"
      "vmovdqu %%ymm0, 104(%%rbx)\n\t"
      "vmovdqu %%ymm1, 136(%%rbx)\n\t"
      "vmovdqu %%ymm2, 168(%%rbx)\n\t"
      "vmovdqu %%ymm3, 200(%%rbx)\n\t"
      "vmovdqu %%ymm4, 232(%%rbx)\n\t"
      "vmovdqu %%ymm5, 264(%%rbx)\n\t"
      "vmovdqu %%ymm6, 296(%%rbx)\n\t"
      "vmovdqu %%ymm7, 328(%%rbx)\n\t"
      "vmovdqu %%ymm8, 360(%%rbx)\n\t"
      "vmovdqu %%ymm9, 392(%%rbx)\n\t"
      "vmovdqu %%ymm10, 424(%%rbx)\n\t"
      "vmovdqu %%ymm11, 456(%%rbx)\n\t"
      "vmovdqu %%ymm12, 488(%%rbx)\n\t"
      "vmovdqu %%ymm13, 520(%%rbx)\n\t"
      "vmovdqu %%ymm14, 552(%%rbx)\n\t"
      "vmovdqu %%ymm15, 584(%%rbx)\n\t"
      "vzeroupper\n\t"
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
      "vzeroall\n\t"
      "xorl %%eax, %%eax\n\t"
      "call *96(%%rbx)\n\t"
      "vmovdqu %%ymm0, 104(%%rbx)\n\t"
      "vmovdqu %%ymm1, 136(%%rbx)\n\t"
      "vmovdqu %%ymm2, 168(%%rbx)\n\t"
      "vmovdqu %%ymm3, 200(%%rbx)\n\t"
      "vmovdqu %%ymm4, 232(%%rbx)\n\t"
      "vmovdqu %%ymm5, 264(%%rbx)\n\t"
      "vmovdqu %%ymm6, 296(%%rbx)\n\t"
      "vmovdqu %%ymm7, 328(%%rbx)\n\t"
      "vmovdqu %%ymm8, 360(%%rbx)\n\t"
      "vmovdqu %%ymm9, 392(%%rbx)\n\t"
      "vmovdqu %%ymm10, 424(%%rbx)\n\t"
      "vmovdqu %%ymm11, 456(%%rbx)\n\t"
      "vmovdqu %%ymm12, 488(%%rbx)\n\t"
      "vmovdqu %%ymm13, 520(%%rbx)\n\t"
      "vmovdqu %%ymm14, 552(%%rbx)\n\t"
      "vmovdqu %%ymm15, 584(%%rbx)\n\t"
      "vzeroupper\n\t"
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
      "vzeroall\n\t"
      "call *48(%%esi)\n\t"
      "vmovdqu %%ymm0, 52(%%esi)\n\t"
      "vmovdqu %%ymm1, 84(%%esi)\n\t"
      "vmovdqu %%ymm2, 116(%%esi)\n\t"
      "vmovdqu %%ymm3, 148(%%esi)\n\t"
      "vmovdqu %%ymm4, 180(%%esi)\n\t"
      "vmovdqu %%ymm5, 212(%%esi)\n\t"
      "vmovdqu %%ymm6, 244(%%esi)\n\t"
      "vmovdqu %%ymm7, 276(%%esi)\n\t"
      "vzeroupper\n\t"
      "movl %%edi, %%esp"
      :
      : "S"(frame)
      : "eax", "ecx", "edx", "edi", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
        "memory", "cc");
#endif
}

}  // namespace ymm_registers_detail

// Calls |function| with |args| (at most ten integers or pointers; pass a
// reference parameter's address) and returns the YMM registers as the call
// left them. The call's result is not kept: check the call's effect apart.
template <typename Function, typename... Args>
YmmRegisters ReadYmmRegistersAfter(Function* function, Args... args) {
  static_assert(sizeof...(Args) <= 10);
  ymm_registers_detail::CallFrame frame{};
  std::size_t i = 0;
  ((frame.args[i++] = ymm_registers_detail::Word(args)), ...);
  frame.function = reinterpret_cast<uintptr_t>(function);
  ymm_registers_detail::CallAndStore(&frame);
  YmmRegisters registers;
  std::memcpy(registers.ymm, frame.ymm, sizeof(registers.ymm));
  return registers;
}

// The 32-bit words a register check looks for, each with the name of the
// first secret it came from. All-zero and all-ones words say nothing (a
// cleared register, a comparison's mask) and are left out.
class SecretWords {
 public:
  // Adds every aligned 32-bit word of |bytes| under |name|.
  void Add(const std::string& name, const uint8_t* bytes, std::size_t length) {
    for (std::size_t at = 0; at + 4 <= length; at += 4) {
      uint32_t word;
      std::memcpy(&word, bytes + at, 4);
      if (word != 0 && word != 0xFFFFFFFFu)
        words_.emplace(word, name + " bytes " + std::to_string(at));
    }
  }
  void Add(const std::string& name, const Bytes& bytes) { Add(name, bytes.data(), bytes.size()); }
  std::size_t size() const { return words_.size(); }

  // The secret |word| belongs to, or null.
  const std::string* Find(uint32_t word) const {
    const auto found = words_.find(word);
    return found == words_.end() ? nullptr : &found->second;
  }

 private:
  std::unordered_map<uint32_t, std::string> words_;
};

// Fails for each register that holds, in one of its eight aligned 32-bit
// lanes, a word of a secret. Random secrets match by chance with odds of
// about one in 2^32 per pair of words.
inline void ExpectNoSecretInYmmRegisters(const YmmRegisters& registers,
                                         const SecretWords& secrets) {
  for (int r = 0; r < kYmmRegisters; ++r) {
    std::string found;
    for (int lane = 0; lane < 8; ++lane) {
      uint32_t held;
      std::memcpy(&held, registers.ymm[r] + 4 * lane, 4);
      if (held == 0) continue;
      if (const std::string* name = secrets.Find(held)) {
        found += " lane " + std::to_string(lane) + " = " + *name + ";";
      }
    }
    if (!found.empty()) {
      ADD_FAILURE() << "ymm" << r << " (" << Hex(registers.ymm[r], 32) << ") holds" << found;
    }
  }
}

}  // namespace decryptdll::test

#endif
