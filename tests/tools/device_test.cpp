// decryptdll load-dukpt, whitelist, sign-firmware and base64: packets that
// carry the X9.24-1 IPEK, DER white lists, signatures that OpenSSL verifies
// and the RFC 4648 vectors.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/test_util.h"
#include "support/test_vectors.h"
#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;

// The inner message of a text packet (STX 'F' 'F' Base64 CR LF ETX LRC).
std::string InnerText(const std::string& packet_hex) {
  const Bytes packet = FromHex(packet_hex);
  // EXPECT and a separate return, because the ASSERT macros need a function that returns void.
  // Seven bytes are the frame alone: three in front of the Base64 text and four behind it.
  EXPECT_GE(packet.size(), 7u);
  if (packet.size() < 7) return "";
  // The status packet expected below shows the cut: 024646 in front, 2F784D424175383D ("/xMBAu8=")
  // as the text, and 0D0A036D behind.
  const std::string base64(packet.begin() + 3, packet.end() - 4);
  // Decoding turns four characters into three bytes, so a buffer as long as the Base64 text has
  // room to spare.
  std::string inner(base64.size(), '\0');
  // Returns a multiple of three and counts padding as zero bytes: for "/xMBAu8=" it gives 6, five
  // bytes of data and one zero. Malformed text gives -1, which the check below reports.
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(inner.data()),
                                     reinterpret_cast<const unsigned char*>(base64.data()),
                                     static_cast<int>(base64.size()));
  EXPECT_GT(length, 0);
  // Not cut to the decoded length, so NUL bytes follow the message. Callers must search it with
  // find and not compare the whole string.
  return inner;
}

// Runs the command without and with --show-key. Without it the key packet must be missing from the
// object altogether; with it the IPEK must be inside the Base64 text, where a search of the raw
// output would not find it.
TEST(ToolLoadDukpt, PacketsCarryTheKsnAndTheIpekOnlyWhenAsked) {
  const std::vector<std::string> args = {"load-dukpt",       "--bdk", kBdk, "--ksn",
                                         "FFFF9876543210E0", "--json"};
  const ToolRun hidden = RunTool(args);
  ASSERT_EQ(hidden.status, 0) << hidden.err;
  const auto packets = hidden.Json();
  EXPECT_EQ(packets.value("status_packet", ""), "0246462F784D424175383D0D0A036D");
  EXPECT_NE(InnerText(packets.value("ksn_packet", "")).find("FFFF9876543210E0"), std::string::npos);
  EXPECT_FALSE(packets.contains("key_packet"));
  // None of the names an error object has.
  EXPECT_FALSE(packets.contains("status"));

  std::vector<std::string> shown_args = args;
  shown_args.push_back("--show-key");
  const auto shown = RunTool(shown_args).Json();
  EXPECT_NE(InnerText(shown.value("key_packet", "")).find("6AC292FAA1315B4D858AB3A3D7D5933A"),
            std::string::npos);
  // A 20-digit KSN is refused: the initial key serial number has 16.
  EXPECT_EQ(RunTool({"load-dukpt", "--bdk", kBdk, "--ksn", kKsn1, "--json"}).status, 2);
  // In plain output the key packet is only mentioned.
  const ToolRun plain = RunTool({"load-dukpt", "--bdk", kBdk, "--ksn", "FFFF9876543210E0"});
  EXPECT_EQ(plain.Lines().size(), 3u);
  // The default is "?" because an empty string is found in any text, at position 0.
  EXPECT_EQ(plain.out.find(shown.value("key_packet", "?")), std::string::npos);
}

// A flag is true or false; any other value is refused before the key packet
// exists, in a batch line and on the command line alike.
TEST(ToolLoadDukpt, FlagsTakeTrueOrFalseOnly) {
  // The packet that the runs below are searched for. This works because the same BDK and KSN give
  // the same packet in each run.
  const std::string key_packet =
      RunTool({"load-dukpt", "--bdk", kBdk, "--ksn", "FFFF9876543210E0", "--show-key", "--json"})
          .Json()
          .value("key_packet", "");
  // Stops the test if the packet is missing or carries another key: the searches for it below
  // would then prove nothing.
  ASSERT_NE(InnerText(key_packet).find("6AC292FAA1315B4D858AB3A3D7D5933A"), std::string::npos);
  const nlohmann::ordered_json request = {
      {"op", "load-dukpt"}, {"bdk", kBdk}, {"ksn", "FFFF9876543210E0"}};

  // Of the JSON values, the booleans and the exact strings "true" and "false" are taken. Numbers,
  // null, the empty string and other spellings or capitals are refused, not read as false.
  const struct {
    const char* name;
    nlohmann::ordered_json value;  // the batch value of show-key
    int status;                    // 2 refused, else 0 with or without the key
    bool key;
  } batch_cases[] = {
      {"true", true, 0, true},
      {"\"true\"", "true", 0, true},
      {"false", false, 0, false},
      {"\"false\"", "false", 0, false},
      {"\"no\"", "no", 2, false},
      {"\"\"", "", 2, false},
      {"\"FALSE\"", "FALSE", 2, false},
      {"\"off\"", "off", 2, false},
      {"\"TRUE\"", "TRUE", 2, false},
      {"0", 0, 2, false},
      {"1", 1, 2, false},
      {"null", nullptr, 2, false},
  };
  for (const auto& c : batch_cases) {
    SCOPED_TRACE(c.name);
    nlohmann::ordered_json line = request;
    line["show-key"] = c.value;
    const ToolRun run = RunTool({"batch"}, line.dump() + "\n");
    // A batch with a failed line exits with 1, while the answer to that line carries the status 2
    // that the command alone would have given.
    EXPECT_EQ(run.status, c.status == 0 ? 0 : 1) << run.out;
    const auto answer = run.Json();
    // Only an error has a "status": a number, the exit status.
    EXPECT_EQ(answer.contains("error"), c.status == 2) << run.out;
    EXPECT_EQ(answer.contains("status"), c.status == 2) << run.out;
    EXPECT_EQ(answer.contains("key_packet"), c.key) << run.out;
    // Searches the whole output as well as the field, so the packet would be noticed under any
    // other name too.
    EXPECT_EQ(run.out.find(key_packet) != std::string::npos, c.key) << run.out;
    if (c.status == 2) {
      EXPECT_EQ(answer.value("status", 0), 2) << run.out;
      EXPECT_EQ(answer.value("argument", ""), "show-key") << run.out;
    }
  }

  // The last two rows give the flag twice, with the bad value second and then first. Both are
  // refused, so a good value does not make up for a bad one, whichever comes last.
  const struct {
    std::vector<std::string> flags;
    int status;
    bool key;
  } command_line_cases[] = {
      {{"--show-key"}, 0, true},
      {{"--show-key=true"}, 0, true},
      {{"--show-key=false"}, 0, false},
      {{}, 0, false},
      {{"--show-key=no"}, 2, false},
      {{"--show-key=FALSE"}, 2, false},
      {{"--show-key=0"}, 2, false},
      {{"--show-key=off"}, 2, false},
      {{"--show-key", "--show-key=no"}, 2, false},
      {{"--show-key=no", "--show-key"}, 2, false},
  };
  for (const auto& c : command_line_cases) {
    std::vector<std::string> args = {"load-dukpt",       "--bdk", kBdk, "--ksn",
                                     "FFFF9876543210E0", "--json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(c.flags.empty() ? "no flag" : c.flags.back());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Checked for refused runs too: the error must not come after a key packet that is already
    // printed.
    EXPECT_EQ(run.out.find(key_packet) != std::string::npos, c.key) << run.out;
    if (c.status == 2) {
      EXPECT_NE(run.err.find("--show-key: expected true or false"), std::string::npos) << run.err;
    }
  }

  // The PIN command's flag follows the same rule: no field for "no".
  const ToolRun pin = RunTool({"batch"}, nlohmann::ordered_json{{"op", "pin"},
                                                                {"bdk", kBdk},
                                                                {"ksn", kKsn1},
                                                                {"pan", "4012345678909"},
                                                                {"block", "1B9C1845EB993A7A"},
                                                                {"field", "no"}}
                                                 .dump() +
                                             "\n");
  const auto answer = pin.Json();
  EXPECT_EQ(answer.value("status", 0), 2) << pin.out;
  EXPECT_EQ(answer.value("argument", ""), "field") << pin.out;
  // The whole request is refused, not just the field: the answer must not hold the PIN either.
  EXPECT_FALSE(answer.contains("pin")) << pin.out;
}

TEST(ToolWhiteList, PacksTheDerOfTheLibrary) {
  for (const auto& vector : test::LoadTestVectors("whitelist/binblob_der.txt")) {
    const std::string text = vector.Get("Text");
    // The tool takes hex digits and spaces only.
    if (text.find_first_of(":-\"") != std::string::npos) continue;
    SCOPED_TRACE(vector.Where());
    const ToolRun run = RunTool({"--verbose", "whitelist", text});
    EXPECT_EQ(run.status, 0) << run.err;
    // The tool prints the DER as hex digits on one line, so the vector's bytes are turned into hex
    // for the comparison.
    EXPECT_EQ(run.Line(), Hex(vector.Bytes("Der")));
    // The library shows the packed result: an operator message on stderr
    // (with --verbose, messages_test.cpp).
    EXPECT_NE(run.err.find("[DecryptDLL]"), std::string::npos);
  }
}

TEST(ToolSignFirmware, SignatureVerifiesWithOpenSsl) {
  // The process number keeps two test runs at the same time from using each other's files.
  const std::string stem = "/tmp/decryptdll_tool_test_" + std::to_string(getpid());
  const std::string firmware = stem + ".bin";
  const std::string signature = stem + ".sig";
  const std::string key = std::string(DECRYPTDLL_TEST_DATA_DIR) + "/pki/device_key.pem";
  const Bytes image = test::RandomBytes(5000);
  {
    // The inner block closes the stream, which writes out its buffer; without it the tool could
    // read a firmware file that is still incomplete.
    std::ofstream file(firmware, std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  }
  std::remove(signature.c_str());
  const ToolRun run = RunTool({"--verbose", "sign-firmware", firmware, key, signature});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("Sign_SUCCESS"), std::string::npos);
  const Bytes sig = FromHex(run.Line());
  // 256 bytes is the size of an RSA signature under a 2048-bit key. The printed signature is the
  // one verified below.
  ASSERT_EQ(sig.size(), 256u);

  FILE* pem = std::fopen(key.c_str(), "r");
  ASSERT_NE(pem, nullptr);
  EVP_PKEY* pkey = PEM_read_PrivateKey(pem, nullptr, nullptr, nullptr);
  std::fclose(pem);
  ASSERT_NE(pkey, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Verification needs just the public half, which the private key object contains. With no
  // further settings OpenSSL expects PKCS #1 v1.5 padding, so the signature has to use that and
  // SHA-256.
  ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, pkey), 1);
  // The result is 1 for a match, 0 for a signature that does not fit and may be negative on an
  // error, so it is compared with 1 and not merely tested for being non-zero.
  EXPECT_EQ(EVP_DigestVerify(ctx, sig.data(), sig.size(), image.data(), image.size()), 1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  std::remove(firmware.c_str());
  std::remove(signature.c_str());
}

TEST(ToolBase64, Rfc4648Vectors) {
  // One to six bytes go twice through the padding cases: "f" needs two '=', "fo" one and "foo"
  // none, and then the same again.
  const struct {
    const char* text;
    const char* base64;
  } cases[] = {{"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    const std::string text = c.text;
    // The command takes and prints bytes as hex, so "foo" goes in as its three byte values,
    // 666F6F, and comes out as "Zm9v".
    const std::string hex = Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(RunTool({"base64", "encode", hex}).Line(), c.base64);
    EXPECT_EQ(RunTool({"base64", "decode", c.base64}).Line(), hex);
  }
  // Longer than 255 bytes: the full length comes back.
  const Bytes data = test::RandomBytes(1000);
  // 1000 bytes make 334 groups of three, the last one padded, and so 1336 characters of Base64.
  const std::string encoded = RunTool({"base64", "encode", Hex(data)}).Line();
  EXPECT_EQ(RunTool({"base64", "decode", encoded}).Line(), Hex(data));
}

}  // namespace
}  // namespace decryptdll::tool_test
