// The processor-feature check: what it reports is what CPUID, read here on
// its own, reports; it is read once, and threads that ask at the same time
// all get that one reading.
#include "frame/cpu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace decryptdll {
namespace {

TEST(Cpu, ReportsWhatCpuidReports) {
  CpuFeatures expected;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  ASSERT_NE(__get_cpuid(1, &eax, &ebx, &ecx, &edx), 0);
  expected.sse2 = (edx & bit_SSE2) != 0;
  expected.ssse3 = (ecx & bit_SSSE3) != 0;
  expected.sse41 = (ecx & bit_SSE4_1) != 0;
  expected.aes_ni = (ecx & bit_AES) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) expected.sha_ni = (ebx & bit_SHA) != 0;
#endif
  const CpuFeatures& cpu = Cpu();
  std::printf("processor: SSE2 %d, SSSE3 %d, SSE4.1 %d, AES-NI %d, SHA-NI %d\n", cpu.sse2,
              cpu.ssse3, cpu.sse41, cpu.aes_ni, cpu.sha_ni);
  EXPECT_EQ(cpu.sse2, expected.sse2);
  EXPECT_EQ(cpu.ssse3, expected.ssse3);
  EXPECT_EQ(cpu.sse41, expected.sse41);
  EXPECT_EQ(cpu.aes_ni, expected.aes_ni);
  EXPECT_EQ(cpu.sha_ni, expected.sha_ni);
}

// The library's text paths built for SSE2 (every x86-64 build and the 32-bit
// Windows DLL) run only on a processor that has it.
TEST(Cpu, HasSse2WhereTheBuildUsesIt) {
#if defined(__SSE2__)
  EXPECT_TRUE(Cpu().sse2);
#else
  GTEST_SKIP() << "this build has no SSE2 paths";
#endif
}

TEST(Cpu, OneReadingForEveryThread) {
  const CpuFeatures* first = &Cpu();
  std::vector<const CpuFeatures*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &Cpu(); });
  for (auto& thread : threads) thread.join();
  for (const CpuFeatures* features : seen) EXPECT_EQ(features, first);
}

}  // namespace
}  // namespace decryptdll
