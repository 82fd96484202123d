// The DecryptDLL.dll under test, loaded by the conformance host with
// LoadLibraryA as a Windows payment host loads it.
#pragma once

#include <windows.h>

namespace host_test {

// Loads the DLL at |path| and binds every export by name; false (with the
// reason on stderr) when the module or an export is missing.
bool LoadDll(const char* path);

HMODULE LoadedDll();

// The number of threads of this process just before and just after
// LoadLibraryA returned (loading runs DllMain and the module's constructors).
struct LoadThreads {
  int before;
  int after;
};
LoadThreads ThreadsAroundLoad();

}  // namespace host_test
