// decryptdll mac --key through the decryptdll_ interface: the ISO/IEC 9797-1,
// NIST SP 800-38B and RFC 4231 examples, the ANSI X9.19 MACs of ANSI X9.24-1
// A.4 under the DUKPT MAC keys, --verify, and every algorithm, padding and
// key size against OpenSSL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface_reference.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
namespace ref = test::reference;
namespace iref = reference;

// Runs the mac command of the tool on published examples and on random input, and compares the
// line it prints with the expected MAC in hex. This helper does the runs that must succeed:
// callers pass the words after mac, and a non-zero status is recorded as a failure without ending
// the test. Verify does the --verify runs and relies on the message being the last word. The
// example tests skip the records that don't fit them and count the rest, so a vector file that
// yields too few records fails the test. Refusals are checked by exit status and error text.
std::string Mac(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"mac"};
  words.insert(words.end(), args.begin(), args.end());
  const ToolRun run = RunTool(words);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.Line();
}

// --verify of |mac|: 0 when the tool says it matches, 1 otherwise, and the
// one line it prints.
int Verify(std::vector<std::string> args, const std::string& mac) {
  // This insert may move the vector's storage, so the position for the next insert is taken afresh
  // from args.end() and not kept from before.
  args.insert(args.begin(), "mac");
  // The message is the last word, so the new option goes in front of it. A caller whose list ends
  // with an option would have that option split from its value.
  args.insert(args.end() - 1, {"--verify", mac});
  const ToolRun run = RunTool(args);
  // Any other status, such as 2 for a refused argument, passes both branches unchecked and is
  // returned, so the caller's comparison with 0 or 1 is what fails.
  if (run.status == 0) {
    EXPECT_EQ(run.Line(), "verified: yes");
  }
  if (run.status == 1) {
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("decryptdll: verification failed"), std::string::npos) << run.err;
  }
  return run.status;
}

// Gives a MAC of the same length that is certain to differ: the last digit becomes 0, or 1 if it
// was 0 already, so "A7" turns into "A0" and "A0" into "A1". The length must stay the same, or
// --verify could refuse the argument with status 2 instead of reporting a mismatch. The string
// must not be empty, since back() needs a last character.
std::string Changed(std::string hex) {
  hex.back() = hex.back() == '0' ? '1' : '0';
  return hex;
}

// ISO/IEC 9797-1 Annex B: MAC algorithm 1 (DES) and 3 (the retail MAC) with
// padding methods 1, 2 and 3.
TEST(ToolInterfaceMac, Iso9797_1Examples) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("ciphers/iso9797_mac.txt")) {
    if (!v.Has("Key")) continue;
    SCOPED_TRACE(v.Where());
    // Every record whose algorithm name lacks "MAC3" is run as MAC algorithm 1.
    const bool three = v.Get("Algorithm").find("MAC3") != std::string::npos;
    const std::vector<std::string> args = {"--algorithm",   three ? "iso9797-1-3" : "iso9797-1-1",
                                           "--padding",     v.Get("Padding"),
                                           "--key",         v.Get("Key"),
                                           v.Get("Message")};
    std::vector<std::string> with_length = args;
    // Inserted before the message, the last word. The copy keeps args free of --length, which
    // --verify doesn't accept beside it.
    with_length.insert(with_length.end() - 1, {"--length", v.Get("MacLength")});
    EXPECT_EQ(Mac(with_length), v.Get("Mac"));
    if (v.Has("G")) {
      EXPECT_EQ(Mac(args), v.Get("G"));  // the whole output block
    }
    // No --length here: the tool takes the length from the MAC it is given, so a truncated example
    // verifies as it stands.
    EXPECT_EQ(Verify(args, v.Get("Mac")), 0);
    EXPECT_EQ(Verify(args, Changed(v.Get("Mac"))), 1);
    ++checked;
  }
  // An exact count, so that a record lost to the Key check above, or added to the file, is noticed
  // here.
  EXPECT_EQ(checked, 12);
}

// NIST SP 800-38B and the NIST CSRC examples: CMAC under AES-128, -192 and
// -256 and two- and three-key Triple-DES, the empty message included.
TEST(ToolInterfaceMac, CmacExamples) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("ciphers/cmac.txt")) {
    if (!v.Has("Tag")) continue;
    SCOPED_TRACE(v.Where());
    const bool aes = v.Get("Algorithm").find("AES") != std::string::npos;
    // No --length is given, so the tag must come out at its full length. A record without a
    // Message field is the empty message, handed to the tool as an empty last word and not left
    // out, because a missing MESSAGE is refused.
    const std::vector<std::string> args = {"--algorithm",
                                           "cmac",
                                           "--cipher",
                                           aes ? "aes" : "tdes",
                                           "--key",
                                           v.Get("Key"),
                                           v.Has("Message") ? v.Get("Message") : ""};
    EXPECT_EQ(Mac(args), v.Get("Tag"));
    // A truncated tag verifies; a changed one does not.
    EXPECT_EQ(Verify(args, v.Get("Tag").substr(0, 8)), 0);
    // The changed digit is the last of the full tag, far beyond the 8 digits checked above, so
    // this shows that the tool compares all the digits it is given and not just a leading part.
    EXPECT_EQ(Verify(args, Changed(v.Get("Tag"))), 1);
    ++checked;
  }
  EXPECT_GE(checked, 20);
}

// RFC 4231: HMAC-SHA-256 under keys of up to 64 bytes, test case 5
// truncated to 128 bits.
TEST(ToolInterfaceMac, HmacSha256OfRfc4231) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("hash/hmac_sha256_rfc4231.txt")) {
    if (v.Bytes("Key").size() > 64) continue;  // the interface holds keys of 64 bytes at most
    SCOPED_TRACE(v.Where());
    // The record's own MAC sets the length asked for. Test case 5 holds 16 bytes, so it runs with
    // --length 16, and the others with the full 32.
    const Bytes expected = v.Bytes("Mac");
    const std::vector<std::string> args = {"--algorithm", "hmac-sha256", "--key", v.Get("Key"),
                                           v.Get("Data")};
    std::vector<std::string> with_length = args;
    with_length.insert(with_length.end() - 1, {"--length", std::to_string(expected.size())});
    EXPECT_EQ(Mac(with_length), Hex(expected));
    EXPECT_EQ(Verify(args, Hex(expected)), 0);
    ++checked;
  }
  // Test cases 1 to 5; the other two of the RFC have keys of 131 bytes and are skipped above.
  EXPECT_EQ(checked, 5);
}

// ANSI X9.24-1 A.4: the ANSI X9.19 request and response MACs of the example
// message. The request MAC key is what "key --usage mac" derives; the
// response key is the transaction key with the response variant.
TEST(ToolInterfaceMac, RetailMacsUnderTheDukptMacKeys) {
  // Loaded once and walked twice: the message stands in the record with the InitialKey, while the
  // MACs stand in the records of the single KSNs.
  const auto vectors = test::LoadTestVectors("ciphers/iso9797_mac.txt");
  std::string message;
  for (const auto& v : vectors) {
    if (v.Has("InitialKey")) message = v.Get("Message");
  }
  // Fatal, because an empty message would make each comparison below fail for the same unhelpful
  // reason.
  ASSERT_FALSE(message.empty());
  // XORed into the transaction key, this flips the fifth byte of each 8-byte half and leaves the
  // other 14 bytes alone.
  const Bytes response_variant = FromHex("00000000FF00000000000000FF000000");
  int checked = 0;
  for (const auto& v : vectors) {
    if (!v.Has("RequestMac")) continue;
    SCOPED_TRACE(v.Where());
    const ToolRun key = RunTool({"key", "--bdk", kBdk, "--ksn", v.Get("Ksn"), "--usage", "mac"});
    // Fatal too: without a derived key the next command would have nothing valid to pass to --key.
    ASSERT_EQ(key.status, 0) << key.err;
    // No --padding is given, so this also pins the tool's default padding to the one the published
    // MACs use. The 4 bytes asked for are printed as 8 hex digits.
    EXPECT_EQ(Mac({"--algorithm", "iso9797-1-3", "--key", key.Line(), "--length", "4", message}),
              v.Get("RequestMac"));
    // The response key is computed here from the published transaction key, so this half of the
    // check doesn't depend on the tool's own DUKPT derivation.
    const std::string response = Hex(ref::Xor(v.Bytes("TransactionKey"), response_variant));
    EXPECT_EQ(Mac({"--algorithm", "iso9797-1-3", "--key", response, "--length", "4", message}),
              v.Get("ResponseMac"));
    ++checked;
  }
  EXPECT_GT(checked, 30);
}

// Random keys of every size and random messages against OpenSSL, for every
// algorithm and padding method.
TEST(ToolInterfaceMac, EveryAlgorithmAgainstOpenSsl) {
  // The lengths fall on and around block ends. 8, 16 and 200 bytes are whole DES blocks and 16 is
  // a whole AES block; there padding method 1 adds nothing while method 2 adds a full block, and
  // CMAC switches to its other subkey. 1, 15 and 33 leave a partial last block.
  for (const std::size_t length : {1u, 8u, 15u, 16u, 33u, 200u}) {
    const Bytes message = test::RandomBytes(length);
    SCOPED_TRACE("message of " + std::to_string(length));
    // No --cipher is given for these sizes, so the tool must settle on single DES for 8 bytes and
    // Triple-DES for 16 and 24. The false passed to the reference selects the same family.
    for (const std::size_t size : {8u, 16u, 24u}) {
      const Bytes key = test::RandomBytes(size);
      for (const int padding : {1, 2, 3}) {
        EXPECT_EQ(Mac({"--algorithm", "iso9797-1-1", "--padding", std::to_string(padding), "--key",
                       Hex(key), Hex(message)}),
                  Hex(iref::Iso9797Mac1(key, false, message, padding)))
            << "DES/TDES " << size << " padding " << padding;
      }
      EXPECT_EQ(Mac({"--algorithm", "cmac", "--key", Hex(key), Hex(message)}),
                Hex(iref::Cmac(key, false, message)))
          << "CMAC TDES " << size;
    }
    for (const std::size_t size : {16u, 24u, 32u}) {
      const Bytes key = test::RandomBytes(size);
      for (const int padding : {1, 2, 3}) {
        EXPECT_EQ(Mac({"--algorithm", "iso9797-1-1", "--cipher", "aes", "--padding",
                       std::to_string(padding), "--key", Hex(key), Hex(message)}),
                  Hex(iref::Iso9797Mac1(key, true, message, padding)))
            << "AES " << size << " padding " << padding;
      }
      // The options follow the message here, unlike in the other calls, so this also covers a
      // message that isn't the last word. The 12 bytes expected are the leftmost of the 16-byte
      // CMAC.
      EXPECT_EQ(Mac({"--algorithm", "cmac", "--cipher", "aes", "--key", Hex(key), Hex(message),
                     "--length", "12"}),
                Hex(test::Slice(iref::Cmac(key, true, message), 0, 12)))
          << "CMAC AES " << size;
    }
    // MAC algorithm 3 takes K and K' together, so 16 bytes is the one key size it accepts.
    const Bytes key16 = test::RandomBytes(16);
    for (const int padding : {1, 2, 3}) {
      EXPECT_EQ(Mac({"--algorithm", "iso9797-1-3", "--padding", std::to_string(padding), "--key",
                     Hex(key16), Hex(message)}),
                Hex(iref::Iso9797Mac3(key16, message, padding)))
          << "retail MAC padding " << padding;
    }
    // 64 bytes is both the longest key the tool takes and the SHA-256 block size, the longest that
    // HMAC uses without hashing it first.
    for (const std::size_t size : {1u, 20u, 64u}) {
      const Bytes key = test::RandomBytes(size);
      EXPECT_EQ(Mac({"--algorithm", "hmac-sha256", "--key", Hex(key), Hex(message)}),
                Hex(iref::HmacSha256(key, message)))
          << "HMAC key " << size;
    }
  }
}

// Each row gives a full command line, its exit status and a piece of the error text, starting with
// the argument at fault. All the rows are argument errors with status 2. Several sit just past a
// limit: 130 digits of HMAC key where 128 are allowed, a length of 3 where the least is 4, and a
// length of 17 where an AES MAC has 16 bytes.
TEST(ToolInterfaceMac, RefusalsNameTheArgument) {
  const std::string key16 = "0123456789ABCDEFFEDCBA9876543210";
  const struct {
    std::vector<std::string> args;
    int status;
    // Searched for inside the error output, so a row may hold just the start of a longer message.
    std::string message;
  } cases[] = {
      {{"mac", "--key", key16, "00"}, 2, "--algorithm: missing; expected iso9797-1-1"},
      {{"mac", "--algorithm", "cbc", "--key", key16, "00"},
       2,
       "--algorithm: 'cbc' is not one of iso9797-1-1|iso9797-1-3|cmac|hmac-sha256"},
      {{"mac", "--algorithm", "cmac", "00"}, 2, "--key: missing"},
      {{"mac", "--algorithm", "cmac", "--key", key16, "--bdk", kBdk, "00"},
       2,
       "--bdk: applies to the DUKPT MAC"},
      {{"mac", "--algorithm", "cmac", "--key", key16, "--ksn", kKsn1, "00"},
       2,
       "--ksn: applies to the DUKPT MAC"},
      {{"mac", "--algorithm", "cmac", "--key", key16, "--padding", "2", "00"},
       2,
       "--padding: applies to iso9797-1-1 and iso9797-1-3"},
      {{"mac", "--algorithm", "iso9797-1-1", "--key", key16, "--padding", "4", "00"},
       2,
       "--padding: '4'; expected a whole number from 1 to 3"},
      {{"mac", "--algorithm", "iso9797-1-3", "--cipher", "aes", "--key", key16, "00"},
       2,
       "--cipher: MAC algorithm 3 is single DES"},
      {{"mac", "--algorithm", "iso9797-1-3", "--key", key16 + "0123456789ABCDEF", "00"},
       2,
       "--key: 48 hex digits; expected 32 (K then K', a double-length key)"},
      {{"mac", "--algorithm", "hmac-sha256", "--cipher", "aes", "--key", key16, "00"},
       2,
       "--cipher: HMAC-SHA-256 takes no cipher"},
      {{"mac", "--algorithm", "hmac-sha256", "--key", std::string(130, 'A'), "00"},
       2,
       "--key: 130 hex digits; expected at most 128"},
      {{"mac", "--algorithm", "cmac", "--cipher", "aes", "--key", "0123456789ABCDEF", "00"},
       2,
       "--key: 16 hex digits; expected 32 (AES-128), 48 (AES-192) or 64 (AES-256)"},
      {{"mac", "--algorithm", "cmac", "--key", key16, "--length", "3", "00"},
       2,
       "--length: '3'; expected a whole number from 4 to 8"},
      {{"mac", "--algorithm", "cmac", "--cipher", "aes", "--key", key16, "--length", "17", "00"},
       2,
       "--length: '17'; expected a whole number from 4 to 16"},
      {{"mac", "--algorithm", "cmac", "--key", key16, "--verify", "0102", "00"},
       2,
       "--verify: 4 hex digits; expected 8 to 16 (a MAC of 4 bytes or more)"},
      {{"mac", "--algorithm", "cmac", "--key", key16, "--verify", "010203040506070809", "00"},
       2,
       "--verify: 18 hex digits; expected at most 16"},
      {{"mac", "--algorithm", "cmac", "--key", key16, "--verify", "01020304", "--length", "4",
        "00"},
       2,
       "--length: --verify takes the length of the MAC it is given"},
      {{"mac", "--algorithm", "cmac", "--key", key16, "0"},
       2,
       "MESSAGE: 1 hex digit; expected an even number (two per byte)"},
      {{"mac", "--algorithm", "cmac", "--key", key16}, 2, "MESSAGE: missing"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.args);
    // The words are joined again so that a failure shows which row it came from.
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << "\n" << run.err;
    // A refused command must leave standard output empty, so that a caller reading the MAC from
    // there can't take an error for a result.
    EXPECT_EQ(run.out, "") << shown;
  }
  // A MAC that does not match: status 1, and --json names the function.
  const ToolRun json = RunTool({"--json", "mac", "--algorithm", "cmac", "--key", key16, "--verify",
                                "0102030405060708", "00"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.Json().value("function", ""), "decryptdll_mac_verify");
  // The default of 0 given to value() differs from the expected number, so an absent field fails
  // here as well; the same holds for the status below.
  EXPECT_EQ(json.Json().value("result", 0), -5);
  EXPECT_EQ(json.Json().value("status", 0), 1);
}

}  // namespace
}  // namespace decryptdll::tool_test
