// The loaded DecryptDLL.dll's own tables, read from its PE image in memory
// (PE32 on x86, PE32+ on x64, as the host process): exactly the export
// table's names at their ordinals, each bound to the same address by name and
// by ordinal, and imports of Windows system DLLs only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "bound_exports.h"
#include "loaded_dll.h"

namespace host_test {
namespace {

const uint8_t* Image() { return reinterpret_cast<const uint8_t*>(LoadedDll()); }

// The headers of this process's own image format: IMAGE_NT_HEADERS is
// IMAGE_NT_HEADERS64 in a 64-bit program and IMAGE_NT_HEADERS32 in a 32-bit
// one, and Windows loads only a DLL of the process's own bitness.
const IMAGE_NT_HEADERS* NtHeaders() {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Image());
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(Image() + dos->e_lfanew);
}

#if defined(_WIN64)
constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr WORD kOptionalHeaderMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
#else
constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
constexpr WORD kOptionalHeaderMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
#endif

const IMAGE_DATA_DIRECTORY& Directory(int index) {
  return NtHeaders()->OptionalHeader.DataDirectory[index];
}

template <typename T>
const T* At(DWORD rva) {
  return reinterpret_cast<const T*>(Image() + rva);
}

struct NamedExport {
  std::string name;
  unsigned ordinal;
};

std::vector<NamedExport> ExportedNames() {
  const auto* exports =
      At<IMAGE_EXPORT_DIRECTORY>(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
  const auto* names = At<DWORD>(exports->AddressOfNames);
  const auto* ordinals = At<WORD>(exports->AddressOfNameOrdinals);
  std::vector<NamedExport> out;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    out.push_back({At<char>(names[i]), exports->Base + ordinals[i]});
  }
  return out;
}

TEST(ExportTable, ImageIsADllForThisProcessArchitecture) {
  ASSERT_NE(LoadedDll(), nullptr);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Image());
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  ASSERT_EQ(NtHeaders()->Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
  EXPECT_EQ(NtHeaders()->FileHeader.Machine, kMachine);
  EXPECT_NE(NtHeaders()->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
  // The optional header's own format, which the offsets of its data
  // directories depend on.
  ASSERT_EQ(NtHeaders()->OptionalHeader.Magic, kOptionalHeaderMagic);
  EXPECT_EQ(NtHeaders()->FileHeader.SizeOfOptionalHeader, sizeof(IMAGE_OPTIONAL_HEADER));
  EXPECT_GT(NtHeaders()->OptionalHeader.NumberOfRvaAndSizes,
            static_cast<DWORD>(IMAGE_DIRECTORY_ENTRY_IMPORT));
}

TEST(ExportTable, HoldsExactlyTheNamesAtTheirOrdinals) {
  ASSERT_NE(LoadedDll(), nullptr);
  const auto* exports =
      At<IMAGE_EXPORT_DIRECTORY>(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
  EXPECT_EQ(exports->Base, 1u);
  EXPECT_EQ(exports->NumberOfFunctions, kExportCount);
  EXPECT_EQ(exports->NumberOfNames, kExportCount);
  EXPECT_STREQ(At<char>(exports->Name), "DecryptDLL.dll");

  std::vector<NamedExport> named = ExportedNames();
  ASSERT_EQ(named.size(), kExportCount);
  std::sort(named.begin(), named.end(),
            [](const NamedExport& a, const NamedExport& b) { return a.ordinal < b.ordinal; });
  for (std::size_t i = 0; i < kExportCount; ++i) {
    SCOPED_TRACE(kExportRows[i].name);
    EXPECT_EQ(named[i].ordinal, static_cast<unsigned>(kExportRows[i].ordinal));
    EXPECT_EQ(named[i].name, kExportRows[i].name);
    // Undecorated: no Name@bytes duplicate, no leading underscore.
    EXPECT_EQ(named[i].name.find('@'), std::string::npos);
  }
}

TEST(ExportTable, NameAndOrdinalBindTheSameAddress) {
  for (const ExportRow& row : kExportRows) {
    SCOPED_TRACE(row.name);
    const FARPROC by_name = GetProcAddress(LoadedDll(), row.name);
    const FARPROC by_ordinal =
        GetProcAddress(LoadedDll(), MAKEINTRESOURCEA(static_cast<WORD>(row.ordinal)));
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name, by_ordinal);
    // Inside the module's image.
    const auto address = reinterpret_cast<uintptr_t>(by_name);
    const auto base = reinterpret_cast<uintptr_t>(LoadedDll());
    EXPECT_GE(address, base);
    EXPECT_LT(address, base + NtHeaders()->OptionalHeader.SizeOfImage);
  }
  // Nothing past the last ordinal, nor under a decorated name.
  EXPECT_EQ(GetProcAddress(LoadedDll(), MAKEINTRESOURCEA(kExportCount + 1)), nullptr);
  EXPECT_EQ(GetProcAddress(LoadedDll(), "DecryptDLL@24"), nullptr);
  EXPECT_EQ(GetProcAddress(LoadedDll(), "_DecryptDLL@24"), nullptr);
}

TEST(ExportTable, ImportsOnlyWindowsSystemDlls) {
  const std::set<std::string> system = {"advapi32.dll", "bcrypt.dll",   "crypt32.dll",
                                        "gdi32.dll",    "kernel32.dll", "msvcrt.dll",
                                        "ucrtbase.dll", "user32.dll",   "ws2_32.dll"};
  const auto* imports =
      At<IMAGE_IMPORT_DESCRIPTOR>(Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
  std::vector<std::string> names;
  for (; imports->Name != 0; ++imports) {
    std::string name = At<char>(imports->Name);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    names.push_back(name);
    EXPECT_TRUE(system.count(name) != 0 || name.rfind("api-ms-win-crt-", 0) == 0)
        << "imports " << name;
  }
  std::string listing;
  for (const std::string& name : names) listing += name + " ";
  std::printf("DecryptDLL.dll imports: %s\n", listing.c_str());
  EXPECT_FALSE(names.empty());
}

TEST(Module, LoadingStartsNoThread) {
  // DllMain and the module-wide state do no work of their own at load.
  const LoadThreads threads = ThreadsAroundLoad();
  ASSERT_GT(threads.before, 0);
  EXPECT_EQ(threads.after, threads.before);
}

}  // namespace
}  // namespace host_test
