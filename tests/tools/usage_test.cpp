// decryptdll without a command, or a family without its action: the usage
// that --help prints, on standard error, and status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> help;  // the words whose --help the tool shows
  const char* message;
};

TEST(ToolUsage, NoCommandShowsTheCommandListAndExits2) {
  const UsageCase cases[] = {
      {"bare", {}, {}, "decryptdll: a command is required"},
      {"only_global_flags", {"--verbose"}, {}, "decryptdll: a command is required"},
      {"family_without_action", {"ksn"}, {"ksn"}, "decryptdll: ksn: an action is required"},
      {"other_family",
       {"base64", "--verbose"},
       {"base64"},
       "decryptdll: base64: an action is required"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> help_args = c.help;
    help_args.push_back("--help");
    const ToolRun help = RunTool(help_args);
    ASSERT_EQ(help.status, 0) << help.err;
    ASSERT_NE(help.out.find("Subcommands:"), std::string::npos) << help.out;

    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    // The whole usage, then the error line.
    EXPECT_EQ(run.err.find(help.out), 0u) << run.err;
    EXPECT_NE(run.err.find(std::string(c.message) + "\n"), std::string::npos) << run.err;
  }
}

TEST(ToolUsage, JsonStillPrintsOneErrorObject) {
  const ToolRun help = RunTool({"--help"});
  const ToolRun run = RunTool({"--json"});
  EXPECT_EQ(run.status, 2);
  const auto error = run.Json();
  EXPECT_EQ(error.value("error", ""), "a command is required") << run.out;
  EXPECT_EQ(error.value("status", 0), 2) << run.out;
  EXPECT_EQ(run.err.find(help.out), 0u) << run.err;
}

TEST(ToolUsage, AWordThatIsNoCommandIsNamedWithoutTheUsage) {
  const ToolRun run = RunTool({"ipk"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("ipk: not a command"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Subcommands:"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace decryptdll::tool_test
