// The exports as a host reaches them, one function pointer per row of the
// export table: the linked functions in the host-side tests, the addresses
// GetProcAddress finds in a loaded DecryptDLL.dll in the Windows
// conformance host. Cases written against BoundExports() run unchanged in
// both, so the two builds are held to the same answers.
#ifndef DECRYPTDLL_TESTS_HOST_BOUND_EXPORTS_H
#define DECRYPTDLL_TESTS_HOST_BOUND_EXPORTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "decryptdll/decryptdll.h"

namespace host_test {

enum class ExportResult { kByte, kInt, kPointer, kVoid };

struct ExportRow {
  int ordinal;
  const char* name;
  int argument_words;
  ExportResult result;
  bool cdecl_convention;  // false: stdcall on 32-bit Windows
};

#define DECRYPTDLL_RESULT_byte ExportResult::kByte
#define DECRYPTDLL_RESULT_int ExportResult::kInt
#define DECRYPTDLL_RESULT_pointer ExportResult::kPointer
#define DECRYPTDLL_RESULT_void ExportResult::kVoid
#define DECRYPTDLL_CDECL_stdcall false
#define DECRYPTDLL_CDECL_cdecl true

// Every row of src/export_table.txt, in ordinal order.
inline constexpr ExportRow kExportRows[] = {
#define DECRYPTDLL_EXPORT_ROW(ordinal, name, words, result, convention) \
  {ordinal, #name, words, DECRYPTDLL_RESULT_##result, DECRYPTDLL_CDECL_##convention},
#include "export_rows.inc"
#undef DECRYPTDLL_EXPORT_ROW
};
inline constexpr std::size_t kExportCount = sizeof(kExportRows) / sizeof(kExportRows[0]);

// One pointer per export, typed as the header declares it.
struct Exports {
#define DECRYPTDLL_EXPORT_ROW(ordinal, name, words, result, convention) decltype(&::name) name;
#include "export_rows.inc"
#undef DECRYPTDLL_EXPORT_ROW
};

// The exports of the library under test (every pointer set).
const Exports& BoundExports();

struct BoundMessage {
  std::string text;
  std::string caption;
  unsigned type;
};

// Installs a recording message handler through the bound exports for its
// lifetime; every message is answered OK.
class BoundMessageLog {
 public:
  BoundMessageLog();
  ~BoundMessageLog();
  BoundMessageLog(const BoundMessageLog&) = delete;
  BoundMessageLog& operator=(const BoundMessageLog&) = delete;
  const std::vector<BoundMessage>& messages() const { return messages_; }
  std::vector<std::string> texts() const;

 private:
  static int DECRYPTDLL_CALL Record(void* context, const char* text, const char* caption,
                                    unsigned type);
  std::vector<BoundMessage> messages_;
};

}  // namespace host_test

#endif  // DECRYPTDLL_TESTS_HOST_BOUND_EXPORTS_H
