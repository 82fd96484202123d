#include "import_hook.h"

#include <cstdint>
#include <cstring>

namespace host_test {
namespace {

void** FindImportSlot(HMODULE module, const char* dll, const char* function) {
  const auto* image = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  // The process's own image format (PE32+ in a 64-bit program), which is the
  // format of every module it loads.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const auto* imports =
      reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image + directory.VirtualAddress);
  for (; imports->Name != 0; ++imports) {
    if (_stricmp(reinterpret_cast<const char*>(image + imports->Name), dll) != 0) continue;
    const auto* names =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(image + imports->OriginalFirstThunk);
    auto* slots =
        reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<uint8_t*>(image) + imports->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(image + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

}  // namespace

ImportHook::ImportHook(HMODULE module, const char* dll, const char* function, void* replacement)
    : slot_(FindImportSlot(module, dll, function)) {
  if (slot_ == nullptr) return;
  original_ = *slot_;
  Write(replacement);
}

ImportHook::~ImportHook() {
  if (slot_ != nullptr) Write(original_);
}

void ImportHook::Write(void* value) {
  DWORD protection = 0;
  VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
  *slot_ = value;
  VirtualProtect(slot_, sizeof(void*), protection, &protection);
}

}  // namespace host_test
