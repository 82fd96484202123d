// decryptdll --version: the library's version, alone or beside a command's
// options, and nothing else run.
#include "decryptdll/version.h"

#include <gtest/gtest.h>

#include <string>

#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

TEST(ToolVersion, PrintsTheLibrarysVersion) {
  const std::string expected = std::string("decryptdll ") + DECRYPTDLL_VERSION_STRING;
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--version"}, {"--json", "--version"}, {"--version", "ipek", "--bdk", kBdk}}) {
    SCOPED_TRACE(arguments.back());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.Line(), expected);
    EXPECT_EQ(run.err, "");
  }
}

TEST(ToolVersion, IsListedInTheHelp) {
  const ToolRun run = RunTool({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--version"), std::string::npos);
}

}  // namespace
}  // namespace decryptdll::tool_test
