// The one CPUID reading of the library.
#include "frame/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace decryptdll {

CpuFeatures ReadCpuid() noexcept {
  CpuFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  features.sse2 = (edx & (1u << 26)) != 0;
  features.ssse3 = (ecx & (1u << 9)) != 0;
  features.sse41 = (ecx & (1u << 19)) != 0;
  features.aes_ni = (ecx & (1u << 25)) != 0;
  bool ymm_state = false;
  if ((ecx & (1u << 27)) != 0) {
    // XGETBV with ECX = 0 reads XCR0; written as bytes so that no file needs
    // -mxsave.
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__ __volatile__(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    ymm_state = (xcr0_low & 6u) == 6u;
  }
  // __get_cpuid_count fails when leaf 7 is beyond the highest leaf.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    features.sha_ni = (ebx & (1u << 29)) != 0;
    features.avx2 = ymm_state && (ebx & (1u << 5)) != 0;
  }
#endif
  return features;
}

}  // namespace decryptdll
