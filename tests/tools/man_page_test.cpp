// The manual page and the bash completion of decryptdll: every command of
// the tool, with each of its options, in tools/decryptdll/decryptdll.1, a
// page that man renders without a warning; a completion that bash loads and
// that completes the tool's commands, actions and options.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

const std::string kToolFolder = std::string(DECRYPTDLL_TEST_DATA_DIR) + "/../../tools/decryptdll";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The names a help text lists under |heading| ("Subcommands:",
// "Options:", "Positionals:"): the first word of each entry, "-j,--jobs"
// as "--jobs".
std::vector<std::string> Listed(const std::string& help, const std::string& heading) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == heading) {
      inside = true;
      continue;
    }
    if (!line.empty() && line[0] != ' ') inside = false;
    if (!inside || line.size() < 3 || line[2] == ' ' || line.compare(0, 2, "  ") != 0) continue;
    std::string name = line.substr(2, line.find(' ', 2) - 2);
    const std::size_t comma = name.find(",--");
    if (comma != std::string::npos) name = name.substr(comma + 1);
    if (name != "--help") names.push_back(name);
  }
  return names;
}

// Every command of the tool ("ipek", "ksn next") with its help text.
std::map<std::string, std::string> Commands() {
  std::map<std::string, std::string> commands;
  const ToolRun top = RunTool({"--help"});
  EXPECT_EQ(top.status, 0) << top.err;
  for (const std::string& name : Listed(top.out, "Subcommands:")) {
    const ToolRun help = RunTool({name, "--help"});
    EXPECT_EQ(help.status, 0) << name << help.err;
    const std::vector<std::string> actions = Listed(help.out, "Subcommands:");
    // A family whose action is optional is a command of its own too.
    if (actions.empty() || help.out.find(" [SUBCOMMAND]\n") != std::string::npos) {
      commands[name] = help.out;
    }
    for (const std::string& action : actions) {
      commands[name + " " + action] = RunTool({name, action, "--help"}).out;
    }
  }
  return commands;
}

// A word as the page writes it: roff minus signs.
std::string Roff(const std::string& word) {
  std::string out;
  for (const char c : word) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// The shell's output and exit status of |command|.
std::pair<std::string, int> Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(ToolManPage, ListsEveryCommandWithItsOptions) {
  const std::string page = ReadFile(kToolFolder + "/decryptdll.1");
  ASSERT_NE(page.find(".TH DECRYPTDLL 1"), std::string::npos) << "no page";
  const auto commands = Commands();
  ASSERT_GE(commands.size(), 15u);
  for (const auto& [name, help] : commands) {
    SCOPED_TRACE(name);
    const std::string heading = ".SS \"" + Roff(name) + "\"\n";
    const std::size_t start = page.find(heading);
    ASSERT_NE(start, std::string::npos) << "no section " << heading;
    const std::size_t end = page.find("\n.S", start + heading.size());
    const std::string section = page.substr(start, end - start);
    for (const std::string& option : Listed(help, "Options:")) {
      EXPECT_NE(section.find("\\fB" + Roff(option) + "\\fR"), std::string::npos) << option;
    }
    for (const std::string& positional : Listed(help, "Positionals:")) {
      EXPECT_NE(section.find("\\fI" + positional + "\\fR"), std::string::npos) << positional;
    }
  }
  // The global options.
  for (const std::string& option : Listed(RunTool({"--help"}).out, "Options:")) {
    EXPECT_NE(page.find("\\fB" + Roff(option) + "\\fR"), std::string::npos) << option;
  }
}

TEST(ToolManPage, ManRendersItWithoutWarnings) {
  if (Shell("command -v man && command -v groff").second != 0) {
    GTEST_SKIP() << "man or groff is not installed";
  }
  const std::string page = kToolFolder + "/decryptdll.1";
  const auto warnings = Shell("LC_ALL=C.UTF-8 MANPAGER=cat man --warnings=all -E UTF-8 -l '" +
                              page + "' 2>&1 >/dev/null");
  EXPECT_EQ(warnings.second, 0);
  EXPECT_EQ(warnings.first, "");
  const auto rendered =
      Shell("LC_ALL=C.UTF-8 MANPAGER=cat MANWIDTH=100 man -E UTF-8 -l '" + page + "' 2>/dev/null");
  EXPECT_NE(rendered.first.find("DECRYPTDLL(1)"), std::string::npos) << rendered.first;
  EXPECT_NE(rendered.first.find("pin-translate"), std::string::npos);
}

TEST(ToolBashCompletion, LoadsAndCompletesCommandsAndOptions) {
  const std::string script = kToolFolder + "/decryptdll.bash-completion";
  const auto loaded = Shell("bash -c 'source \"$0\" && complete -p decryptdll' '" + script + "'");
  EXPECT_EQ(loaded.second, 0);
  EXPECT_EQ(loaded.first, "complete -o default -F _decryptdll decryptdll\n");

  // What the function offers for a line typed up to the cursor, the tool
  // being this build's (as typed in the first word).
  const auto complete = [&](const std::string& typed) {
    const std::string body =
        "source \"$0\"; read -ra COMP_WORDS <<<\"$2\"; "
        "[[ -z $2 || $2 == *\" \" ]] && COMP_WORDS+=(\"\"); "
        "COMP_WORDS=(\"$1\" \"${COMP_WORDS[@]}\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
        "_decryptdll; printf \"%s\\n\" \"${COMPREPLY[@]}\"";
    return Shell("bash -c '" + body + "' '" + script + "' '" + DECRYPTDLL_TOOL + "' '" + typed +
                 "'")
        .first;
  };
  std::string all;
  for (const std::string& name : Listed(RunTool({"--help"}).out, "Subcommands:")) {
    all += name + "\n";
  }
  // The options of pin and the global ones that start with --b, in byte
  // order, as the help texts list them.
  std::set<std::string> b_options;
  for (const auto& words : {std::vector<std::string>{"pin", "--help"}, {"--help"}}) {
    for (const std::string& option : Listed(RunTool(words).out, "Options:")) {
      if (option.rfind("--b", 0) == 0) b_options.insert(option);
    }
  }
  b_options.insert("--bdk");  // a DUKPT command's BDK, whatever else pin takes
  std::string pin_b;
  for (const std::string& option : b_options) pin_b += option + "\n";
  struct Case {
    const char* typed;
    std::string offered;
  };
  const Case cases[] = {
      {"", all},
      {"ks", "ksn\n"},
      {"ksn ", "next\ncheck\n"},
      {"--json base64 d", "decode\n"},
      {"pin --b", pin_b},
      {"batch --j", "--jobs\n--json\n"},
      {"--ver", "--verbose\n--version\n"},
      {"ksn next --", "--help\n--json\n--ksn\n--verbose\n--version\n"},
      {"whitelist 454757454757 ", "\n"},  // a value: bash's own completion
      // An option of a few values: those values, in the order of its help.
      {"pin --pan-check-digit ", "yes\nno\n"},
      {"decrypt --cipher a", "aes\n"},
      {"pin-block --format ", "0\n1\n2\n3\n4\n"},
      {"pin --ksn ", "\n"},  // hex: bash's own completion
  };
  for (const Case& c : cases) {
    EXPECT_EQ(complete(c.typed), c.offered) << "'" << c.typed << "'";
  }
}

}  // namespace
}  // namespace decryptdll::tool_test
