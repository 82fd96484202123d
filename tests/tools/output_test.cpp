// decryptdll's standard output: a write or flush that fails, or a closed
// descriptor, is an error with exit status 3 and a message on standard error,
// for every kind of output the tool prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kExitOutput = 3;

struct Printing {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;  // with standard output captured
};

// Commands that print: a result, a batch (many rounds of answers), a
// --json error object and help.
std::vector<Printing> PrintingCommands() {
  std::string many;
  const std::string request =
      Json{{"op", "mac"}, {"bdk", kBdk}, {"ksn", kKsn1}, {"message", "4A6F686E"}}.dump();
  for (int i = 0; i < 20000; ++i) many += request + "\n";
  return {
      {"kcv", {"kcv", "--key", kBdk}, "", 0},
      {"kcv --json", {"--json", "kcv", "--key", kBdk}, "", 0},
      {"batch", {"batch"}, Json{{"op", "kcv"}, {"key", kBdk}}.dump() + "\n", 0},
      {"batch of many rounds", {"batch", "--jobs", "4"}, many, 0},
      {"--json usage error", {"--json", "kcv", "--key", "12"}, "", 2},
      {"help", {"kcv", "--help"}, "", 0},
  };
}

TEST(ToolOutput, AFailedWriteIsAnError) {
  const struct {
    const char* name;
    Output output;
    const char* message;
  } outputs[] = {
      {"/dev/full", Output::kFull, "cannot write to standard output"},
      {"closed pipe", Output::kBrokenPipe, "cannot write to standard output"},
      {"closed descriptor", Output::kClosed, "standard output is closed"},
  };
  for (const Printing& command : PrintingCommands()) {
    SCOPED_TRACE(command.name);
    const ToolRun captured = RunTool(command.args, command.input);
    ASSERT_EQ(captured.status, command.status) << captured.err;
    ASSERT_FALSE(captured.out.empty());
    for (const auto& output : outputs) {
      SCOPED_TRACE(output.name);
      const ToolRun run = RunTool(command.args, command.input, output.output);
      EXPECT_EQ(run.status, kExitOutput) << run.err;
      EXPECT_NE(run.err.find(std::string("decryptdll: ") + output.message), std::string::npos)
          << run.err;
    }
  }
}

// A command that prints nothing on standard output keeps its own status.
TEST(ToolOutput, NothingToWriteIsNoWriteError) {
  const ToolRun run = RunTool({"kcv", "--key", "12"}, "", Output::kFull);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("--key: 2 hex digits"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("standard output"), std::string::npos) << run.err;
}

TEST(ToolOutput, HelpNamesTheWriteErrorStatus) {
  const ToolRun run = RunTool({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("3 standard output closed or a write to it failed"), std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace decryptdll::tool_test
