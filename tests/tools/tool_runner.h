// Runs the decryptdll tool as a user does: arguments, standard input, and
// what it prints and returns.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace decryptdll::tool_test {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
  // Standard output without its final newline.
  std::string Line() const;
  // Standard output parsed as one JSON object.
  nlohmann::ordered_json Json() const;
  // Standard output split into lines.
  std::vector<std::string> Lines() const;
};

// Where the tool's standard output goes.
enum class Output {
  kCaptured,    // a file, read back into ToolRun::out
  kFull,        // /dev/full: every write fails (ENOSPC)
  kClosed,      // descriptor 1 closed
  kBrokenPipe,  // a pipe nobody reads, with SIGPIPE ignored (EPIPE)
};

// Runs the tool with |arguments| and |input| on standard input.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& input = "",
                Output output = Output::kCaptured);

// The X9.24-1 test BDK and the KSN of its first transaction.
inline constexpr const char* kBdk = "0123456789ABCDEFFEDCBA9876543210";
inline constexpr const char* kKsn1 = "FFFF9876543210E00001";

}  // namespace decryptdll::tool_test
