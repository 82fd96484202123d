// The batch command: JSON Lines requests, one object per line, answered in
// the same order. Stateless commands run on several threads; commands that
// touch the library's module state run one at a time.
#include <atomic>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command.h"

namespace decryptdll_tool {
namespace {

// Lines read and answered per round: bounded memory, output in input order.
constexpr std::size_t kLinesPerRound = 4096;

std::mutex module_state_mutex;

// Wipes every string value of a request object, those in arrays too.
void WipeValues(Json& request) {
  for (auto& [key, value] : request.items()) {
    if (value.is_string()) WipeString(value.get_ref<std::string&>());
    if (!value.is_array()) continue;
    for (Json& item : value) {
      if (item.is_string()) WipeString(item.get_ref<std::string&>());
    }
  }
}

std::string AllOps() {
  std::string ops;
  for (const Command& command : AllCommands()) {
    if (ops.find(command.family) != std::string::npos) continue;
    if (!ops.empty()) ops += ", ";
    ops += command.family;
  }
  return ops;
}

// The request of one line, run; the answer as one JSON object.
Json Answer(Json& object, std::size_t number) {
  if (!object.is_object()) throw UsageError("line " + std::to_string(number), "not a JSON object");
  if (!object.contains("op") || !object["op"].is_string()) {
    throw UsageError("op", "missing; expected one of " + AllOps());
  }
  const std::string op = object["op"].get<std::string>();
  std::string action;
  if (object.contains("action")) {
    if (!object["action"].is_string()) throw UsageError("action", "expected a string");
    action = object["action"].get<std::string>();
  }
  const Command* command = FindCommand(op, action);
  if (command == nullptr) {
    if (FindCommand(op, "") == nullptr && action.empty()) {
      for (const Command& candidate : AllCommands()) {
        if (candidate.family == op) {
          throw UsageError("action", "missing; " + op + " takes an action (for example \"" +
                                         candidate.action + "\")");
        }
      }
    }
    throw UsageError(action.empty() ? "op" : "action",
                     "'" + (action.empty() ? op : op + " " + action) +
                         "' is not a command; expected one of " + AllOps());
  }

  Request request;
  request.SetNaming(false);
  for (auto& [key, value] : object.items()) {
    if (key == "op" || key == "action" || key == "id") continue;
    const Argument* argument = nullptr;
    for (const Argument& candidate : command->arguments) {
      std::string lower = candidate.name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == key) argument = &candidate;
    }
    if (argument == nullptr) throw UsageError(key, "not an argument of " + op);
    std::string text;
    if (value.is_string()) {
      text = value.get<std::string>();
    } else if (value.is_boolean() || value.is_number()) {
      text = value.dump();
    } else if (value.is_array() && argument->kind == Argument::kRepeated) {
      // A repeated option's values, joined as on the command line.
      for (const Json& item : value) {
        if (!item.is_string()) throw UsageError(key, "expected an array of strings");
        if (&item != &value.front()) text += ',';
        text += item.get<std::string>();
      }
    } else {
      throw UsageError(key, argument->kind == Argument::kRepeated
                                ? "expected a string or an array of strings"
                                : "expected a string");
    }
    request.Set(argument->name, key, std::move(text));
  }
  WipeValues(object);

  Result result;
  if (command->stateless) {
    result = RunCommand(*command, request);
  } else {
    const std::lock_guard<std::mutex> lock(module_state_mutex);
    result = RunCommand(*command, request);
  }
  Json answer = Json::object();
  answer["line"] = number;
  answer["op"] = action.empty() ? op : op + " " + action;
  answer.update(result.fields);
  return answer;
}

// The answer line of one input line; |failed| is set for an error. The
// request's "id", any JSON value, is copied into its answer, error or not.
std::string AnswerLine(std::string& line, std::size_t number, std::atomic<bool>& failed) {
  Json answer;
  std::optional<Json> id;
  HeldMessages messages;
  try {
    const std::string where = "line " + std::to_string(number);
    // The parser would stop at a NUL byte and drop the rest of the line.
    if (line.find('\0') != std::string::npos) {
      WipeString(line);
      throw UsageError(where, "contains a NUL byte");
    }
    Json object;
    try {
      object = Json::parse(line);
    } catch (const Json::parse_error&) {
      WipeString(line);
      throw UsageError(where, "not valid JSON");
    } catch (const Json::out_of_range&) {
      // A number beyond a double's range; the parser's message would show
      // it, and values may be secrets.
      WipeString(line);
      throw UsageError(where, "a number is out of range");
    }
    WipeString(line);
    if (object.is_object() && object.contains("id")) id = object["id"];
    try {
      answer = Answer(object, number);
    } catch (...) {
      WipeValues(object);
      throw;
    }
  } catch (const UsageError& error) {
    messages.Print();
    failed = true;
    answer = {{"line", number},
              {"error", error.what()},
              {"argument", error.argument()},
              {"status", kExitUsage}};
  } catch (const Refusal& error) {
    messages.Print();
    failed = true;
    answer = {{"line", number},
              {"error", error.what()},
              {"function", error.function()},
              {"result", error.result()},
              {"status", kExitRefused}};
  } catch (const std::exception& error) {
    messages.Print();
    failed = true;
    answer = {{"line", number}, {"error", error.what()}, {"status", kExitRefused}};
  }
  if (id) {
    // Right after "line": the two that say which request this answers.
    Json tagged = {{"line", number}, {"id", std::move(*id)}};
    tagged.update(answer);
    answer = std::move(tagged);
  }
  return answer.dump();
}

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

int RunBatch(std::istream& in, std::ostream& out, unsigned jobs) {
  std::atomic<bool> failed{false};
  std::size_t number = 0;
  std::vector<std::string> lines;
  std::vector<std::size_t> numbers;
  std::vector<std::string> answers;
  bool more = true;
  while (more) {
    lines.clear();
    numbers.clear();
    std::string line;
    while (lines.size() < kLinesPerRound && (more = static_cast<bool>(std::getline(in, line)))) {
      ++number;
      if (IsBlank(line)) continue;
      lines.push_back(std::move(line));
      numbers.push_back(number);
      WipeString(line);
    }
    answers.assign(lines.size(), std::string());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i = next++; i < lines.size(); i = next++) {
        answers[i] = AnswerLine(lines[i], numbers[i], failed);
      }
    };
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(lines.size(), 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
    for (const std::string& answer : answers) out << answer << '\n';
    out.flush();
    // Answers that cannot be written are lost: read no further.
    if (!out) break;
  }
  return failed ? kExitRefused : kExitSuccess;
}

}  // namespace decryptdll_tool
