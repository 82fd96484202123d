// --pan-check-digit yes|no on pin and pin-block: ISO 9564-1 formats 0 and 3
// bind the 12 rightmost digits of the PAN without its check digit; yes drops
// the last digit, no keeps every digit, and without it the library's rule
// decides (a PAN that fails the Luhn check has no check digit). Checked
// against format 0 blocks built with OpenSSL under the published PIN key,
// on the command line and in a batch, for every key path the tool has.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "support/test_util.h"
#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;

// The ANSI X9.24-1 PIN key of the test BDK's first transaction (kKsn1).
constexpr const char* kPinKey = "042666B49184CF5C68DE9628D0397B36";

// ISO 9564-1 format 0 under a double-length key, with OpenSSL: the PIN
// field (0, length, PIN, F fill) exclusive-ored with the PAN field (four
// zero digits and the 12 rightmost digits of |account|, zero-filled on the
// left), enciphered with two-key Triple-DES.
std::string ReferenceFormat0(const std::string& pin, const std::string& account) {
  std::string field(16, 'F');
  field[1] = static_cast<char>('0' + pin.size());
  field[0] = '0';
  field.replace(2, pin.size(), pin);
  std::string digits = account.size() > 12 ? account.substr(account.size() - 12) : account;
  const std::string pan_field = "0000" + std::string(12 - digits.size(), '0') + digits;
  const Bytes a = FromHex(field), b = FromHex(pan_field);
  Bytes block(8);
  for (std::size_t i = 0; i < 8; ++i) block[i] = a[i] ^ b[i];
  const Bytes key = FromHex(kPinKey);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(16);
  int length = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_des_ede_ecb(), nullptr, key.data(), nullptr), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &length, block.data(), 8), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(8);
  return Hex(out);
}

struct PanCase {
  const char* name;
  std::string pan;
  std::string flag;     // "" for none
  std::string account;  // the digits the block binds
};

// 4012345678909 ends in its check digit; 401234567890 fails the Luhn check.
const PanCase kCases[] = {
    {"CheckDigitGuessed", "4012345678909", "", "401234567890"},
    {"CheckDigitStated", "4012345678909", "yes", "401234567890"},
    {"NoCheckDigitStated", "4012345678909", "no", "4012345678909"},
    {"NoCheckDigitGuessed", "401234567890", "", "401234567890"},
    {"NoCheckDigitStatedAgain", "401234567890", "no", "401234567890"},
    {"WrongCheckDigitStated", "401234567890", "yes", "40123456789"},
    {"NineteenDigitsWithout", "4000001234567899999", "no", "4000001234567899999"},
    {"NineteenDigitsWith", "4000001234567899999", "yes", "400000123456789999"},
};

// The forms of pin and pin-block that take a format 0 block under the PIN
// key of kBdk and kKsn1 (or the key itself): the library's DUKPT path, the
// interface with --format, and a static --key.
const std::vector<std::vector<std::string>> kKeyForms = {
    {"--bdk", kBdk, "--ksn", kKsn1},
    {"--bdk", kBdk, "--ksn", kKsn1, "--format", "0"},
    {"--key", kPinKey, "--format", "0"},
};

std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& form,
                              const PanCase& c, std::vector<std::string> tail) {
  head.insert(head.end(), form.begin(), form.end());
  head.insert(head.end(), {"--pan", c.pan});
  if (!c.flag.empty()) head.insert(head.end(), {"--pan-check-digit", c.flag});
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(ToolPanCheckDigit, FormatZeroBindsTheDigitsTheUserStates) {
  for (const PanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string expected = ReferenceFormat0("1234", c.account);
    for (const auto& form : kKeyForms) {
      SCOPED_TRACE(form[0] + (form.size() > 4 ? " --format" : ""));
      const ToolRun block = RunTool(With({"pin-block"}, form, c, {"--pin", "1234"}));
      EXPECT_EQ(block.status, 0) << block.err;
      EXPECT_EQ(block.Line(), expected);
      const ToolRun pin = RunTool(With({"pin"}, form, c, {"--block", expected}));
      EXPECT_EQ(pin.status, 0) << pin.err;
      EXPECT_EQ(pin.Line(), "1234");
    }
  }
  // The published block binds 401234567890: with "no" the full 13 digits
  // are bound instead, and the published block no longer deciphers.
  const ToolRun wrong = RunTool({"pin", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "4012345678909",
                                 "--pan-check-digit", "no", "--block", "1B9C1845EB993A7A"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("--pan-check-digit"), std::string::npos) << wrong.err;
}

TEST(ToolPanCheckDigit, ABatchTakesItAsPanCheckDigit) {
  std::string input;
  std::vector<std::string> expected;
  for (const PanCase& c : kCases) {
    nlohmann::ordered_json block = {
        {"op", "pin-block"}, {"bdk", kBdk}, {"ksn", kKsn1}, {"pan", c.pan}, {"pin", "1234"}};
    nlohmann::ordered_json pin = {{"op", "pin"},
                                  {"key", kPinKey},
                                  {"format", "0"},
                                  {"pan", c.pan},
                                  {"block", ReferenceFormat0("1234", c.account)}};
    if (!c.flag.empty()) {
      block["pan-check-digit"] = c.flag;
      pin["pan-check-digit"] = c.flag;
    }
    input += block.dump() + "\n" + pin.dump() + "\n";
    expected.push_back(ReferenceFormat0("1234", c.account));
    expected.push_back("1234");
  }
  const ToolRun run = RunTool({"batch", "--jobs", "3"}, input);
  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> answers = run.Lines();
  ASSERT_EQ(answers.size(), expected.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const auto answer = nlohmann::ordered_json::parse(answers[i]);
    EXPECT_EQ(answer.value(i % 2 == 0 ? "block" : "pin", ""), expected[i]) << answers[i];
  }
}

TEST(ToolPanCheckDigit, FormatThreeRoundTripsAndDependsOnIt) {
  const std::string fill = "ABCDEFABCDEFABCD";
  const std::vector<std::string> key = {"--key", kPinKey, "--format", "3"};
  std::vector<std::string> blocks;
  for (const char* flag : {"yes", "no"}) {
    SCOPED_TRACE(flag);
    const PanCase c{"", "4012345678909", flag, ""};
    const ToolRun block = RunTool(With({"pin-block"}, key, c, {"--pin", "98765", "--fill", fill}));
    ASSERT_EQ(block.status, 0) << block.err;
    blocks.push_back(block.Line());
    EXPECT_EQ(RunTool(With({"pin"}, key, c, {"--block", block.Line()})).Line(), "98765");
    // The other statement binds other digits: the block does not decipher.
    const PanCase other{"", c.pan, std::string(flag) == "yes" ? "no" : "yes", ""};
    EXPECT_EQ(RunTool(With({"pin"}, key, other, {"--block", block.Line()})).status, 1);
  }
  EXPECT_NE(blocks[0], blocks[1]);
}

TEST(ToolPanCheckDigit, RefusedWhereItDoesNotApply) {
  const std::string aes_ksn = "123456789012345600000001";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"pin-block", "--bdk", kBdk, "--ksn", aes_ksn, "--pan", "4111111111111111", "--pin", "1234",
        "--pan-check-digit", "yes"},
       "--pan-check-digit: applies to formats 0 and 3; format 4 takes the whole PAN"},
      {{"pin", "--format", "4", "--key", "AF8CB133A78F8DC2D1359F18527593FB", "--pan",
        "4111111111111111", "--block", "A912150391AB65A67E52883D81CE2D15", "--pan-check-digit",
        "no"},
       "--pan-check-digit: applies to formats 0 and 3; format 4"},
      {{"pin-block", "--format", "1", "--key", kPinKey, "--pin", "1234", "--pan-check-digit", "no"},
       "--pan-check-digit: applies to formats 0 and 3; formats 1 and 2 take no PAN"},
      {{"pin-block", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "4012345678909", "--pin", "1234",
        "--pan-check-digit", "maybe"},
       "--pan-check-digit: 'maybe' is not one of yes|no"},
      {{"pin-block", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "4", "--pin", "1234",
        "--pan-check-digit", "yes"},
       "--pan: 1 digit; with --pan-check-digit yes a PAN has digits before its check digit"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 2) << c.message << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Its help says how the check digit is treated.
  for (const char* command : {"pin", "pin-block"}) {
    const std::string help = RunTool({command, "--help"}).out;
    EXPECT_NE(help.find("--pan-check-digit yes|no"), std::string::npos) << help;
    EXPECT_NE(help.find("a PAN that passes the ISO/IEC 7812-1 (Luhn) check ends in its check "
                        "digit, one that fails has none"),
              std::string::npos)
        << help;
  }
}

}  // namespace
}  // namespace decryptdll::tool_test
