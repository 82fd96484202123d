// --help of every command: each option shows its value (--bdk HEX), the
// example gives the output shown when run, and the limits the help states
// are the ones the tool keeps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

// The commands of the tool ("ipek", "ksn next") and their help texts.
std::map<std::string, std::string> CommandHelps() {
  // The key is the command as typed, "ipek" or "ksn next", so SCOPED_TRACE can print it and the
  // tests can compare it to pick out special cases.
  std::map<std::string, std::string> helps;
  // Reads the names out of the block between the "Subcommands:" line and the next unindented line.
  // The same parser serves the tool's own help and a command's help. A help without such a block
  // gives an empty list, which marks a command without actions.
  const auto subcommands = [](const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
      if (line == "Subcommands:") {
        inside = true;
        continue;
      }
      // An unindented line opens another section and ends this one. An empty line does not, so
      // gaps inside the list are harmless.
      if (!line.empty() && line[0] != ' ') inside = false;
      // A name starts in the third column; deeper indentation is the continuation of a
      // description. The size test comes first because line[2] is read after it. For "  ipek
      // text" the next blank is at 6, so substr(2, 4) gives "ipek"; with no blank after the name
      // the count is huge and substr stops at the end of the line.
      if (inside && line.size() > 2 && line[2] != ' ') {
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
      }
    }
    return names;
  };
  for (const std::string& name : subcommands(RunTool({"--help"}).out)) {
    const std::string help = RunTool({name, "--help"}).out;
    const std::vector<std::string> actions = subcommands(help);
    // A command with actions gets an entry of its own when its help has a line ending in "
    // [SUBCOMMAND]", that is, when it also runs without an action. Otherwise just its actions are
    // entered.
    if (actions.empty() || help.find(" [SUBCOMMAND]\n") != std::string::npos) helps[name] = help;
    for (const std::string& action : actions) {
      helps[name + " " + action] = RunTool({name, action, "--help"}).out;
    }
  }
  return helps;
}

// The options that take no value.
bool IsFlag(const std::string& name) {
  // The match is on the whole name. A valueless option that is absent here is treated as taking a
  // value, and EveryOptionShowsItsValue then fails unless a placeholder follows it.
  for (const char* flag : {"--help", "--field", "--show-key", "--kcv", "--strip"}) {
    if (name == flag) return true;
  }
  return false;
}

TEST(ToolHelp, EveryOptionShowsItsValue) {
  const auto helps = CommandHelps();
  // Guards the loops below: if the help layout changed and the parser found nothing, they would
  // pass without testing anything.
  ASSERT_GE(helps.size(), 20u);
  for (const auto& [command, help] : helps) {
    SCOPED_TRACE(command);
    std::istringstream lines(help);
    std::string section;
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
      // The latest unindented line names the section that the indented lines after it belong to.
      if (!line.empty() && line[0] != ' ') section = line;
      if ((section != "Options:" && section != "Positionals:") || line.size() < 3 ||
          line[2] == ' ' || line.compare(0, 2, "  ") != 0) {
        continue;
      }
      std::istringstream words(line.substr(2));
      std::string name, value;
      words >> name >> value;
      // Keeps the long name of a pair: in "-h,--help" the match is at 2, so substr(3) leaves
      // "--help", the form IsFlag knows.
      if (name.find(",--") != std::string::npos) name = name.substr(name.find(",--") + 1);
      if (IsFlag(name)) continue;
      // Counted after the flags are dropped, so the check after the loop asks for at least one
      // option or positional with a value.
      ++options;
      // HEX, DIGITS, PATH, TEXT, BYTES, N, USAGE or the choices: tdes|aes.
      const bool placeholder =
          !value.empty() &&
          (value.find('|') != std::string::npos ||
           value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos);
      EXPECT_TRUE(placeholder) << line;
    }
    EXPECT_GT(options, 0);
  }
}

// The words of an example line, its quotes removed.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream text(line);
  for (std::string word; text >> word;) words.push_back(word);
  return words;
}

// A firmware image and the signature file of the sign-firmware example.
struct ExampleFiles {
  // The process ID keeps test processes running at the same time from sharing files. stem must
  // stay declared first, since members are initialised in declaration order and the two paths are
  // built from it.
  std::string stem = "/tmp/decryptdll_help_test_" + std::to_string(getpid());
  std::string firmware = stem + ".bin";
  std::string signature = stem + ".sig";
  // The temporary stream is destroyed at the end of the statement, so the image is written and
  // closed before the tool reads it.
  ExampleFiles() { std::ofstream(firmware) << "firmware image"; }
  // Runs also when an ASSERT leaves the test early. The signature may not exist by then; the
  // result of remove is ignored.
  ~ExampleFiles() {
    std::remove(firmware.c_str());
    std::remove(signature.c_str());
  }
};

TEST(ToolHelp, EveryExampleGivesTheOutputShown) {
  const ExampleFiles files;
  const std::string key = std::string(DECRYPTDLL_TEST_DATA_DIR) + "/pki/device_key.pem";
  int examples = 0;
  for (const auto& [command, help] : CommandHelps()) {
    SCOPED_TRACE(command);
    const std::size_t at = help.find("\nExample:\n");
    ASSERT_NE(at, std::string::npos) << help;
    // "  decryptdll ..." lines, each followed by the lines it prints.
    std::vector<std::pair<std::string, std::vector<std::string>>> runs;
    // "\nExample:\n" is 10 characters long, so the text starts at the first example line.
    std::istringstream lines(help.substr(at + 10));
    // The block ends at the first line that is not indented by two spaces, a blank line included.
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;) {
      if (line.rfind("  decryptdll ", 0) == 0) {
        // "  decryptdll " is 13 characters; what remains is the argument list handed to RunTool.
        runs.push_back({line.substr(13), {}});
      } else if (line.rfind("  echo '", 0) == 0) {
        // A batch: echo 'REQUEST' | decryptdll batch.
        runs.push_back({line.substr(2), {}});
      } else if (!runs.empty()) {
        // Output lines lose just the two-space indent, so deeper indentation that the tool prints
        // is still compared.
        runs.back().second.push_back(line.substr(2));
      }
    }
    ASSERT_FALSE(runs.empty()) << help;
    for (const auto& [example, shown] : runs) {
      SCOPED_TRACE(example);
      ASSERT_FALSE(shown.empty()) << "an example without its output";
      std::vector<std::string> args = Words(example);
      std::string input;
      if (example.rfind("echo '", 0) == 0) {
        const std::size_t end = example.find("' | decryptdll ");
        ASSERT_NE(end, std::string::npos);
        // Skips the 6 characters of "echo '" and stops before the closing quote. The newline is
        // the one echo adds. The arguments start 15 characters after that quote, past "' |
        // decryptdll ".
        input = example.substr(6, end - 6) + "\n";
        args = Words(example.substr(end + 15));
      }
      if (command == "sign-firmware") {
        // The help's file names do not exist here, so the example is run on the temporary image
        // and the test key.
        args = {"sign-firmware", files.firmware, key, files.signature};
      }
      const ToolRun run = RunTool(args, input);
      EXPECT_EQ(run.status, 0) << run.err;
      const std::vector<std::string> printed = run.Lines();
      ++examples;
      if (command == "sign-firmware") {
        // A 2048-bit key: 512 hex digits, what the file holds.
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0].size(), 512u);
        EXPECT_EQ(printed[0].find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(shown[0], "<the signature in hex: 512 digits for a 2048-bit key>");
        continue;
      }
      // An ASSERT, because printed[0] and shown[0] are read below.
      ASSERT_EQ(printed.size(), shown.size()) << run.out;
      if (command == "keyblock wrap" || command == "keyblock rewrap") {
        // Random padding: the header and the length are the example's, and
        // both blocks unwrap to the same key.
        EXPECT_EQ(printed[0].substr(0, 16), shown[0].substr(0, 16));
        EXPECT_EQ(printed[0].size(), shown[0].size());
        // The indexes follow the order of options in the help's example: in "keyblock wrap --kbpk
        // KEY" the key is args[3]. Reordering an example's options means changing them.
        const std::string kbpk =
            command == "keyblock wrap" ? args[3] : args[5];  // --kbpk or --new-kbpk
        for (const std::string& block : {printed[0], shown[0]}) {
          EXPECT_EQ(RunTool({"keyblock", "unwrap", "--kbpk", kbpk, "--block", block}).Line(),
                    "F039121BEC83D26B169BDCD5B22AAF8F");
        }
        continue;
      }
      EXPECT_EQ(printed, shown);
    }
  }
  // A floor against examples vanishing from the help or being missed by the parser.
  EXPECT_GE(examples, 25);
}

TEST(ToolHelp, TheStatedLimitsAreKept) {
  // The DUKPT MAC takes at most 4,032 bytes.
  EXPECT_NE(RunTool({"mac", "--help"}).out.find("4,032 bytes"), std::string::npos);
  // Two hex digits make a byte, so 4,032 bytes are 8,064 digits. This length must pass; the "AA"
  // added below makes 4,033 bytes, or 8,066 digits, and must be refused.
  const std::string most(2 * 4032, 'A');
  EXPECT_EQ(RunTool({"mac", "--bdk", kBdk, "--ksn", kKsn1, most}).status, 0);
  const ToolRun over = RunTool({"mac", "--bdk", kBdk, "--ksn", kKsn1, most + "AA"});
  EXPECT_EQ(over.status, 2);
  EXPECT_NE(over.err.find("MESSAGE: 8066 hex digits; expected at most 8064"), std::string::npos)
      << over.err;
  // Data of at most 1 MiB.
  EXPECT_NE(RunTool({"decrypt", "--help"}).out.find("at most 1 MiB"), std::string::npos);
  // 2 << 20 is 2,097,152 hex digits, which is 1 MiB of data. The request adds "00", one byte more,
  // and passes it on standard input through the "-" argument.
  const std::string mib(2 << 20, '0');
  const ToolRun big = RunTool({"encrypt", "--bdk", kBdk, "--ksn", kKsn1, "-"}, mib + "00\n");
  EXPECT_EQ(big.status, 2);
  EXPECT_NE(big.err.find("expected at most 2097152"), std::string::npos) << big.err;
  // The white-list record and its DER limit.
  const std::string whitelist = RunTool({"whitelist", "--help"}).out;
  EXPECT_NE(whitelist.find("12 decimal digits each: a BIN range's low bound then its high bound"),
            std::string::npos)
      << whitelist;
  EXPECT_NE(whitelist.find("at most 1,024 bytes"), std::string::npos);
}

TEST(ToolHelp, LoadDukptTakesTheSixteenDigitKsnItsHelpNames) {
  EXPECT_NE(RunTool({"load-dukpt", "--help"}).out.find("exactly 16 hex digits"), std::string::npos);
  // Lengths of 14, 18, 20 and 24 digits lie on both sides of the 16 required; 20 and 24 are the
  // full Triple-DES and AES KSN lengths that other commands take.
  for (const std::string ksn : {"FFFF9876543210", "FFFF9876543210E000", "FFFF9876543210E00001",
                                "123456789012345600000001"}) {
    SCOPED_TRACE(ksn);
    const ToolRun run = RunTool({"load-dukpt", "--bdk", kBdk, "--ksn", ksn});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--ksn: " + std::to_string(ksn.size()) +
                           " hex digits; expected 16 (the initial key serial number"),
              std::string::npos)
        << run.err;
    // The same request as a batch line must fail alike, but its answer names the argument by its
    // JSON key, "ksn", without the dashes.
    const nlohmann::ordered_json line = {{"op", "load-dukpt"}, {"bdk", kBdk}, {"ksn", ksn}};
    const auto answer = RunTool({"batch"}, line.dump() + "\n").Json();
    EXPECT_EQ(answer.value("status", 0), 2) << answer.dump();
    EXPECT_EQ(answer.value("argument", ""), "ksn") << answer.dump();
  }
  // The accepted length, so the refusals above cannot come from a command that refuses everything.
  EXPECT_EQ(RunTool({"load-dukpt", "--bdk", kBdk, "--ksn", "FFFF9876543210E0"}).status, 0);
}

}  // namespace
}  // namespace decryptdll::tool_test
