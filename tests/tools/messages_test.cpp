// The library's notices on standard error: held back on a command that
// succeeds, shown with --verbose (before or after the command) and on a
// command that fails, before the tool's own error line; in a batch, those of
// the failing lines only.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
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

// A PEM RSA private key of a 256-bit modulus: OpenSSL reads it, and it is
// too short for a PKCS #1 v1.5 SHA-256 signature (62 bytes or more).
std::string ShortRsaKeyPem() {
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* p = BN_new();
  BIGNUM* q = BN_new();
  BIGNUM* n = BN_new();
  BIGNUM* e = BN_new();
  BIGNUM* d = BN_new();
  BIGNUM* phi = BN_new();
  BIGNUM* p1 = BN_new();
  BIGNUM* q1 = BN_new();
  BIGNUM* dp = BN_new();
  BIGNUM* dq = BN_new();
  BIGNUM* qinv = BN_new();
  std::string pem;
  if (BN_generate_prime_ex(p, 128, 0, nullptr, nullptr, nullptr) == 1 &&
      BN_generate_prime_ex(q, 128, 0, nullptr, nullptr, nullptr) == 1 && BN_mul(n, p, q, ctx) &&
      BN_set_word(e, 65537) && BN_sub(p1, p, BN_value_one()) && BN_sub(q1, q, BN_value_one()) &&
      BN_mul(phi, p1, q1, ctx) && BN_mod_inverse(d, e, phi, ctx) != nullptr &&
      BN_mod(dp, d, p1, ctx) && BN_mod(dq, d, q1, ctx) &&
      BN_mod_inverse(qinv, q, p, ctx) != nullptr) {
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, "n", n);
    OSSL_PARAM_BLD_push_BN(build, "e", e);
    OSSL_PARAM_BLD_push_BN(build, "d", d);
    OSSL_PARAM_BLD_push_BN(build, "rsa-factor1", p);
    OSSL_PARAM_BLD_push_BN(build, "rsa-factor2", q);
    OSSL_PARAM_BLD_push_BN(build, "rsa-exponent1", dp);
    OSSL_PARAM_BLD_push_BN(build, "rsa-exponent2", dq);
    OSSL_PARAM_BLD_push_BN(build, "rsa-coefficient1", qinv);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (from != nullptr && EVP_PKEY_fromdata_init(from) == 1 &&
        EVP_PKEY_fromdata(from, &key, EVP_PKEY_KEYPAIR, params) == 1) {
      BIO* bio = BIO_new(BIO_s_mem());
      PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
      char* data = nullptr;
      const long length = BIO_get_mem_data(bio, &data);
      pem.assign(data, static_cast<std::size_t>(length));
      BIO_free(bio);
    }
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(from);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
  }
  for (BIGNUM* number : {p, q, n, e, d, phi, p1, q1, dp, dq, qinv}) BN_clear_free(number);
  BN_CTX_free(ctx);
  return pem;
}

// Files of one test: a random firmware image, its SHA-256 as the library
// shows it ("AB CD ... " with OpenSSL's digest), a key too short to sign.
struct SigningFiles {
  std::string stem = "/tmp/decryptdll_messages_test_" + std::to_string(getpid());
  std::string firmware = stem + ".bin";
  std::string signature = stem + ".sig";
  std::string short_key = stem + ".pem";
  std::string key = std::string(DECRYPTDLL_TEST_DATA_DIR) + "/pki/device_key.pem";
  std::string digest_text;

  SigningFiles() {
    const Bytes image = test::RandomBytes(3000);
    std::ofstream(firmware, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const std::string pem = ShortRsaKeyPem();
    EXPECT_NE(pem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    std::ofstream(short_key) << pem;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(image.data(), image.size(), digest, &length, EVP_sha256(), nullptr), 1);
    const std::string hex = test::Hex(digest, length);
    for (std::size_t i = 0; i < hex.size(); i += 2) digest_text += hex.substr(i, 2) + " ";
  }
  ~SigningFiles() {
    std::remove(firmware.c_str());
    std::remove(signature.c_str());
    std::remove(short_key.c_str());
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
  const ToolRun run = RunTool({"sign-firmware", files.firmware, files.short_key, files.signature});
  EXPECT_EQ(run.status, 1) << run.err;
  // The digest was shown before the key was found wanting, then the step
  // that failed, in the user's terms (not the OpenSSL call), then the tool's
  // refusal.
  const std::size_t digest = run.err.find("[DecryptDLL] " + files.digest_text + "\n");
  const std::size_t step = run.err.find("[DecryptDLL] the key could not sign the digest");
  const std::size_t refusal = run.err.find("decryptdll: not signed:");
  ASSERT_NE(digest, std::string::npos) << run.err;
  ASSERT_NE(step, std::string::npos) << run.err;
  ASSERT_NE(refusal, std::string::npos) << run.err;
  EXPECT_LT(digest, step);
  EXPECT_LT(step, refusal);
  EXPECT_FALSE(Shows(run, "OK!")) << run.err;
  EXPECT_EQ(run.err.find("EVP_"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Sign_FirmwareCode"), std::string::npos) << run.err;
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
                                          {"key", files.short_key},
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
    EXPECT_NE(run.err.find("[DecryptDLL] the key could not sign the digest"), std::string::npos)
        << run.err;

    const ToolRun verbose = RunTool({"--verbose", "batch", "--jobs", jobs}, input);
    EXPECT_TRUE(Shows(verbose, kRecordsDer)) << verbose.err;
    EXPECT_TRUE(Shows(verbose, "OK!")) << verbose.err;
    EXPECT_TRUE(Shows(verbose, "Sign_SUCCESS")) << verbose.err;
  }
}

}  // namespace
}  // namespace decryptdll::tool_test
