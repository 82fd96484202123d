// decryptdll: the library's DUKPT keys, data and PIN-block decipherment,
// MACs, key-load packets, white lists and firmware signatures from the
// command line, hex in and out. Exit status 0 done, 1 the library refused,
// 2 a usage error.
#include <openssl/crypto.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command.h"

namespace decryptdll_tool {
namespace {

constexpr const char* kDescription =
    "decryptdll: DUKPT keys (ANSI X9.24-1 Triple-DES, X9.24-3 AES), data and PIN-block "
    "decipherment, MACs, key-load packets, white lists and firmware signatures. Hex in and out; "
    "any value may be - to read it from standard input (one line each, in command-line order); "
    "--json prints one JSON object. Exit status: 0 done, 1 the library refused, 2 usage error.";

// Reports an error on standard error, and as a JSON object with --json.
int Report(bool json, const std::string& message, int status, const Json& details) {
  std::cerr << "decryptdll: " << message << std::endl;
  if (json) {
    Json error = Json::object();
    error["error"] = message;
    error["status"] = status;
    error.update(details);
    std::cout << error.dump() << std::endl;
  }
  return status;
}

// Reads the next line of standard input for an argument given as "-".
std::string ReadStandardInputLine(const std::string& shown) {
  std::string line;
  if (!std::getline(std::cin, line)) {
    throw UsageError(shown, "- given, but standard input has no more lines");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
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

  CLI::App* batch = app.add_subcommand(
      "batch",
      "JSON Lines requests in, one object per line ({\"op\":\"pin\",\"bdk\":...}), results out "
      "in the same order");
  unsigned jobs = 1;
  std::string batch_file = "-";
  batch->add_option("--jobs,-j", jobs, "threads for the stateless operations (default 1)")
      ->check(CLI::Range(1u, 256u));
  batch->add_option("FILE", batch_file, "the requests (default: standard input)");
  batch->footer(
      "Example:\n  echo '{\"op\":\"pin\",\"bdk\":\"0123456789ABCDEFFEDCBA9876543210\",\"ksn\":"
      "\"FFFF9876543210E00001\",\"pan\":\"4012345678909\",\"block\":\"1B9C1845EB993A7A\"}' | "
      "decryptdll batch\n  {\"line\":1,\"op\":\"pin\",\"pin\":\"1234\"}\n"
      "Keys are the option names without dashes (and the positional names in lower case); ksn "
      "and base64 take \"action\". The status is 1 when any line failed.");

  std::map<CLI::App*, const Command*> command_of;
  std::map<std::string, CLI::App*> families;
  for (const Command& command : AllCommands()) {
    CLI::App* sub = nullptr;
    if (command.action.empty()) {
      sub = app.add_subcommand(command.family, command.summary);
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
        sub->add_option(argument.name, argument.help);
      } else {
        sub->add_option("--" + argument.name, argument.help);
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
      // Name the word that was taken for a command, if any.
      for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        try {
          app.get_subcommand(argv[i]);
        } catch (const CLI::OptionNotFound&) {
          message = std::string(argv[i]) + ": not a command (see decryptdll --help)";
        }
        break;
      }
    }
    return Report(json, message, kExitUsage, Json::object());
  }

  // The command that ran: the innermost subcommand given.
  CLI::App* leaf = &app;
  while (!leaf->get_subcommands().empty()) leaf = leaf->get_subcommands().front();

  if (leaf == batch) {
    WipeArguments(app, argc, argv);
    if (batch_file == "-") return RunBatch(std::cin, std::cout, jobs);
    std::ifstream file(batch_file);
    if (!file) {
      return Report(json, "FILE: cannot open '" + batch_file + "' for reading", kExitUsage,
                    {{"argument", "FILE"}});
    }
    return RunBatch(file, std::cout, jobs);
  }

  const auto found = command_of.find(leaf);
  if (found == command_of.end()) {
    return Report(json, "a command is required (see --help)", kExitUsage, Json::object());
  }
  const Command& command = *found->second;
  try {
    Request request;
    std::set<std::string> seen;
    std::vector<std::string> from_input;  // arguments given as "-", in order
    for (CLI::Option* option : leaf->parse_order()) {
      const std::string name = option->get_single_name();
      if (!seen.insert(name).second) continue;
      const std::string shown = option->get_positional() ? name : "--" + name;
      bool flag = false;
      for (const Argument& argument : command.arguments) {
        if (argument.name == name && argument.kind == Argument::kFlag) flag = true;
      }
      if (flag) {
        request.Set(name, shown, "true");
        continue;
      }
      std::string value = option->results().empty() ? std::string() : option->results().front();
      if (value == "-") from_input.push_back(name);
      request.Set(name, shown, std::move(value));
    }
    // The texts are in the request: wipe them from the parser and from argv
    // (what the process list shows) before waiting for standard input.
    WipeArguments(app, argc, argv);
    for (const std::string& name : from_input) {
      request.Set(name, request.Shown(name), ReadStandardInputLine(request.Shown(name)));
    }
    const Result result = RunCommand(command, request);
    if (json) {
      std::cout << result.fields.dump() << std::endl;
    } else {
      for (const std::string& line : result.lines) std::cout << line << '\n';
      std::cout.flush();
    }
    return kExitSuccess;
  } catch (const UsageError& error) {
    return Report(json, error.what(), kExitUsage, {{"argument", error.argument()}});
  } catch (const Refusal& error) {
    return Report(json, error.what(), kExitRefused,
                  {{"function", error.function()}, {"result", error.result()}});
  }
}

}  // namespace
}  // namespace decryptdll_tool

int main(int argc, char** argv) {
  // The tool uses iostreams only; unsynchronised they read a batch in bulk
  // instead of a locked character at a time.
  std::ios::sync_with_stdio(false);
  try {
    return decryptdll_tool::Run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "decryptdll: " << error.what() << std::endl;
    return decryptdll_tool::kExitRefused;
  }
}
