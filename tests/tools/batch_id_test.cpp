// decryptdll batch: the "id" of a request line, any JSON value, comes back
// unchanged in its answer, right after "line", for answers and error objects
// alike; the rest of the answer is the one the line gives without an id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using Json = nlohmann::ordered_json;

// One request of each outcome: an answer, a usage error, a refusal (the
// KSN counter 0) and a request of a stateful command.
std::vector<Json> Requests() {
  return {
      {{"op", "kcv"}, {"key", "0123456789ABCDEFFEDCBA9876543210"}},
      {{"op", "ipek"}, {"bdk", kBdk}, {"ksn", "FFFF9876543210E0001"}},
      {{"op", "decrypt"},
       {"bdk", kBdk},
       {"ksn", "FFFF9876543210E00000"},
       {"data", "0000000000000000"}},
      {{"op", "nope"}},
      {{"op", "load-dukpt"}, {"bdk", kBdk}, {"ksn", "FFFF9876543210E0"}},
      {{"op", "ksn"}, {"action", "next"}, {"ksn", "FFFF9876543210E003FF"}},
  };
}

// Ids of every JSON type; a string id that looks like a key is not wiped
// with the request's values.
std::vector<Json> Ids() {
  return {7,
          -3,
          1.5,
          "req-1",
          "",
          kBdk,
          nullptr,
          true,
          Json::array({1, Json::object({{"a", "b"}})}),
          Json::object({{"k", Json::array({false, 2})}, {"s", "0123"}})};
}

std::string Lines(const std::vector<Json>& lines) {
  std::string text;
  for (const Json& line : lines) text += line.dump() + "\n";
  return text;
}

TEST(ToolBatchId, EveryAnswerCarriesItsRequestsId) {
  const std::vector<Json> requests = Requests();
  const std::vector<Json> ids = Ids();
  std::vector<Json> plain, tagged;
  std::vector<Json> expected_ids;
  for (const Json& id : ids) {
    for (const Json& request : requests) {
      plain.push_back(request);
      Json with_id = request;
      with_id["id"] = id;
      tagged.push_back(with_id);
      expected_ids.push_back(id);
    }
  }
  const ToolRun reference = RunTool({"batch"}, Lines(plain));
  EXPECT_EQ(reference.status, 1) << reference.err;  // the error lines
  const std::vector<std::string> reference_lines = reference.Lines();
  ASSERT_EQ(reference_lines.size(), plain.size()) << reference.err;

  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const ToolRun run = RunTool({"batch", "--jobs", jobs}, Lines(tagged));
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> answers = run.Lines();
    ASSERT_EQ(answers.size(), tagged.size()) << run.err;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      SCOPED_TRACE(tagged[i].dump());
      Json answer = Json::parse(answers[i]);
      ASSERT_TRUE(answer.contains("id")) << answers[i];
      EXPECT_EQ(answer["id"], expected_ids[i]) << answers[i];
      // "line" first, "id" second.
      ASSERT_GE(answer.size(), 2u);
      EXPECT_EQ(answer.begin().key(), "line");
      EXPECT_EQ(std::next(answer.begin()).key(), "id");
      // Otherwise the answer, or error object, the request gives without
      // an id (at its own line number).
      answer.erase("id");
      Json expected = Json::parse(reference_lines[i % requests.size()]);
      expected["line"] = i + 1;
      EXPECT_EQ(answer, expected) << answers[i];
    }
  }
}

TEST(ToolBatchId, LinesWithoutAnObjectHaveNoId) {
  const ToolRun run = RunTool({"batch"},
                              "{\"id\":1,\"op\":\"kcv\"\n[{\"id\":2}]\n{\"op\":\"kcv\",\"key\":"
                              "\"0123456789ABCDEFFEDCBA9876543210\"}\n");
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> answers = run.Lines();
  ASSERT_EQ(answers.size(), 3u) << run.err;
  for (const std::string& line : answers) {
    const Json answer = Json::parse(line);
    EXPECT_FALSE(answer.contains("id")) << line;
  }
  EXPECT_EQ(Json::parse(answers[0]).value("status", 0), 2) << answers[0];
  EXPECT_EQ(Json::parse(answers[1]).value("status", 0), 2) << answers[1];
  EXPECT_EQ(Json::parse(answers[2]).value("kcv", ""), "08D7B4") << answers[2];
}

}  // namespace
}  // namespace decryptdll::tool_test
