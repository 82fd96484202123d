// Replaces one entry of a loaded module's import address table for the
// hook's lifetime, so a test sees the calls the module makes to Windows.
#pragma once

#include <windows.h>

namespace host_test {

class ImportHook {
 public:
  // Hooks |function| of |dll| (for example "user32.dll", "MessageBoxA") as
  // |module| imports it; installed() is false when the module does not
  // import it by name.
  ImportHook(HMODULE module, const char* dll, const char* function, void* replacement);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;
  bool installed() const { return slot_ != nullptr; }

 private:
  void Write(void* value);
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

}  // namespace host_test
