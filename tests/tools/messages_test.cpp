// The library's notices on standard error: held back on a command that
// succeeds, shown with --verbose (before or after the command) and on a
// command that fails, before the tool's own error line; in a batch, those of
// the failing lines only.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_util.h"
#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using test::Bytes;

// The packed DER of the one-record white list 454757454757.
constexpr const char* kRecords = "454757454757";
constexpr const char* kRecordsDer = "3013020101310E300C0C00020306F065020306F065";

// Files of one test: a random firmware image, its SHA-256 as the library
// shows it ("AB CD ... " with OpenSSL's digest), a key that is not a key.
struct SigningFiles {
  std::string stem = "/tmp/decryptdll_messages_test_" + std::to_string(getpid());
  std::string firmware = stem + ".bin";
  std::string signature = stem + ".sig";
  std::string not_a_key = stem + ".pem";
  std::string key = std::string(DECRYPTDLL_TEST_DATA_DIR) + "/pki/device_key.pem";
  std::string digest_text;

  SigningFiles() {
    const Bytes image = test::RandomBytes(3000);
    std::ofstream(firmware, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    std::ofstream(not_a_key) << "not a PEM key\n";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(image.data(), image.size(), digest, &length, EVP_sha256(), nullptr), 1);
    const std::string hex = test::Hex(digest, length);
    for (std::size_t i = 0; i < hex.size(); i += 2) digest_text += hex.substr(i, 2) + " ";
  }
  ~SigningFiles() {
    std::remove(firmware.c_str());
    std::remove(signature.c_str());
    std::remove(not_a_key.c_str());
  }
};

bool Shows(const ToolRun& run, const std::string& text) {
  return run.err.find("[DecryptDLL] " + text + "\n") != std::string::npos;
}

TEST(ToolMessages, NoticesOfASuccessShowOnlyWithVerbose) {
  const SigningFiles files;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> notices;  // what the library shows on the way
  };
  const Case cases[] = {
      {"whitelist", {"whitelist", kRecords}, {kRecordsDer}},
      {"sign_firmware",
       {"sign-firmware", files.firmware, files.key, files.signature},
       {files.digest_text, "OK!", "Sign_SUCCESS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun quiet = RunTool(c.args);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_FALSE(quiet.out.empty());
    for (const bool before : {true, false}) {
      std::vector<std::string> args = c.args;
      args.insert(before ? args.begin() : args.end(), "--verbose");
      const ToolRun verbose = RunTool(args);
      EXPECT_EQ(verbose.status, 0) << verbose.err;
      EXPECT_EQ(verbose.out, quiet.out);
      std::size_t at = 0;
      for (const std::string& notice : c.notices) {
        const std::size_t found = verbose.err.find("[DecryptDLL] " + notice + "\n", at);
        EXPECT_NE(found, std::string::npos) << notice << "\n" << verbose.err;
        if (found != std::string::npos) at = found;  // in the order shown
      }
    }
  }
}

TEST(ToolMessages, NoticesOfAFailureShowBeforeTheError) {
  const SigningFiles files;
  const ToolRun run = RunTool({"sign-firmware", files.firmware, files.not_a_key, files.signature});
  EXPECT_EQ(run.status, 1) << run.err;
  // The digest was shown before the key was found wanting, then the step
  // that failed, then the tool's refusal.
  const std::size_t digest = run.err.find("[DecryptDLL] " + files.digest_text + "\n");
  const std::size_t step = run.err.find("[DecryptDLL] EVP_PKEY_CTX_new error");
  const std::size_t refusal = run.err.find("decryptdll: Sign_FirmwareCode refused");
  ASSERT_NE(digest, std::string::npos) << run.err;
  ASSERT_NE(step, std::string::npos) << run.err;
  ASSERT_NE(refusal, std::string::npos) << run.err;
  EXPECT_LT(digest, step);
  EXPECT_LT(step, refusal);
  EXPECT_FALSE(Shows(run, "OK!")) << run.err;
}

TEST(ToolMessages, ABatchShowsTheNoticesOfItsFailingLines) {
  const SigningFiles files;
  const nlohmann::ordered_json good = {{"op", "whitelist"}, {"records", kRecords}};
  const nlohmann::ordered_json signed_ok = {{"op", "sign-firmware"},
                                            {"firmware", files.firmware},
                                            {"key", files.key},
                                            {"signature", files.signature}};
  const nlohmann::ordered_json refused = {{"op", "sign-firmware"},
                                          {"firmware", files.firmware},
                                          {"key", files.not_a_key},
                                          {"signature", files.signature}};
  const std::string input = good.dump() + "\n" + signed_ok.dump() + "\n" + refused.dump() + "\n";
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const ToolRun run = RunTool({"batch", "--jobs", jobs}, input);
    EXPECT_EQ(run.status, 1) << run.err;
    ASSERT_EQ(run.Lines().size(), 3u) << run.out;
    // Only the refused line's notices: the digest (once) and the failed step.
    EXPECT_FALSE(Shows(run, kRecordsDer)) << run.err;
    EXPECT_FALSE(Shows(run, "OK!")) << run.err;
    EXPECT_FALSE(Shows(run, "Sign_SUCCESS")) << run.err;
    const std::size_t digest = run.err.find(files.digest_text);
    ASSERT_NE(digest, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(files.digest_text, digest + 1), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("[DecryptDLL] EVP_PKEY_CTX_new error"), std::string::npos) << run.err;

    const ToolRun verbose = RunTool({"--verbose", "batch", "--jobs", jobs}, input);
    EXPECT_TRUE(Shows(verbose, kRecordsDer)) << verbose.err;
    EXPECT_TRUE(Shows(verbose, "OK!")) << verbose.err;
    EXPECT_TRUE(Shows(verbose, "Sign_SUCCESS")) << verbose.err;
  }
}

}  // namespace
}  // namespace decryptdll::tool_test
