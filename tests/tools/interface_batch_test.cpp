// decryptdll batch with the commands of the decryptdll_ interface: every new
// command and option as a JSON line (the keys are the option names), with
// the published answers, a MAC that does not verify and a usage error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using Json = nlohmann::ordered_json;

// One row of the table: a request and what its answer must hold. The meaning of value depends on
// field: for "error" it is text to be found in the message and must be a string, otherwise it is
// compared whole. status is read for error rows alone and stays 0 in the others.
struct Line {
  Json request;
  std::string field;  // the answer field, or "error"
  Json value;         // its value, or a part of the error message
  int status = 0;     // of an error line
};

TEST(ToolInterfaceBatch, EveryNewCommandAsALine) {
  // 64 hex digits, an AES-256 BDK. It needs the 24-digit KSN below, whose last eight digits are
  // the counter, here 1.
  const std::string aes256_bdk = "FEDCBA9876543210F1F1F1F1F1F1F1F1FEDCBA9876543210F1F1F1F1F1F1F1F1";
  const std::string aes_ksn = "123456789012345600000001";
  const std::string x9_19 = "4E6F77206973207468652074696D6520666F7220616C6C20";
  // Several rows feed one another: the key answered for usage pin enciphers the format 0 PIN
  // block, and that block, 1B9C1845EB993A7A, is then the input of pin-translate. format appears
  // both as a number and as a string, "4", and both spellings must be taken. The error rows stand
  // among the same input, so a refusal must not stop the batch from answering the rest.
  const std::vector<Line> lines = {
      {{{"op", "ipek"}, {"bdk", aes256_bdk}, {"ksn", aes_ksn}, {"derivation", "standard"}},
       "ipek",
       "CE9CE0C101D1138F97FB6CAD4DF045A7083D4EAE2D35A31789D01CCF0949550F"},
      {{{"op", "key"},
        {"bdk", aes256_bdk},
        {"ksn", aes_ksn},
        {"usage", "pin"},
        {"working-key", "aes256"},
        {"derivation", "standard"}},
       "key",
       "8C1AB7BEE973829E30242E0BBBDD4946D540C98FC1B5BDCF94790001A23FD502"},
      {{{"op", "key"},
        {"ipek", "6AC292FAA1315B4D858AB3A3D7D5933A"},
        {"ksn", kKsn1},
        {"usage", "pin"}},
       "key",
       "042666B49184CF5C68DE9628D0397B36"},
      {{{"op", "kcv"},
        {"key", "FA36E44278DB3AB5F298F9F7DA8F1F88"},
        {"cipher", "aes"},
        {"method", "cmac"}},
       "kcv",
       "D77F007724"},
      {{{"op", "pin-block"},
        {"format", 0},
        {"key", "042666B49184CF5C68DE9628D0397B36"},
        {"pan", "4012345678909"},
        {"pin", "1234"}},
       "block",
       "1B9C1845EB993A7A"},
      {{{"op", "pin-block"},
        {"format", "4"},
        {"key", "AF8CB133A78F8DC2D1359F18527593FB"},
        {"pan", "4111111111111111"},
        {"pin", "1234"},
        {"fill", "2F69ADDE2E9E7ACE"}},
       "block",
       "A912150391AB65A67E52883D81CE2D15"},
      {{{"op", "pin"},
        {"format", 4},
        {"key", "AF8CB133A78F8DC2D1359F18527593FB"},
        {"pan", "4111111111111111"},
        {"block", "A912150391AB65A67E52883D81CE2D15"}},
       "pin",
       "1234"},
      {{{"op", "pin-translate"},
        {"bdk", kBdk},
        {"ksn", kKsn1},
        {"pan", "4012345678909"},
        {"block", "1B9C1845EB993A7A"},
        {"from-format", 0},
        {"to-format", 0},
        {"to-key", "C46551CEF9FD244FAA9AD834130D3B38"}},
       "block",
       "10A01C8D02C69107"},
      {{{"op", "mac"},
        {"algorithm", "iso9797-1-3"},
        {"key", "0123456789ABCDEFFEDCBA9876543210"},
        {"length", 4},
        {"message", x9_19}},
       "mac",
       "A1C72E74"},
      {{{"op", "mac"},
        {"algorithm", "cmac"},
        {"cipher", "aes"},
        {"key", "2B7E151628AED2A6ABF7158809CF4F3C"},
        {"message", ""}},
       "mac",
       "BB1D6929E95937287FA37D129B756746"},
      {{{"op", "mac"},
        {"algorithm", "hmac-sha256"},
        {"key", "4A656665"},
        {"verify", "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
        {"message", "7768617420646F2079612077616E7420666F72206E6F7468696E673F"}},
       "verified",
       true},
      {{{"op", "mac"},
        {"algorithm", "iso9797-1-1"},
        {"padding", 2},
        {"key", "0123456789ABCDEF"},
        {"verify", "10E1F0F2"},
        {"message", x9_19}},
       "error",
       "verification failed: the MAC is not the message's under this key",
       1},
      {{{"op", "pin-translate"},
        {"from-format", 0},
        {"from-key", "042666B49184CF5C68DE9628D0397B36"},
        {"pan", "4012345678909"},
        {"block", "1B9C1845EB993A7A"},
        {"to-format", 1},
        {"to-key", "C46551CEF9FD244FAA9AD834130D3B38"}},
       "error",
       "unsupported combination: ISO 9564-1 translates into format 1 only from format 1",
       1},
      {{{"op", "pin-block"},
        {"format", 3},
        {"key", "042666B49184CF5C68DE9628D0397B36"},
        {"pin", "1234"}},
       "error",
       "pan: missing",
       2},
  };
  std::string input;
  // dump() without an indent writes no line breaks, so row i becomes input line i + 1.
  for (const Line& line : lines) input += line.request.dump() + "\n";
  // The same input with one worker and with three: the answers must come back in the order of the
  // requests however the work is shared out.
  for (const char* jobs : {"1", "3"}) {
    const ToolRun run = RunTool({"batch", "--jobs", jobs}, input);
    // This is the status of the whole batch. It is 1 even though the row without a pan has status
    // 2 in its own answer.
    EXPECT_EQ(run.status, 1) << run.err;  // two lines are refused
    const std::vector<std::string> answers = run.Lines();
    // An ASSERT, since the loop indexes answers by the row number.
    ASSERT_EQ(answers.size(), lines.size()) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& line = lines[i];
      const Json answer = Json::parse(answers[i]);
      // Lines are numbered from 1. The default of 0 matches no row, so an answer without the
      // number fails.
      EXPECT_EQ(answer.value("line", 0u), i + 1) << answers[i];
      if (line.field == "error") {
        EXPECT_EQ(answer.value("status", 0), line.status) << answers[i];
        // A substring search, so a row may give just the telling part of a message.
        EXPECT_NE(answer.value("error", "").find(line.value.get<std::string>()), std::string::npos)
            << answers[i];
        // A usage error also names the argument at fault. The name is fixed to "pan", so a new row
        // with status 2 for another argument needs its own expected name here.
        if (line.status == 2) {
          EXPECT_EQ(answer.value("argument", ""), "pan") << answers[i];
        }
      } else {
        // Checked before the field itself, so a refused request shows its error text in the
        // failure message.
        EXPECT_FALSE(answer.contains("error")) << answers[i];
        EXPECT_EQ(answer.value("op", ""), line.request.value("op", "")) << answers[i];
        // JSON values compare by type as well: "verified" must be the boolean true, not the text
        // "true".
        EXPECT_EQ(answer[line.field], line.value) << answers[i];
      }
    }
  }
}

}  // namespace
}  // namespace decryptdll::tool_test
