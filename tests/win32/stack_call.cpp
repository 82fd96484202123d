#include "stack_call.h"

static_assert(sizeof(void*) == 4, "the conformance host is a 32-bit Windows program");

// void __cdecl decryptdll_call_on_stack(const void* function,
//     const uint32_t* arguments, uint32_t count, uint32_t offset,
//     host_test::StackCall* record);
asm(R"(
    .intel_syntax noprefix
    .text
    .globl _decryptdll_call_on_stack
_decryptdll_call_on_stack:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    mov ecx, [ebp+16]
    mov esi, [ebp+12]
    mov eax, ecx
    shl eax, 2
    mov edx, esp
    sub edx, 64
    sub edx, eax
    and edx, -16
    add edx, [ebp+20]
    lea esp, [edx+eax]
1:
    test ecx, ecx
    jz 2f
    dec ecx
    push dword ptr [esi+ecx*4]
    jmp 1b
2:
    mov edi, [ebp+24]
    mov [edi+20], esp
    mov eax, [ebp+8]
    mov ebx, 0x5A5A1111
    mov esi, 0x5A5A2222
    mov edi, 0x5A5A3333
    call eax
    mov ecx, [ebp+24]
    mov [ecx], eax
    mov [ecx+8], ebx
    mov [ecx+12], esi
    mov [ecx+16], edi
    mov edx, esp
    sub edx, [ecx+20]
    mov [ecx+4], edx
    lea esp, [ebp-12]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
    .att_syntax prefix
)");

extern "C" void decryptdll_call_on_stack(const void* function, const uint32_t* arguments,
                                         uint32_t count, uint32_t offset,
                                         host_test::StackCall* record);

namespace host_test {

StackCall CallOnStack(const void* function, const std::vector<uint32_t>& arguments,
                      uint32_t offset) {
  StackCall record = {};
  decryptdll_call_on_stack(function, arguments.data(), static_cast<uint32_t>(arguments.size()),
                           offset, &record);
  return record;
}

}  // namespace host_test
