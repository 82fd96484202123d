// The conformance host binds the exports by name with GetProcAddress; the
// cases written against BoundExports() then call the loaded DLL.
#include "loaded_dll.h"

#include <tlhelp32.h>

#include <cstdio>

#include "bound_exports.h"

namespace host_test {
namespace {

HMODULE module_handle = nullptr;
Exports bound_exports = {};
LoadThreads load_threads = {-1, -1};

int ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace

bool LoadDll(const char* path) {
  char full_path[MAX_PATH];
  if (GetFullPathNameA(path, MAX_PATH, full_path, nullptr) == 0) return false;
  load_threads.before = ThreadsOfThisProcess();
  module_handle = LoadLibraryA(full_path);
  load_threads.after = ThreadsOfThisProcess();
  if (module_handle == nullptr) {
    std::fprintf(stderr, "LoadLibraryA(%s) failed: error %lu\n", full_path, GetLastError());
    return false;
  }
  bool complete = true;
#define DECRYPTDLL_EXPORT_ROW(ordinal, name, words, result, convention) \
  bound_exports.name = reinterpret_cast<decltype(bound_exports.name)>(  \
      reinterpret_cast<void*>(GetProcAddress(module_handle, #name)));   \
  if (bound_exports.name == nullptr) {                                  \
    std::fprintf(stderr, "DecryptDLL.dll does not export %s\n", #name); \
    complete = false;                                                   \
  }
#include "export_rows.inc"
#undef DECRYPTDLL_EXPORT_ROW
  std::printf("loaded %s\n", full_path);
  return complete;
}

HMODULE LoadedDll() { return module_handle; }

LoadThreads ThreadsAroundLoad() { return load_threads; }

const Exports& BoundExports() { return bound_exports; }

}  // namespace host_test
