// The batch command: JSON Lines requests, one object per line, answered in
// the same order. The input is read in blocks and cut into rounds of lines
// (a round ends early when the input pauses, so that every line read is
// answered before the tool waits for more); a round is split into runs of
// lines that the --jobs threads, the calling one among them, take in turn,
// while the calling thread first reads what the input already holds of the
// next round. A round is answered only once the one before it is written.
// Stateless commands run on several threads; commands that touch the
// library's module state run one at a time. PIN lines that the library's
// batch call serves exactly take the fast path (pin_fast_path.h), every
// other line the normal path below.
//
// Switches for measuring and for the tests that compare the two paths, read
// from the environment once:
//   DECRYPTDLL_TOOL_BATCH_FAST=0          every line takes the normal path
//   DECRYPTDLL_TOOL_BATCH_PARSER=nlohmann the fast path reads lines with
//                                         nlohmann-json even when the tool
//                                         has simdjson
//   DECRYPTDLL_TOOL_BATCH_THREADS=library one thread reads and answers each
//                                         round and the library's batch call
//                                         splits its PIN lines among --jobs
//                                         threads
//   DECRYPTDLL_TOOL_BATCH_STATS=1         the line numbers the fast path
//                                         answered, on standard error at the
//                                         end
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command.h"
#include "pin_fast_path.h"
#include "pin_line_reader.h"
#include "wiped_text.h"

namespace decryptdll_tool {
namespace {

// Lines read and answered per round: bounded memory, output in input order.
constexpr std::size_t kLinesPerRound = 16384;
// Lines a thread takes at a time: enough PIN lines for the library's batch
// call to interleave, few enough to share a round among the threads.
constexpr std::size_t kLinesPerRun = 64;
// Bytes asked of the input at a time.
constexpr std::size_t kReadSize = 1 << 16;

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

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

struct Settings {
  bool fast = true;
  bool simdjson = true;
  bool library_threads = false;
  bool stats = false;
};

Settings SettingsFromEnvironment() {
  Settings settings;
  const auto is = [](const char* name, const char* value) {
    const char* text = std::getenv(name);
    return text != nullptr && std::strcmp(text, value) == 0;
  };
  settings.fast = !is("DECRYPTDLL_TOOL_BATCH_FAST", "0");
  settings.simdjson = HaveSimdjson() && !is("DECRYPTDLL_TOOL_BATCH_PARSER", "nlohmann");
  settings.library_threads = is("DECRYPTDLL_TOOL_BATCH_THREADS", "library");
  settings.stats = is("DECRYPTDLL_TOOL_BATCH_STATS", "1");
  return settings;
}

// One round: its complete lines in a wiped buffer followed by kLinePadding
// readable bytes, the non-blank ones among them, and the answers of each
// run of them.
struct Round {
  struct Line {
    std::size_t offset;
    std::size_t length;
    std::size_t number;  // the line number, blank lines counted
    bool fast;           // answered by the fast path
  };
  // kAnswered: free for the next round's lines; kReading: lines are being
  // read into it; kRead: its lines are all there.
  enum State { kAnswered, kReading, kRead } state = kAnswered;
  WipedText bytes;
  std::vector<Line> lines;
  std::vector<WipedText> answers;
  std::size_t run_size = kLinesPerRun;
  std::size_t cut = 0;      // where the line being read starts
  std::size_t scanned = 0;  // bytes searched for a newline

  std::string_view Text(const Line& line) const {
    return {bytes.data() + line.offset, line.length};
  }
  std::size_t Runs() const { return (lines.size() + run_size - 1) / run_size; }
  void Clear() {
    bytes.Clear();
    lines.clear();
    for (WipedText& text : answers) text.Clear();
    cut = scanned = 0;
  }
};

// Reads the input in blocks and cuts it into lines as std::getline does: at
// each newline, and a last line without one.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) {}

  // Reads a round of up to kLinesPerRound non-blank lines into |round|, and
  // answers whether it is read (kRead). It waits for input only while the
  // round has no line: a round that has lines ends early when the input has
  // nothing more for now, so that every line read is answered before the
  // tool waits for more. Without |wait| it never waits, and may leave the
  // round kReading, for a later call to go on with.
  bool Read(Round& round, bool wait) {
    if (round.state == Round::kRead) return true;
    if (round.state == Round::kAnswered) {
      round.Clear();
      round.bytes.Append(pending_.view());
      pending_.Clear();
      round.state = Round::kReading;
    }
    while (true) {
      const char* data = round.bytes.data();
      while (round.scanned < round.bytes.size()) {
        const void* newline =
            std::memchr(data + round.scanned, '\n', round.bytes.size() - round.scanned);
        if (newline == nullptr) {
          round.scanned = round.bytes.size();
          break;
        }
        const std::size_t end = static_cast<const char*>(newline) - data;
        Cut(round, round.cut, end);
        round.cut = round.scanned = end + 1;
        if (round.lines.size() == kLinesPerRound) return Finish(round);
      }
      if (ended_) {
        if (round.cut < round.bytes.size()) {
          Cut(round, round.cut, round.bytes.size());
          round.cut = round.bytes.size();
        }
        return Finish(round);
      }
      if (!Fill(round, wait && round.lines.empty())) {
        if (!wait) return false;
        if (!ended_) return Finish(round);
      }
    }
  }

 private:
  void Cut(Round& round, std::size_t start, std::size_t end) {
    ++number_;
    const std::string_view line(round.bytes.data() + start, end - start);
    if (!IsBlank(line)) round.lines.push_back({start, end - start, number_, false});
  }

  // Ends |round| after its last whole line; the rest waits for the next.
  bool Finish(Round& round) {
    pending_.Append(round.bytes.data() + round.cut, round.bytes.size() - round.cut);
    round.bytes.Resize(round.cut);
    round.bytes.Reserve(round.bytes.size() + kLinePadding);
    std::memset(round.bytes.data() + round.bytes.size(), ' ', kLinePadding);
    round.state = Round::kRead;
    return true;
  }

  // Appends what the input has now; with |wait| waits for it to have
  // something (or to end). False when nothing was appended.
  bool Fill(Round& round, bool wait) {
    round.bytes.Reserve(round.bytes.size() + kReadSize);
    char* to = round.bytes.data() + round.bytes.size();
    std::streamsize got = in_.readsome(to, kReadSize);
    if (got <= 0) {
      if (in_.eof() || !in_) {
        ended_ = true;
        return false;
      }
      if (!wait) return false;
      const int c = in_.get();
      if (c == std::char_traits<char>::eof()) {
        ended_ = true;
        return false;
      }
      to[0] = static_cast<char>(c);
      got = 1 + std::max<std::streamsize>(in_.readsome(to + 1, kReadSize - 1), 0);
    }
    round.bytes.Resize(round.bytes.size() + static_cast<std::size_t>(got));
    return true;
  }

  std::istream& in_;
  WipedText pending_;
  std::size_t number_ = 0;
  bool ended_ = false;
};

// What each thread keeps from run to run.
struct ThreadState {
  explicit ThreadState(const Settings& settings)
      : reader(MakePinLineReader(settings.simdjson)), batch(*reader, bdks) {}
  std::unique_ptr<PinLineReader> reader;
  BdkHandles bdks;
  PinLineBatch batch;
};

// Answers run |run| of |round| into its answer buffer, in input order.
void AnswerRun(Round& round, std::size_t run, ThreadState& state, const Settings& settings,
               std::size_t library_threads, std::atomic<bool>& failed) {
  const std::size_t begin = run * round.run_size;
  const std::size_t end = std::min(begin + round.run_size, round.lines.size());
  PinLineBatch& batch = state.batch;
  batch.Clear();
  if (settings.fast) {
    state.bdks.StartRun();
    for (std::size_t i = begin; i < end; ++i) batch.Take(round.Text(round.lines[i]), i - begin);
    batch.Decipher(library_threads);
  }
  WipedText& out = round.answers[run];
  std::size_t taken = 0;
  for (std::size_t i = begin; i < end; ++i) {
    Round::Line& line = round.lines[i];
    if (taken < batch.size() && batch.index(taken) == i - begin) {
      line.fast = batch.AppendAnswer(taken++, line.number, out);
      if (line.fast) continue;
    }
    // The normal path, which wipes its copy of the line.
    std::string text(round.Text(line));
    std::string answer = AnswerLine(text, line.number, failed);
    out.Append(answer);
    out.Append('\n');
    WipeString(answer);
  }
  batch.Clear();
}

// The threads of --jobs beyond the calling one: each round's runs are
// shared among them and the calling thread, which first reads the next
// round.
class Workers {
 public:
  Workers(unsigned count, const Settings& settings, std::atomic<bool>& failed)
      : settings_(settings), failed_(failed) {
    for (unsigned t = 0; t < count; ++t) threads_.emplace_back([this] { Work(); });
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Hands the runs of |round| to the threads.
  void Start(Round& round) {
    const std::lock_guard<std::mutex> lock(mutex_);
    round_ = &round;
    runs_ = round.Runs();
    next_run_ = 0;
    unfinished_ = runs_;
    ++generation_;
    start_.notify_all();
  }
  // Answers runs of the round on the calling thread until none is left,
  // then waits for those the threads answer.
  void Finish(ThreadState& state) {
    AnswerRuns(state);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return unfinished_ == 0; });
  }

 private:
  void AnswerRuns(ThreadState& state) {
    Round* round = nullptr;
    std::size_t run = 0;
    while (true) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (next_run_ == runs_) return;
        round = round_;
        run = next_run_++;
      }
      AnswerRun(*round, run, state, settings_, 1, failed_);
      const std::lock_guard<std::mutex> lock(mutex_);
      if (--unfinished_ == 0) done_.notify_one();
    }
  }

  void Work() {
    ThreadState state(settings_);
    std::size_t seen = 0;
    while (true) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
      }
      AnswerRuns(state);
    }
  }

  const Settings& settings_;
  std::atomic<bool>& failed_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  Round* round_ = nullptr;
  std::size_t runs_ = 0;
  std::size_t next_run_ = 0;
  std::size_t unfinished_ = 0;
  std::size_t generation_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

int RunBatch(std::istream& in, std::ostream& out, unsigned jobs) {
  const Settings settings = SettingsFromEnvironment();
  std::atomic<bool> failed{false};
  LineReader reader(in);
  Round rounds[2];
  Round* current = &rounds[0];
  Round* next = &rounds[1];
  // One thread for one job, and for the library's own threads; otherwise
  // --jobs threads of the tool's, this one among them.
  const bool own_threads = jobs > 1 && !settings.library_threads;
  ThreadState state(settings);
  std::optional<Workers> workers;
  if (own_threads) workers.emplace(jobs - 1, settings, failed);
  if (settings.library_threads) current->run_size = next->run_size = kLinesPerRound;

  std::string fast_lines;
  reader.Read(*current, true);
  // A round read with no line: the input has ended.
  while (!current->lines.empty()) {
    current->answers.resize(std::max(current->answers.size(), current->Runs()));
    if (own_threads) {
      workers->Start(*current);
      // Meanwhile, what the input already has of the next round.
      reader.Read(*next, false);
      workers->Finish(state);
    } else {
      for (std::size_t run = 0; run < current->Runs(); ++run) {
        AnswerRun(*current, run, state, settings, jobs, failed);
      }
    }
    for (std::size_t run = 0; run < current->Runs(); ++run) {
      const WipedText& answers = current->answers[run];
      out.write(answers.data(), static_cast<std::streamsize>(answers.size()));
    }
    if (settings.stats) {
      for (const Round::Line& line : current->lines) {
        if (!line.fast) continue;
        fast_lines += ' ';
        fast_lines += std::to_string(line.number);
      }
    }
    out.flush();
    current->state = Round::kAnswered;
    // Answers that cannot be written are lost: read no further.
    if (!out) break;
    reader.Read(*next, true);
    std::swap(current, next);
  }
  current->Clear();
  next->Clear();
  if (settings.stats) std::cerr << "decryptdll batch: fast path:" << fast_lines << std::endl;
  return failed ? kExitRefused : kExitSuccess;
}

}  // namespace decryptdll_tool
