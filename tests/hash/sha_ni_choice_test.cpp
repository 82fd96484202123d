// The SHA-256 compression chosen at run time: SHA-NI exactly on a processor
// whose CPUID, read here on its own, reports the SHA extensions with SSSE3
// and SSE4.1 (on Linux and in the Windows builds alike).
#include <gtest/gtest.h>

#include <cstdio>

#include "hash/hash.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace decryptdll {
namespace {

// CPUID leaf 7 subleaf 0: EBX bit 29 SHA; leaf 1: ECX bit 19 SSE4.1, bit 9
// SSSE3.
bool CpuidReportsShaNi() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool sse = (ecx & (1u << 19)) != 0 && (ecx & (1u << 9)) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return sse && (ebx & (1u << 29)) != 0;
#else
  return false;
#endif
}

TEST(Sha256EngineChoice, ShaNiExactlyWhenTheProcessorHasIt) {
  const bool expected = CpuidReportsShaNi();
  std::printf("processor SHA-NI: %s\n", expected ? "yes" : "no");
  EXPECT_EQ(CpuHasShaNi(), expected);
}

}  // namespace
}  // namespace decryptdll
