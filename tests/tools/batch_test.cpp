// decryptdll batch: one answer per request line, in input order whatever
// the thread count, with an error object for each bad line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_vectors.h"
#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using Json = nlohmann::ordered_json;

struct Expected {
  std::string field;  // the answer field, or "error"
  std::string value;  // its value, or a part of the error message
  int status = 0;
};

// A batch of PIN decipherments of the X9.24-1 blocks, mixed with other
// commands, bad lines and refusals.
std::vector<std::pair<std::string, Expected>> MixedBatch() {
  std::vector<std::pair<std::string, Expected>> lines;
  const auto blocks = test::LoadTestVectors("transaction/x9_24_1_pin_blocks.txt");
  for (int round = 0; round < 40; ++round) {
    for (const auto& vector : blocks) {
      Json request = {{"op", "pin"},
                      {"bdk", vector.Get("Bdk")},
                      {"ksn", vector.Get("Ksn")},
                      {"pan", "4012345678909"},
                      {"block", vector.Get("Encrypted")}};
      lines.push_back({request.dump(), {"pin", "1234"}});
    }
    lines.push_back({Json{{"op", "ipek"}, {"bdk", kBdk}, {"ksn", kKsn1}}.dump(),
                     {"ipek", "6AC292FAA1315B4D858AB3A3D7D5933A"}});
    lines.push_back(
        {Json{{"op", "ksn"}, {"action", "next"}, {"ksn", "FFFF9876543210E003FF"}}.dump(),
         {"ksn", "FFFF9876543210E00400"}});
    lines.push_back(
        {Json{{"op", "decrypt"}, {"bdk", kBdk}, {"ksn", kKsn1}, {"data", "855073C284D908B4"}}
             .dump(),
         {"data", "4A6F686E20446F65"}});
    lines.push_back({"{not json", {"error", "not valid JSON", 2}});
    lines.push_back({Json{{"op", "pin"}, {"bdk", kBdk}, {"ksn", "FFFF9876543210E0001"}}.dump(),
                     {"error", "ksn: 19 hex digits; expected 20 (Triple-DES DUKPT) or 24", 2}});
    lines.push_back(
        {Json{{"op", "key"}, {"bdk", kBdk}, {"ksn", "FFFF9876543210E00000"}, {"usage", "pin"}}
             .dump(),
         {"error", "the KSN's counter is 0; a device's transactions start at counter 1", 1}});
    lines.push_back({Json{{"op", "fly"}}.dump(), {"error", "'fly' is not a command", 2}});
    lines.push_back({Json{{"op", "ksn"}, {"ksn", kKsn1}}.dump(), {"error", "action: missing", 2}});
    lines.push_back({Json{{"op", "kcv"}, {"key", kBdk}, {"colour", "red"}}.dump(),
                     {"error", "colour: not an argument of kcv", 2}});
  }
  return lines;
}

void CheckAnswers(const ToolRun& run, const std::vector<std::pair<std::string, Expected>>& lines) {
  const std::vector<std::string> answers = run.Lines();
  ASSERT_EQ(answers.size(), lines.size()) << run.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Expected& expected = lines[i].second;
    const Json answer = Json::parse(answers[i]);
    ASSERT_EQ(answer.value("line", std::size_t{0}), i + 1) << answers[i];
    if (expected.field == "error") {
      EXPECT_EQ(answer.value("status", 0), expected.status) << answers[i];
      EXPECT_NE(answer.value("error", "").find(expected.value), std::string::npos) << answers[i];
    } else {
      EXPECT_FALSE(answer.contains("error")) << answers[i];
      EXPECT_EQ(answer.value(expected.field, ""), expected.value) << answers[i];
    }
  }
}

TEST(ToolBatch, AnswersEveryLineInOrderWithAnyThreadCount) {
  const auto lines = MixedBatch();
  std::string input;
  for (const auto& line : lines) input += line.first + "\n";
  for (const char* jobs : {"1", "4", "13"}) {
    SCOPED_TRACE(jobs);
    const ToolRun run = RunTool({"batch", "--jobs", jobs}, input);
    EXPECT_EQ(run.status, 1);  // some lines failed
    CheckAnswers(run, lines);
  }
}

TEST(ToolBatch, BlankLinesAreSkippedAndAGoodRunExitsZero) {
  const std::string request =
      Json{{"op", "mac"}, {"bdk", kBdk}, {"ksn", kKsn1}, {"message", "4A6F686E"}}.dump();
  const ToolRun run = RunTool({"batch"}, request + "\n\n" + request + "\n");
  EXPECT_EQ(run.status, 0) << run.err;
  const auto answers = run.Lines();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(Json::parse(answers[1]).value("line", 0), 3);
  EXPECT_EQ(Json::parse(answers[0]).value("mac", ""), Json::parse(answers[1]).value("mac", "x"));
  EXPECT_EQ(Json::parse(answers[0]).value("mac", "").size(), 64u);
}

TEST(ToolBatch, ReadsARequestFile) {
  const std::string path = "/tmp/decryptdll_tool_test_" + std::to_string(getpid()) + ".jsonl";
  {
    std::ofstream file(path);
    file << Json{{"op", "base64"}, {"action", "encode"}, {"hex", "666F6F626172"}}.dump() << "\n";
  }
  const ToolRun run = RunTool({"batch", "--jobs", "2", path});
  std::remove(path.c_str());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.Line(), R"({"line":1,"op":"base64 encode","base64":"Zm9vYmFy"})");
  const ToolRun missing = RunTool({"batch", path});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("FILE: cannot open '" + path + "'"), std::string::npos) << missing.err;
}

// Lines the JSON parser alone would misread: each is a usage error of its
// own line that shows none of its values, and the lines around it still run.
TEST(ToolBatch, MalformedLinesAreUsageErrorsThatShowNoValue) {
  const std::string kcv = Json{{"op", "kcv"}, {"key", kBdk}}.dump();
  const std::string pin_block = R"({"op":"pin-block","bdk":")" + std::string(kBdk) +
                                R"(","ksn":"FFFF9876543210E00002","pan":"4012345678909","pin":)";
  const struct {
    const char* name;
    std::string line;
    std::string error;   // part of the message
    std::string hidden;  // a part of the line the answer must not show
  } cases[] = {
      {"number overflow", pin_block + "987654e99999}", "a number is out of range", "987654"},
      {"negative overflow", pin_block + "-4321e400}", "a number is out of range", "4321"},
      {"overflow in a key", R"({"op":"kcv","key":7777e999})", "a number is out of range", "7777"},
      {"NUL after an object", kcv + std::string(1, '\0') + R"({"op":"fly"})", "NUL byte", "fly"},
      {"NUL in a value", R"({"op":"kcv","key":"0123456789AB)" + std::string(1, '\0') + R"(CDEF"})",
       "NUL byte", "0123456789AB"},
      {"invalid UTF-8 in a value", R"({"op":"kcv","key":"5555)" + std::string("\xff\xfe") + R"("})",
       "not valid JSON", "5555"},
      {"invalid UTF-8 in a key", R"({"op":"kcv","6666)" + std::string("\xc0\xaf") + R"(":"1"})",
       "not valid JSON", "6666"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunTool({"batch"}, kcv + "\n" + c.line + "\n" + kcv + "\n");
    EXPECT_EQ(run.status, 1);  // a line failed
    const std::vector<std::string> answers = run.Lines();
    ASSERT_EQ(answers.size(), 3u) << run.out;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // A strict parse: the answers are valid UTF-8 JSON.
      const Json answer = Json::parse(answers[i]);
      EXPECT_EQ(answer.value("line", 0u), i + 1) << answers[i];
      if (i != 1) {
        EXPECT_EQ(answer.value("kcv", ""), "08D7B4") << answers[i];
        continue;
      }
      EXPECT_EQ(answer.value("status", 0), 2) << answers[i];
      EXPECT_EQ(answer.value("argument", ""), "line 2") << answers[i];
      EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos) << answers[i];
      EXPECT_FALSE(answer.contains("kcv")) << answers[i];
      EXPECT_EQ(answers[i].find(c.hidden), std::string::npos) << answers[i];
    }
  }
}

TEST(ToolBatch, ADirectoryIsNotARequestFile) {
  char name[] = "/tmp/decryptdll_tool_test_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string directory = name;
  const ToolRun plain = RunTool({"batch", directory});
  const ToolRun json = RunTool({"--json", "batch", "--jobs", "3", directory});
  rmdir(directory.c_str());
  EXPECT_EQ(plain.status, 2);
  EXPECT_EQ(plain.out, "");
  EXPECT_NE(plain.err.find("FILE: cannot read '" + directory + "'"), std::string::npos)
      << plain.err;
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.Json().value("argument", ""), "FILE") << json.out;
  EXPECT_EQ(json.Json().value("status", 0), 2) << json.out;
}

}  // namespace
}  // namespace decryptdll::tool_test
