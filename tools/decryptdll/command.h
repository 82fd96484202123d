// The decryptdll tool's commands: one table of commands that the command
// line and the batch runner share, the request a command reads, the result
// it prints and the two kinds of error it reports.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace decryptdll_tool {

using Json = nlohmann::ordered_json;

// Exit status of the tool.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;
// Standard output is closed, or a write or flush to it failed.
inline constexpr int kExitOutput = 3;

// A usage error names the argument ("--ksn", "DATA", or the batch key) and
// what is wrong with it.
class UsageError : public std::runtime_error {
 public:
  UsageError(const std::string& argument, const std::string& problem)
      : std::runtime_error(argument + ": " + problem), argument_(argument) {}
  const std::string& argument() const noexcept { return argument_; }

 private:
  std::string argument_;
};

// The library refused a request. The message (what()) says why in the
// user's terms and is what the tool prints; the library function that
// refused (an export, a decryptdll_ interface function or one of the
// library's internal steps) and its result code go only into the "function"
// and "result" fields of --json and batch error objects.
class Refusal : public std::runtime_error {
 public:
  Refusal(const std::string& function, int result, const std::string& reason)
      : std::runtime_error(reason), function_(function), result_(result) {}
  const std::string& function() const noexcept { return function_; }
  int result() const noexcept { return result_; }

 private:
  std::string function_;
  int result_;
};

// Overwrites a string's whole buffer and empties it.
void WipeString(std::string& text) noexcept;

// The arguments of one request by name ("bdk", "data"), each with the name
// errors show for it. Values are wiped when the request goes away.
class Request {
 public:
  Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request();

  void Set(const std::string& name, const std::string& shown_as, std::string value);
  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  // The value of |name|; a missing value is a usage error that says what to
  // give (|expected|).
  const std::string& Get(const std::string& name, const std::string& expected) const;
  // The value of |name|, or |fallback| when it was not given.
  std::string GetOr(const std::string& name, const std::string& fallback) const;
  // A flag: true when given as "true", false when not given or "false"; any
  // other value is a usage error.
  bool Flag(const std::string& name) const;
  // The name errors show for |name|: "--bdk" on the command line, "bdk" in a
  // batch line.
  std::string Shown(const std::string& name) const;
  // How names of arguments not given are shown.
  void SetNaming(bool command_line) { command_line_ = command_line; }

 private:
  struct Value {
    std::string shown_as;
    std::string text;
  };
  std::map<std::string, Value> values_;
  bool command_line_ = true;
};

// What a command prints: plain lines, or one JSON object.
struct Result {
  std::vector<std::string> lines;
  Json fields = Json::object();
  // The exit status once the answer is printed: kExitRefused for an answer
  // that reports a failed check (ksn check of a KSN no device uses).
  int status = kExitSuccess;
  // How a field shows in plain output.
  enum Line { kLabelled, kBare, kJsonOnly };
  // Adds a JSON field, and a plain line "name: value" (kLabelled), "value"
  // (kBare) or none.
  void Add(const std::string& name, const Json& value, Line line = kLabelled);
};

// One argument of a command.
struct Argument {
  std::string name;  // request name: "bdk"; positional names are upper case in help
  std::string help;
  // kRepeated: an option given any number of times; its values reach the
  // command joined by commas (from a batch line: a string or an array).
  enum Kind { kOption, kFlag, kPositional, kRepeated } kind = kOption;
  // What --help shows for the value: "HEX", "DIGITS", "PATH", "tdes|aes".
  std::string value = {};
};

using Operation = Result (*)(const Request&);

// One command: "ipek", or "ksn next" (family "ksn", action "next").
struct Command {
  std::string family;
  std::string action;  // empty for a command without actions
  std::string summary;
  std::string example;  // shown by --help
  std::vector<Argument> arguments;
  Operation run = nullptr;
  // Stateless commands run concurrently in a batch; the others touch the
  // library's module state and run one at a time.
  bool stateless = true;
};

// The commands of each family file.
void AddKeyCommands(std::vector<Command>& commands);
void AddTransactionCommands(std::vector<Command>& commands);
void AddDeviceCommands(std::vector<Command>& commands);
void AddKeyBlockCommands(std::vector<Command>& commands);

// Every command, in help order.
const std::vector<Command>& AllCommands();
// The command of a family and action, or null.
const Command* FindCommand(const std::string& family, const std::string& action);

// Runs one command; usage errors and refusals propagate.
Result RunCommand(const Command& command, const Request& request);

// Routes the library's operator messages to standard error (thread-safe).
// Warnings (the library's check-digit box, any caption or button other than
// its plain notice) print at once. Its notices (the white-list echo, the
// firmware digest, "OK!") print at once only with --verbose; otherwise a
// HeldMessages holds those of its thread until the command's outcome is
// known.
void InstallMessageHandler();
// --verbose: every message prints at once (set before any command runs).
void SetVerboseMessages(bool verbose);

// Holds the library's notices shown on this thread while it exists: Print()
// when the command failed, dropped when it succeeded.
class HeldMessages {
 public:
  HeldMessages();
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;
  ~HeldMessages();

  void Hold(std::string line) { lines_.push_back(std::move(line)); }
  // Prints the notices held so far, in order, and forgets them.
  void Print();

 private:
  std::vector<std::string> lines_;
  HeldMessages* outer_;
};

// The batch command: JSON Lines requests on |in|, results on |out|. It stops
// at a failed write; the caller reports a failed read or write.
int RunBatch(std::istream& in, std::ostream& out, unsigned jobs);

}  // namespace decryptdll_tool
