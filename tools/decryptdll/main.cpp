// decryptdll: the library's DUKPT keys, data and PIN-block decipherment,
// MACs, key-load packets, white lists and firmware signatures from the
// command line, hex in and out. Exit status 0 done, 1 the library refused,
// 2 a usage error, 3 standard output could not be written.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "decryptdll/decryptdll.h"

namespace decryptdll_tool {
namespace {

constexpr const char* kDescription =
    "decryptdll: DUKPT keys (ANSI X9.24-1 Triple-DES, X9.24-3 AES), data and PIN-block "
    "decipherment, MACs, key-load packets, white lists and firmware signatures. Hex in and out; "
    "any value may be - to read it from standard input (one line each, in command-line order); "
    "--json prints one JSON object; the library's notices on standard error show with --verbose "
    "or when the command fails, its warnings always. Exit status: 0 done, 1 the library refused, "
    "2 usage error, 3 standard output closed or a write to it failed.";

// Reports an error on standard error, and as a JSON object with --json.
int Report(bool json, const std::string& message, int status, const Json& details) {
  std::cerr << "decryptdll: " << message << std::endl;
  if (json) {
    Json error = Json::object();
    error["error"] = message;
    error["status"] = status;
    error.update(details);
    // A parser message may quote an argument that is not UTF-8.
    std::cout << error.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
  }
  return status;
}

// The index of the first byte of |text| that does not start a well-formed
// UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF), or npos.
std::size_t FirstInvalidUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else if (lead >= 0x80) {
      return i;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= text.size()) return i;
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return i;
    }
    i += length;
  }
  return std::string::npos;
}

// Arguments are text: errors and --json objects may show them.
void RequireUtf8(const std::string& shown, const std::string& text) {
  const std::size_t invalid = FirstInvalidUtf8(text);
  if (invalid != std::string::npos) {
    throw UsageError(shown, "not valid UTF-8 (byte " + std::to_string(invalid + 1) + ")");
  }
}

// Every argument value the parser took, at any level of subcommand.
void RequireUtf8Arguments(const CLI::App& app) {
  for (const CLI::Option* option : app.get_options()) {
    const std::string shown =
        option->get_positional() ? option->get_single_name() : "--" + option->get_single_name();
    for (const std::string& value : option->results()) RequireUtf8(shown, value);
  }
  for (const CLI::App* sub : app.get_subcommands()) RequireUtf8Arguments(*sub);
}

// Reads the next line of standard input for an argument given as "-".
std::string ReadStandardInputLine(const std::string& shown) {
  std::string line;
  if (!std::getline(std::cin, line)) {
    throw UsageError(shown, "- given, but standard input has no more lines");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  RequireUtf8(shown, line);
  return line;
}

// Overwrites the argument texts, in the parser and in argv, once they have
// been read into the request.
void WipeArguments(CLI::App& app, int argc, char** argv) {
  for (CLI::Option* option : app.get_options()) {
    for (std::string& value : const_cast<CLI::results_t&>(option->results())) WipeString(value);
  }
  for (CLI::App* sub : app.get_subcommands({})) WipeArguments(*sub, 0, nullptr);
  for (int i = 1; i < argc; ++i) OPENSSL_cleanse(argv[i], std::strlen(argv[i]));
}

int Run(int argc, char** argv) {
  InstallMessageHandler();
  CLI::App app(kDescription, "decryptdll");
  app.require_subcommand(1);
  app.fallthrough();
  bool json = false;
  app.add_flag("--json", json, "print one JSON object (before or after the command)");
  bool verbose = false;
  app.add_flag("--verbose", verbose,
               "print the library's notices (white-list echo, firmware digest, OK!) on standard "
               "error even when the command succeeds");
  // The tool is built from the library's sources: its version is the library's.
  app.set_version_flag("--version", std::string("decryptdll ") + decryptdll_version(),
                       "print the version and exit");

  CLI::App* batch = app.add_subcommand(
      "batch",
      "JSON Lines requests in, one object per line ({\"op\":\"pin\",\"bdk\":...}), results out "
      "in the same order");
  unsigned jobs = 1;
  std::string batch_file = "-";
  batch->add_option("--jobs,-j", jobs, "threads for the stateless operations, 1 to 256 (default 1)")
      ->type_name("N")
      ->check(CLI::Range(1u, 256u).description(""));
  batch->add_option("FILE", batch_file, "the requests (default: standard input)")
      ->type_name("PATH");
  batch->footer(
      "Example:\n  echo '{\"op\":\"pin\",\"bdk\":\"0123456789ABCDEFFEDCBA9876543210\",\"ksn\":"
      "\"FFFF9876543210E00001\",\"pan\":\"4012345678909\",\"block\":\"1B9C1845EB993A7A\"}' | "
      "decryptdll batch\n  {\"line\":1,\"op\":\"pin\",\"pin\":\"1234\"}\n"
      "Keys are the option names without dashes (and the positional names in lower case); ksn "
      "and base64 take \"action\"; flags take true or false. The status is 1 when any line "
      "failed.");

  std::map<CLI::App*, const Command*> command_of;
  std::map<std::string, CLI::App*> families;
  for (const Command& command : AllCommands()) {
    CLI::App* sub = nullptr;
    if (command.action.empty()) {
      sub = app.add_subcommand(command.family, command.summary);
      // A command may also be the family of others ("key", "key combine").
      families[command.family] = sub;
    } else {
      CLI::App*& family = families[command.family];
      if (family == nullptr) {
        family = app.add_subcommand(command.family, command.family + " actions");
        family->require_subcommand(1);
        family->fallthrough();
      }
      sub = family->add_subcommand(command.action, command.summary);
    }
    sub->fallthrough();
    sub->footer("Example:\n  " + command.example + "\n");
    for (const Argument& argument : command.arguments) {
      if (argument.kind == Argument::kFlag) {
        sub->add_flag("--" + argument.name, argument.help);
      } else if (argument.kind == Argument::kPositional) {
        sub->add_option(argument.name, argument.help)->type_name(argument.value);
      } else if (argument.kind == Argument::kRepeated) {
        sub->add_option("--" + argument.name, argument.help)
            ->type_name(argument.value)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      } else {
        sub->add_option("--" + argument.name, argument.help)->type_name(argument.value);
      }
    }
    command_of[sub] = &command;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    std::string message = error.what();
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
      // Name the word that was taken for a command or an action, if any.
      bool named = false;
      CLI::App* level = &app;
      for (int i = 1; i < argc && level->get_require_subcommand_min() > 0; ++i) {
        if (argv[i][0] == '-') continue;
        try {
          level = level->get_subcommand(argv[i]);
        } catch (const CLI::OptionNotFound&) {
          message = level == &app
                        ? std::string(argv[i]) + ": not a command (see decryptdll --help)"
                        : std::string(argv[i]) + ": not an action of " + level->get_name() +
                              " (see decryptdll " + level->get_name() + " --help)";
          named = true;
          break;
        }
      }
      // No command, or a family without its action: the usage lists them.
      const CLI::App* given = &app;
      while (!given->get_subcommands().empty()) given = given->get_subcommands().front();
      if (!named && given->get_require_subcommand_min() > 0) {
        std::cerr << (given == &app ? app.help() : given->help("decryptdll"));
        message =
            given == &app ? "a command is required" : given->get_name() + ": an action is required";
      }
    }
    return Report(json, message, kExitUsage, Json::object());
  }

  try {
    RequireUtf8Arguments(app);
  } catch (const UsageError& error) {
    WipeArguments(app, argc, argv);
    return Report(json, error.what(), kExitUsage, {{"argument", error.argument()}});
  }

  SetVerboseMessages(verbose);

  // The command that ran: the innermost subcommand given.
  CLI::App* leaf = &app;
  while (!leaf->get_subcommands().empty()) leaf = leaf->get_subcommands().front();

  if (leaf == batch) {
    WipeArguments(app, argc, argv);
    std::ifstream file;
    if (batch_file != "-") {
      file.open(batch_file);
      if (!file) {
        return Report(json, "FILE: cannot open '" + batch_file + "' for reading", kExitUsage,
                      {{"argument", "FILE"}});
      }
    }
    std::istream& in = batch_file == "-" ? std::cin : file;
    const int status = RunBatch(in, std::cout, jobs);
    // A directory opens, but reading it fails.
    if (in.bad()) {
      const std::string shown = batch_file == "-" ? "standard input" : "'" + batch_file + "'";
      return Report(json, "FILE: cannot read " + shown + " (a directory, or a read error)",
                    kExitUsage, {{"argument", "FILE"}});
    }
    return status;
  }

  const auto found = command_of.find(leaf);
  if (found == command_of.end()) {
    return Report(json, "a command is required (see --help)", kExitUsage, Json::object());
  }
  const Command& command = *found->second;
  HeldMessages messages;
  try {
    Request request;
    std::set<std::string> seen;
    // Arguments given as "-", in order: the name, and the value's index for
    // a repeated option (kSingle for the others).
    constexpr std::size_t kSingle = static_cast<std::size_t>(-1);
    std::vector<std::pair<std::string, std::size_t>> from_input;
    // The values of repeated options, joined once their "-" are read.
    std::map<std::string, std::vector<std::string>> repeated;
    std::map<std::string, std::size_t> occurrences;
    for (CLI::Option* option : leaf->parse_order()) {
      const std::string name = option->get_single_name();
      Argument::Kind kind = Argument::kOption;
      for (const Argument& argument : command.arguments) {
        if (argument.name == name) kind = argument.kind;
      }
      if (kind == Argument::kRepeated) {
        // parse_order() holds an option once per occurrence.
        const std::size_t index = occurrences[name]++;
        if (index == 0) repeated[name] = option->results();
        if (index < option->results().size() && option->results()[index] == "-") {
          from_input.emplace_back(name, index);
        }
        continue;
      }
      if (!seen.insert(name).second) continue;
      const std::string shown = option->get_positional() ? name : "--" + name;
      const bool flag = kind == Argument::kFlag;
      if (flag) {
        // "--show-key" gives "true", "--show-key=no" gives "no" (refused
        // by Request::Flag); a refused value wins over a later good one.
        std::string value = "true";
        for (const std::string& given : option->results()) {
          if (value == "true" || value == "false") value = given;
        }
        request.Set(name, shown, std::move(value));
        continue;
      }
      std::string value = option->results().empty() ? std::string() : option->results().front();
      if (value == "-") from_input.emplace_back(name, kSingle);
      request.Set(name, shown, std::move(value));
    }
    // The texts are in the request: wipe them from the parser and from argv
    // (what the process list shows) before waiting for standard input.
    WipeArguments(app, argc, argv);
    for (const auto& [name, index] : from_input) {
      std::string line = ReadStandardInputLine(request.Shown(name));
      if (index == kSingle) {
        request.Set(name, request.Shown(name), std::move(line));
      } else {
        WipeString(repeated[name][index]);
        repeated[name][index] = std::move(line);
      }
    }
    for (auto& [name, values] : repeated) {
      std::string joined;
      for (std::string& value : values) {
        if (!joined.empty() || &value != &values.front()) joined += ',';
        joined += value;
        WipeString(value);
      }
      request.Set(name, "--" + name, std::move(joined));
      WipeString(joined);
    }
    const Result result = RunCommand(command, request);
    if (json) {
      std::cout << result.fields.dump() << std::endl;
    } else {
      for (const std::string& line : result.lines) std::cout << line << '\n';
      std::cout.flush();
    }
    return result.status;
  } catch (const UsageError& error) {
    messages.Print();
    return Report(json, error.what(), kExitUsage, {{"argument", error.argument()}});
  } catch (const Refusal& error) {
    messages.Print();
    return Report(json, error.what(), kExitRefused,
                  {{"function", error.function()}, {"result", error.result()}});
  } catch (...) {
    messages.Print();
    throw;
  }
}

}  // namespace
}  // namespace decryptdll_tool

int main(int argc, char** argv) {
  // With descriptor 1 closed, the next file the tool opens would take it and
  // receive the output.
  if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
    std::cerr << "decryptdll: standard output is closed" << std::endl;
    return decryptdll_tool::kExitOutput;
  }
  // The tool uses iostreams only; unsynchronised they read a batch in bulk
  // instead of a locked character at a time.
  std::ios::sync_with_stdio(false);
  int status = decryptdll_tool::kExitRefused;
  try {
    status = decryptdll_tool::Run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "decryptdll: " << error.what() << std::endl;
  }
  // Output not written is an error whatever the command's status; the exit
  // would flush without a word.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "decryptdll: cannot write to standard output" << std::endl;
    return decryptdll_tool::kExitOutput;
  }
  return status;
}
