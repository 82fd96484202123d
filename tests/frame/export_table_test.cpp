// The hand-written public headers against the export table
// (src/export_table.txt, read through the rows the build writes from it):
// DecryptDLL.h and decryptdll/decryptdll.h together declare exactly the
// table's names, each with the table's calling convention, number of
// argument words and result width.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "DecryptDLL.h"
#include "decryptdll/decryptdll.h"

namespace {

struct TableRow {
  int ordinal;
  std::string name;
  int words;
  std::string result;      // byte, int, pointer or void
  std::string convention;  // stdcall or cdecl
};

#define DECRYPTDLL_EXPORT_ROW(ordinal, name, words, result, convention) \
  {ordinal, #name, words, #result, #convention},
const std::vector<TableRow> kTable = {
#include "export_rows.inc"
};
#undef DECRYPTDLL_EXPORT_ROW

// One export as the header declares it.
struct Declaration {
  std::string result;      // the declared result type, spaces removed
  std::string convention;  // DECRYPTDLL_CALL or DECRYPTDLL_CDECL
  std::vector<std::string> parameters;
};

std::string WithoutSpaces(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  }
  return out;
}

std::string HeaderText(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_FALSE(text.str().empty()) << path;
  return text.str();
}

std::map<std::string, Declaration> HeaderDeclarations() {
  const std::string header =
      HeaderText(DECRYPTDLL_PUBLIC_HEADER) + HeaderText(DECRYPTDLL_INTERFACE_HEADER);

  std::map<std::string, Declaration> found;
  const std::regex declaration(
      R"(DECRYPTDLL_EXPORT\s+([^;#]*?)\s*\b(DECRYPTDLL_CALL|DECRYPTDLL_CDECL)\s+(\w+)\s*\(([^)]*)\))");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration);
       it != std::sregex_iterator(); ++it) {
    Declaration d{WithoutSpaces((*it)[1]), (*it)[2], {}};
    const std::string parameters = WithoutSpaces((*it)[4]);
    if (parameters != "void") {
      std::stringstream list(parameters);
      for (std::string p; std::getline(list, p, ',');) d.parameters.push_back(p);
    }
    EXPECT_TRUE(found.emplace((*it)[3], d).second) << (*it)[3] << " declared twice";
  }
  return found;
}

// The table's result width of a declared result type.
std::string ResultWidth(const std::string& type) {
  if (type == "uint8_t") return "byte";
  if (type == "int32_t" || type == "int") return "int";
  if (type == "void") return "void";
  if (!type.empty() && type.back() == '*') return "pointer";
  return "unknown: " + type;
}

// A parameter is one 32-bit word on the 32-bit target: a pointer, an array
// (a pointer too), a key handle (a pointer), a 32-bit integer or a size.
// Declarations are compared without spaces, so "int" starts "intformat".
bool IsOneWord(const std::string& parameter) {
  return parameter.find('*') != std::string::npos || parameter.find('[') != std::string::npos ||
         parameter.rfind("int", 0) == 0 || parameter.rfind("uint32_t", 0) == 0 ||
         parameter.rfind("size_t", 0) == 0 || parameter.rfind("decryptdll_key_t", 0) == 0 ||
         parameter.rfind("DecryptDLL_MessageHandler", 0) == 0;
}

TEST(ExportTable, OrdinalsRunFromOneWithoutGaps) {
  ASSERT_FALSE(kTable.empty());
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    EXPECT_EQ(kTable[i].ordinal, static_cast<int>(i + 1)) << kTable[i].name;
  }
}

TEST(ExportTable, TheHeaderDeclaresExactlyTheTablesNames) {
  const auto declared = HeaderDeclarations();
  std::set<std::string> table_names;
  for (const TableRow& row : kTable) table_names.insert(row.name);
  std::set<std::string> header_names;
  for (const auto& [name, d] : declared) header_names.insert(name);
  EXPECT_EQ(header_names, table_names);
}

TEST(ExportTable, EachDeclarationHasTheTablesConventionWordsAndResult) {
  const auto declared = HeaderDeclarations();
  for (const TableRow& row : kTable) {
    SCOPED_TRACE(row.name);
    const auto it = declared.find(row.name);
    ASSERT_NE(it, declared.end());
    const Declaration& d = it->second;
    EXPECT_EQ(d.convention, row.convention == "stdcall" ? "DECRYPTDLL_CALL" : "DECRYPTDLL_CDECL");
    EXPECT_EQ(ResultWidth(d.result), row.result);
    EXPECT_EQ(static_cast<int>(d.parameters.size()), row.words);
    for (const std::string& p : d.parameters) EXPECT_TRUE(IsOneWord(p)) << p;
  }
}

#if !(defined(_WIN32) && !defined(_WIN64))
// The compiler's view of the same declarations (where the calling-convention
// macros are empty, so a plain function type matches them).
template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
  static constexpr int kParameters = sizeof...(A);
  static std::string Result() {
    if constexpr (std::is_void_v<R>) {
      return "void";
    } else if constexpr (std::is_pointer_v<R>) {
      return "pointer";
    } else if constexpr (std::is_integral_v<R> && sizeof(R) == 1) {
      return "byte";
    } else if constexpr (std::is_integral_v<R> && sizeof(R) == 4) {
      return "int";
    } else {
      return "other";
    }
  }
};

TEST(ExportTable, TheCompilerSeesTheTablesWordsAndResults) {
  struct Seen {
    const char* name;
    int parameters;
    std::string result;
  };
#define DECRYPTDLL_EXPORT_ROW(ordinal, name, words, result, convention) \
  {#name, Signature<decltype(&name)>::kParameters, Signature<decltype(&name)>::Result()},
  const Seen seen[] = {
#include "export_rows.inc"
  };
#undef DECRYPTDLL_EXPORT_ROW
  ASSERT_EQ(std::size(seen), kTable.size());
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    EXPECT_EQ(seen[i].parameters, kTable[i].words) << seen[i].name;
    EXPECT_EQ(seen[i].result, kTable[i].result) << seen[i].name;
  }
}
#endif

}  // namespace
