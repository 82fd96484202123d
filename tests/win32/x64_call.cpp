#include "x64_call.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/test_util.h"

static_assert(sizeof(void*) == 8, "x64_call.cpp is for the 64-bit conformance host");

// void decryptdll_x64_call(const void* function, const uint64_t* arguments,
//                          uint64_t count, host_test::X64Call* record);
// It keeps its own nonvolatile registers in its frame, and the record and its
// stack pointer in two static words, so it finds them again whatever the
// callee did to the registers.
asm(R"(
    .intel_syntax noprefix
    .bss
    .p2align 3
decryptdll_x64_call_record:
    .space 8
decryptdll_x64_call_frame:
    .space 8
    .text
    .globl decryptdll_x64_call
decryptdll_x64_call:
    push rbp
    mov rbp, rsp
    push rbx
    push rdi
    push rsi
    push r12
    push r13
    push r14
    push r15
    sub rsp, 168
    movdqu [rsp], xmm6
    movdqu [rsp+16], xmm7
    movdqu [rsp+32], xmm8
    movdqu [rsp+48], xmm9
    movdqu [rsp+64], xmm10
    movdqu [rsp+80], xmm11
    movdqu [rsp+96], xmm12
    movdqu [rsp+112], xmm13
    movdqu [rsp+128], xmm14
    movdqu [rsp+144], xmm15
    mov [rip+decryptdll_x64_call_frame], rsp
    mov [rip+decryptdll_x64_call_record], r9
    mov r10, rcx
    mov r11, rdx
    mov rax, r9
    sub rsp, 128
    and rsp, -16
    mov rcx, 4
1:
    cmp rcx, r8
    jae 2f
    mov rdx, [r11+rcx*8]
    mov [rsp+rcx*8], rdx
    inc rcx
    jmp 1b
2:
    movdqu xmm6, [rax+64]
    movdqu xmm7, [rax+80]
    movdqu xmm8, [rax+96]
    movdqu xmm9, [rax+112]
    movdqu xmm10, [rax+128]
    movdqu xmm11, [rax+144]
    movdqu xmm12, [rax+160]
    movdqu xmm13, [rax+176]
    movdqu xmm14, [rax+192]
    movdqu xmm15, [rax+208]
    mov rbx, [rax]
    mov rbp, [rax+8]
    mov rdi, [rax+16]
    mov rsi, [rax+24]
    mov r12, [rax+32]
    mov r13, [rax+40]
    mov r14, [rax+48]
    mov r15, [rax+56]
    stmxcsr [rax+472]
    mov [rax+456], rsp
    mov rcx, [r11]
    mov rdx, [r11+8]
    mov r8, [r11+16]
    mov r9, [r11+24]
    xor eax, eax
    call r10
    mov r11, [rip+decryptdll_x64_call_record]
    mov [r11+448], rax
    mov [r11+464], rsp
    pushfq
    pop rax
    mov [r11+480], rax
    stmxcsr [r11+476]
    mov [r11+224], rbx
    mov [r11+232], rbp
    mov [r11+240], rdi
    mov [r11+248], rsi
    mov [r11+256], r12
    mov [r11+264], r13
    mov [r11+272], r14
    mov [r11+280], r15
    movdqu [r11+288], xmm6
    movdqu [r11+304], xmm7
    movdqu [r11+320], xmm8
    movdqu [r11+336], xmm9
    movdqu [r11+352], xmm10
    movdqu [r11+368], xmm11
    movdqu [r11+384], xmm12
    movdqu [r11+400], xmm13
    movdqu [r11+416], xmm14
    movdqu [r11+432], xmm15
    mov rsp, [rip+decryptdll_x64_call_frame]
    movdqu xmm6, [rsp]
    movdqu xmm7, [rsp+16]
    movdqu xmm8, [rsp+32]
    movdqu xmm9, [rsp+48]
    movdqu xmm10, [rsp+64]
    movdqu xmm11, [rsp+80]
    movdqu xmm12, [rsp+96]
    movdqu xmm13, [rsp+112]
    movdqu xmm14, [rsp+128]
    movdqu xmm15, [rsp+144]
    add rsp, 168
    pop r15
    pop r14
    pop r13
    pop r12
    pop rsi
    pop rdi
    pop rbx
    pop rbp
    ret
    .att_syntax prefix
)");

extern "C" void decryptdll_x64_call(const void* function, const uint64_t* arguments, uint64_t count,
                                    host_test::X64Call* record);

namespace host_test {

X64Call CallX64(const void* function, const std::vector<uint64_t>& arguments) {
  X64Call record = {};
  const decryptdll::test::Bytes random =
      decryptdll::test::RandomBytes(sizeof(record.registers_in) + sizeof(record.vectors_in));
  std::memcpy(record.registers_in, random.data(), sizeof(record.registers_in));
  std::memcpy(record.vectors_in, random.data() + sizeof(record.registers_in),
              sizeof(record.vectors_in));
  if (arguments.size() > kMaxArgumentWords) {
    std::fprintf(stderr, "CallX64: %zu argument words, at most %zu\n", arguments.size(),
                 kMaxArgumentWords);
    std::abort();
  }
  // The first four words go in registers even when the call has fewer.
  uint64_t words[kMaxArgumentWords] = {};
  std::memcpy(words, arguments.data(), arguments.size() * sizeof(uint64_t));
  decryptdll_x64_call(function, words, arguments.size(), &record);
  return record;
}

}  // namespace host_test
