// The AES engine chosen at run time: on a processor whose CPUID reports AES,
// SSE4.1 and SSSE3, read here on its own, the library finds AES-NI and a
// default AesCipher runs it (on Linux and in the Windows builds alike); on
// any other, the portable engine.
#include <gtest/gtest.h>

#include <cstdio>

#include "ciphers/aes_cipher.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace decryptdll {
namespace {

// CPUID leaf 1: ECX bit 25 AES, bit 19 SSE4.1, bit 9 SSSE3.
bool CpuidReportsAesNi() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & (1u << 25)) != 0 && (ecx & (1u << 19)) != 0 && (ecx & (1u << 9)) != 0;
#else
  return false;
#endif
}

TEST(AesEngineChoice, AesNiExactlyWhenTheProcessorHasIt) {
  const bool expected = CpuidReportsAesNi();
  std::printf("processor AES-NI: %s\n", expected ? "yes" : "no");
  EXPECT_EQ(AesCipher::CpuHasAesNi(), expected);
  AesCipher cipher;
  EXPECT_EQ(cipher.UsesAesNi(), expected);
}

}  // namespace
}  // namespace decryptdll
