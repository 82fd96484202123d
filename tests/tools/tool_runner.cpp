#include "tool_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace decryptdll::tool_test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A temporary file that is removed at the end of the run.
struct TempFile {
  std::string path;
  TempFile() {
    char name[] = "/tmp/decryptdll_tool_test_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

}  // namespace

std::string ToolRun::Line() const {
  std::string line = out;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

nlohmann::ordered_json ToolRun::Json() const {
  try {
    return nlohmann::ordered_json::parse(out);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "not one JSON object: " << out << " (" << error.what() << ")";
    return nlohmann::ordered_json::object();
  }
}

std::vector<std::string> ToolRun::Lines() const {
  std::vector<std::string> lines;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& input,
                Output output) {
  TempFile in, out, err;
  {
    std::ofstream file(in.path, std::ios::binary);
    file << input;
  }
  std::vector<std::string> words = {DECRYPTDLL_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  ToolRun run;
  // The read end is closed before the fork: no process ever reads the pipe.
  int pipe_ends[2] = {-1, -1};
  if (output == Output::kBrokenPipe) {
    if (pipe(pipe_ends) != 0) {
      ADD_FAILURE() << "no pipe";
      return run;
    }
    close(pipe_ends[0]);
  }
  const pid_t child = fork();
  if (child == 0) {
    const int fd_in = open(in.path.c_str(), O_RDONLY);
    int fd_out = -1;
    if (output == Output::kCaptured) fd_out = open(out.path.c_str(), O_WRONLY | O_TRUNC);
    if (output == Output::kFull) fd_out = open("/dev/full", O_WRONLY);
    if (output == Output::kBrokenPipe) fd_out = pipe_ends[1];
    const int fd_err = open(err.path.c_str(), O_WRONLY | O_TRUNC);
    if (fd_in < 0 || (fd_out < 0 && output != Output::kClosed) || fd_err < 0) _exit(127);
    dup2(fd_in, 0);
    dup2(fd_err, 2);
    if (output == Output::kClosed) {
      close(1);
    } else {
      dup2(fd_out, 1);
    }
    // An ignored signal stays ignored across exec: writes fail with EPIPE.
    if (output == Output::kBrokenPipe) signal(SIGPIPE, SIG_IGN);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "the tool did not run";
    return run;
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(out.path);
  run.err = ReadFile(err.path);
  return run;
}

}  // namespace decryptdll::tool_test
