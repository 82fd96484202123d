// The Windows conformance host of DecryptDLL.dll:
//   conformance_host.exe [PATH-TO-DLL] [GoogleTest options]
// loads the DLL (default: DecryptDLL.dll in the current folder), binds its
// exports and runs every check, each reported by name.
#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "loaded_dll.h"

namespace {

// The processor features that choose the library's SSE code paths, so a
// report shows which ones the stack-alignment checks went through.
void PrintProcessor() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool aes = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_AES) != 0;
  const bool sha = __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_SHA) != 0;
  std::printf("processor: AES-NI %s, SHA-NI %s; ANSI code page %u\n", aes ? "yes" : "no",
              sha ? "yes" : "no", GetACP());
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* path = argc > 1 ? argv[1] : "DecryptDLL.dll";
  PrintProcessor();
  if (!host_test::LoadDll(path)) return 1;
  return RUN_ALL_TESTS();
}
