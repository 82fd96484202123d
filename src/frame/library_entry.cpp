// The shared library's own translation unit. Everything it exports comes from
// the area archives linked whole into it; the version script (Linux) or the
// module definition (Windows) keeps the export table to the library's names.
#include "DecryptDLL.h"

#if defined(_WIN32)
#include <windows.h>

// The module-wide state is constructed by the C++ runtime before DllMain runs
// and destroyed after it; loading and unloading do nothing else (no device,
// no file, no thread).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
