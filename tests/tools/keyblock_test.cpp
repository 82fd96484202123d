// decryptdll keyblock wrap, unwrap and rewrap, key combine, and the BDKs and
// PIN keys that key, ipek, pin and pin-block take in key blocks: the
// published ANSI TR-31:2018, ISO 20038 and ANSI X9.143-2021 examples, the
// erroneous ones refused at their field, round trips on random keys, and
// check values and exclusive-ors computed with OpenSSL in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "interface_reference.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using Json = nlohmann::ordered_json;
using test::Bytes;
using test::FromHex;
using test::Hex;
namespace ref = test::reference;
namespace iref = reference;

// TR-31:2018 A.7.2.1: a Triple-DES KBPK and the version A block of a PIN key.
const std::string kTdesKbpk = "89E88CF7931444F334BD7547FC3F380C";
const std::string kA721Key = "F039121BEC83D26B169BDCD5B22AAF8F";
// Offsets the tests below rely on, counted from 0: version 0, length 1-4, key usage 5-6, algorithm
// 7, mode of use 8, key version 9-10, exportability 11, optional-block count 12-13, reserved
// 14-15. Here the length digits 0072 match the 72 characters. Messages of the tool count
// characters from 1, so offset 5 is character 6.
const std::string kA721Block =
    "A0072P0TE00E0000F5161ED902807AF26F1D62263644BD24192FDB3193C730301CEE8701";
// TR-31:2018 A.7.4: an AES-256 KBPK.
const std::string kAesKbpk = "88E1AB2A2E3DD38C1FA039A536500CC8A87AB9D62DC92C01058FA79F44657DE6";

// A 16-byte key, so it derives as AES-128.
const std::string kAesBdk = "FEDCBA9876543210F1F1F1F1F1F1F1F1";
// 24 digits, which selects AES DUKPT, with counter 1.
const std::string kAesKsn1 = "123456789012345600000001";

// The independent check value of a key unwrap --kcv prints: legacy (3
// bytes of zeros enciphered) for Triple-DES, the 5-byte CMAC of a zero
// block for AES.
std::string CheckValueOf(const Bytes& key, char algorithm) {
  // |algorithm| is the header's letter at offset 7. Letters other than A take the Triple-DES path.
  if (algorithm == 'A') return Hex(test::Slice(iref::Cmac(key, true, Bytes(16, 0)), 0, 5));
  return Hex(ref::TdesKcv(key));
}

// Wraps through the tool itself and returns the printed block. A failure is recorded but does not
// stop the caller, which then goes on with whatever line was printed.
std::string Wrap(const std::string& kbpk, const std::string& header, const std::string& key) {
  const ToolRun run =
      RunTool({"keyblock", "wrap", "--kbpk", kbpk, "--header", header, "--key", key});
  EXPECT_EQ(run.status, 0) << header << ": " << run.err;
  return run.Line();
}

// Every published block of versions A-D holding a key the tool prints
// unwraps to its key; a non-exportable one (N) is refused, and --kcv gives
// the published key's check value. --json shows the header and optional
// blocks.
TEST(ToolKeyBlocks, PublishedExamplesUnwrapToTheirKeys) {
  // Names of the examples that got through the filter, compared with a fixed list at the end.
  std::vector<std::string> seen;
  for (const auto& v : test::LoadTestVectors("keyblock/tr31_examples.txt")) {
    // Skips records without a usable block, version E, keys above 64 bytes and example 8.2; the
    // last three kinds appear among the refusals of the next test. The order matters: Version and
    // Key are read only once the record is known to have a KeyBlock.
    if (!v.Has("KeyBlock") || v.Get("Version") == "E" || v.Bytes("Key").size() > 64 ||
        v.Get("Example") == "X9.143-2021 8.2") {
      continue;
    }
    SCOPED_TRACE(v.Where());
    const std::string& block = v.Get("KeyBlock");
    const std::vector<std::string> unwrap = {"keyblock",    "unwrap",  "--kbpk",
                                             v.Get("Kbpk"), "--block", block};
    // Offset 11 is exportability. For N the key must not be printed, so the plain unwrap has to
    // fail with nothing on standard output.
    if (block[11] == 'N') {
      const ToolRun refused = RunTool(unwrap);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.out, "");
      EXPECT_NE(refused.err.find("non-exportable"), std::string::npos) << refused.err;
      // The same command plus --kcv succeeds, because it asks for the check value and not for the
      // key.
      std::vector<std::string> kcv = unwrap;
      kcv.push_back("--kcv");
      const ToolRun run = RunTool(kcv);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.Line(), CheckValueOf(v.Bytes("Key"), block[7]));
    } else {
      const ToolRun run = RunTool(unwrap);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.Line(), v.Get("Key"));
    }
    std::vector<std::string> json = unwrap;
    json.insert(json.begin(), "--json");
    // With --kcv this one command works for exportable and non-exportable blocks alike, so the
    // header checks below need no second branch.
    json.push_back("--kcv");
    const Json fields = RunTool(json).Json();
    // Each expected value is cut from the block text itself. The empty default makes a missing
    // field fail, as none of these header fields is empty.
    EXPECT_EQ(fields.value("version", ""), block.substr(0, 1));
    EXPECT_EQ(fields.value("key_usage", ""), block.substr(5, 2));
    EXPECT_EQ(fields.value("algorithm", ""), block.substr(7, 1));
    EXPECT_EQ(fields.value("mode_of_use", ""), block.substr(8, 1));
    EXPECT_EQ(fields.value("key_version", ""), block.substr(9, 2));
    EXPECT_EQ(fields.value("exportability", ""), block.substr(11, 1));
    EXPECT_EQ(fields.value("kcv", ""), CheckValueOf(v.Bytes("Key"), block[7]));
    ASSERT_TRUE(fields.contains("optional_blocks"));
    const Json& optional = fields["optional_blocks"];
    // The two count digits are read as decimal: 01 means one entry in the array.
    EXPECT_EQ(optional.size(), std::stoul(block.substr(12, 2)));
    if (v.Has("Ksn")) {
      // Guards the index below; reading element 0 of an empty array would not be a clean test
      // failure.
      ASSERT_GE(optional.size(), 1u);
      EXPECT_EQ(optional[0].value("id", ""), "KS");
      EXPECT_EQ(optional[0].value("value", ""), v.Get("Ksn"));
    }
    seen.push_back(v.Get("Example"));
  }
  // Without this list, a filter that skipped too much or a vector file that lost records would
  // leave the loop with little to check and the test would still pass.
  for (const char* example : {"TR-31:2018 A.7.2.1", "TR-31:2018 A.7.2.2", "TR-31:2018 A.7.3.1",
                              "TR-31:2018 A.7.3.2", "TR-31:2018 A.7.4", "ISO 20038:2017 B.3",
                              "X9.143-2021 8.1", "X9.143-2021 8.4.1", "X9.143-2021 8.4.2"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), example), seen.end()) << example;
  }
}

// The examples known to be wrong, and published blocks with one field
// changed: each refused (exit status 1) with the library's status and a
// message that names the field.
TEST(ToolKeyBlocks, RefusedBlocksNameTheirField) {
  // Keyed by example name so that single records can be picked out. A name that is not in the file
  // makes at() throw, which fails the test.
  std::map<std::string, test::TestVector> examples;
  for (const auto& v : test::LoadTestVectors("keyblock/tr31_examples.txt")) {
    examples.emplace(v.Get("Example"), v);
  }
  const auto& x8_2 = examples.at("X9.143-2021 8.2");
  const auto& x8_3_2_1 = examples.at("X9.143-2021 8.3.2.1");
  const auto& x8_3_2_2 = examples.at("X9.143-2021 8.3.2.2");
  const auto& b2 = examples.at("ISO 20038:2017 B.2");
  const auto& x8_5 = examples.at("X9.143-2021 8.5");
  // A published block whose length digits are replaced by the corrected ones.
  auto corrected = [](const test::TestVector& v) {
    // Takes only the four length digits from the corrected header and leaves all else as
    // published. The block then gets past the length check and must fail at the MAC, so its result
    // is -31 and no longer -20.
    std::string block = v.Get("PublishedKeyBlock");
    return block.replace(1, 4, v.Get("CorrectedHeader").substr(1, 4));
  };
  auto changed = [](std::size_t at, const std::string& text) {
    // Overwrites characters of a copy of the good block at a 0-based offset. The MAC is not
    // recomputed, so the field results expected below show that header fields are judged before
    // the MAC; otherwise these cases would all end in -31.
    std::string block = kA721Block;
    return block.replace(at, text.size(), text);
  };
  // |result| is the library status expected in the JSON error, whereas the exit status is 1 for
  // each case.
  struct Case {
    const char* name;
    std::string kbpk;
    std::string block;
    int result;
    std::string message;  // a part of the message
  };
  // The other KBPK ends in 0E in place of 0C. That flips bit 1, not the lowest bit, which is
  // parity and which DES ignores; a change of parity alone would leave the same key. The truncated
  // block still claims 0072 in its length digits but has 40 characters, so it is caught as a
  // length error.
  const std::vector<Case> cases = {
      {"8.2: KS content not hex", x8_2.Get("Kbpk"), x8_2.Get("KeyBlock"), -29,
       "bad optional block content"},
      {"8.3.2.1: length digits", x8_3_2_1.Get("Kbpk"), x8_3_2_1.Get("PublishedKeyBlock"), -20,
       "length digits '0072' (characters 2-5); the block has 88 characters"},
      {"8.3.2.2: length digits", x8_3_2_2.Get("Kbpk"), x8_3_2_2.Get("PublishedKeyBlock"), -20,
       "length digits '0080' (characters 2-5)"},
      {"8.3.2.1 corrected: the MAC", x8_3_2_1.Get("Kbpk"), corrected(x8_3_2_1), -31,
       "MAC does not verify"},
      {"8.3.2.2 corrected: the MAC", x8_3_2_2.Get("Kbpk"), corrected(x8_3_2_2), -31,
       "MAC does not verify"},
      {"ISO 20038 B.2: version E", b2.Get("Kbpk"), b2.Get("KeyBlock"), -6, "version 'E'"},
      {"8.5: an RSA key", x8_5.Get("Kbpk"), x8_5.Get("KeyBlock"), -6, "unsupported"},
      {"A.7.2.1 under another KBPK (not only a parity bit changed)",
       "89E88CF7931444F334BD7547FC3F380E", kA721Block, -31, "MAC does not verify"},
      {"A.7.2.1 as version F", kTdesKbpk, changed(0, "F"), -21, "version 'F' (character 1)"},
      {"key usage P9", kTdesKbpk, changed(5, "P9"), -22, "key usage 'P9' (characters 6-7)"},
      {"algorithm Q", kTdesKbpk, changed(7, "Q"), -23, "algorithm 'Q' (character 8)"},
      {"mode of use Q", kTdesKbpk, changed(8, "Q"), -24, "mode of use 'Q' (character 9)"},
      {"exportability X", kTdesKbpk, changed(11, "X"), -26, "exportability 'X' (character 12)"},
      {"reserved 01", kTdesKbpk, changed(14, "01"), -27, "reserved field '01' (characters 15-16)"},
      {"a MAC character", kTdesKbpk, changed(kA721Block.size() - 1, "2"), -31,
       "MAC does not verify"},
      {"truncated", kTdesKbpk, kA721Block.substr(0, 40), -20, "the block has 40 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunTool({"keyblock", "unwrap", "--kbpk", c.kbpk, "--block", c.block});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The message has to explain the refusal in words, so the bare form with only a result number
    // counts as a failure.
    EXPECT_EQ(run.err.find("refused (result"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    const Json error =
        RunTool({"--json", "keyblock", "unwrap", "--kbpk", c.kbpk, "--block", c.block}).Json();
    // The default 0 matches no case, so an error object without a result fails.
    EXPECT_EQ(error.value("result", 0), c.result);
    EXPECT_EQ(error.value("function", ""), "decryptdll_keyblock_unwrap");
    EXPECT_EQ(error.value("status", 0), 1);
  }
}

// Random keys of every algorithm wrapped under every version unwrap to
// themselves with the header's fields; the padding is random, so two wraps
// of one key differ.
TEST(ToolKeyBlocks, WrapUnwrapRoundTrips) {
  // |key_bytes| must suit the algorithm letter in the header, since the tool checks the key's
  // length against it.
  struct Case {
    const char* header;
    std::size_t key_bytes;
  };
  // The length digits are 0000 on input and are filled in by the wrap. In the optional blocks the
  // two digits after the ID are a hex length of the whole block: KS18 is 24 characters, four of ID
  // and length and twenty of KSN, and TS13 is 19.
  const Case cases[] = {
      {"A0000P0TE00E0000", 16},
      {"B0000B0TX00E0000", 24},
      {"C0000M3TC00N0000", 16},
      {"C0000D0DB00E0000", 8},
      {"B0000K0TB01S0100KS1800604B120F9292800000", 16},
      {"D0000P0AE00E0000", 16},
      {"D0000B0AX00E0000", 32},
      {"D0000D0AB00S0000", 24},
      {"D0000M7HC00E0000", 32},
      {"D0000K1TB05E0200KS1800604B120F9292800000TS1320200818004100Z", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string header = c.header;
    // Version D is wrapped under a 32-byte AES key, and versions A to C under a 16-byte Triple-DES
    // key.
    const std::string kbpk = Hex(test::RandomBytes(header[0] == 'D' ? 32 : 16));
    const std::string key = Hex(test::RandomBytes(c.key_bytes));
    const std::string block = Wrap(kbpk, header, key);
    // The offsets used below need a block longer than its header, so the test stops here if the
    // wrap printed nothing.
    ASSERT_GT(block.size(), header.size());
    EXPECT_EQ(std::stoul(block.substr(1, 4)), block.size());
    // Offsets 5 to 11, key usage to exportability. The length digits before them are expected to
    // change, and the optional-block count after them is left out of the comparison.
    EXPECT_EQ(block.substr(5, 7), header.substr(5, 7));
    // The optional blocks must follow the fixed 16 characters unchanged. For a 16-character header
    // this compares two empty strings and holds trivially.
    EXPECT_EQ(block.compare(16, header.size() - 16, header, 16), 0);
    EXPECT_NE(Wrap(kbpk, header, key), block);
    const std::vector<std::string> unwrap = {"keyblock", "unwrap",  "--kbpk",
                                             kbpk,       "--block", block};
    // A non-exportable key cannot be read back, so for N only the refusal is checked and the rest
    // of the loop is skipped.
    if (header[11] == 'N') {
      EXPECT_EQ(RunTool(unwrap).status, 1);
      continue;
    }
    const ToolRun run = RunTool(unwrap);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Line(), key);
    std::vector<std::string> json = unwrap;
    json.insert(json.begin(), "--json");
    const Json fields = RunTool(json).Json();
    EXPECT_EQ(fields.value("key", ""), key);
    EXPECT_EQ(fields.value("key_usage", ""), header.substr(5, 2));
    EXPECT_EQ(fields.value("algorithm", ""), header.substr(7, 1));
    const std::size_t counted = std::stoul(header.substr(12, 2));
    ASSERT_TRUE(fields.contains("optional_blocks"));
    // At least as many, not exactly as many: the block may carry optional blocks beyond those the
    // header named. The given ones still come first, which the index 0 below relies on.
    ASSERT_GE(fields["optional_blocks"].size(), counted);
    if (counted > 0) {
      EXPECT_EQ(fields["optional_blocks"][0].value("id", ""), "KS");
      // The twenty digits after KS18, without the ID and length.
      EXPECT_EQ(fields["optional_blocks"][0].value("value", ""), "00604B120F9292800000");
    }
  }
}

// Wrap refuses what unwrap would refuse, naming the field, and takes the
// KBPK and key of the lengths the header's letters call for.
TEST(ToolKeyBlocks, WrapRefusals) {
  // |status| separates the two kinds of failure: 1 when the key block's contents are refused, 2
  // when an argument is unusable as given.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  // An unknown key usage or mode of use ends in status 1, but an unknown algorithm letter in
  // status 2, like the wrong key lengths. The missing optional block is a header that counts 01
  // and yet ends after its 16 fixed characters.
  const std::vector<Case> cases = {
      {"key usage P9",
       {"--kbpk", kTdesKbpk, "--header", "B0000P9TE00E0000", "--key", kA721Key},
       1,
       "key usage 'P9' (characters 6-7)"},
      {"mode of use Q",
       {"--kbpk", kTdesKbpk, "--header", "B0000P0TQ00E0000", "--key", kA721Key},
       1,
       "mode of use 'Q' (character 9)"},
      {"optional block missing",
       {"--kbpk", kTdesKbpk, "--header", "B0000P0TE00E0100", "--key", kA721Key},
       1,
       "optional-block count '01'"},
      {"version F",
       {"--kbpk", kTdesKbpk, "--header", "F0000P0TE00E0000", "--key", kA721Key},
       1,
       "version 'F'"},
      {"an AES KBPK of 64 digits for version B",
       {"--kbpk", kAesKbpk, "--header", "B0000P0TE00E0000", "--key", kA721Key},
       2,
       "--kbpk: 64 hex digits; expected 32 (a double-length Triple-DES KBPK"},
      {"a Triple-DES key of 16 digits",
       {"--kbpk", kTdesKbpk, "--header", "B0000P0TE00E0000", "--key", "0123456789ABCDEF"},
       2,
       "--key: 16 hex digits; expected 32"},
      {"algorithm letter X",
       {"--kbpk", kTdesKbpk, "--header", "B0000P0XE00E0000", "--key", kA721Key},
       2,
       "--header: algorithm 'X' (character 8)"},
      {"a short header",
       {"--kbpk", kTdesKbpk, "--header", "B0000P0T", "--key", kA721Key},
       2,
       "--header: 8 characters"},
      {"no key", {"--kbpk", kTdesKbpk, "--header", "B0000P0TE00E0000"}, 2, "--key: missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases hold only the options, so the command words go in front of them here.
    std::vector<std::string> arguments = {"keyblock", "wrap"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// The published A.7.2.1 block moved to an AES KBPK as version D, to another
// Triple-DES KBPK as version B, and under its own version; each unwraps to
// the published key under the new KBPK only. A non-exportable key is not
// moved.
TEST(ToolKeyBlocks, RewrapMovesTheKey) {
  // Random on each run, so nothing below may depend on its value; the rewrapped blocks are checked
  // by unwrapping them.
  const std::string other_tdes = Hex(test::RandomBytes(16));
  struct Case {
    std::string new_kbpk;
    std::string version;
    char expected_version;
  };
  // An empty version means that --version is left out, and the block then keeps its version A.
  const Case cases[] = {{kAesKbpk, "D", 'D'}, {other_tdes, "B", 'B'}, {other_tdes, "", 'A'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<std::string> arguments = {"keyblock", "rewrap",   "--kbpk",     kTdesKbpk,
                                          "--block",  kA721Block, "--new-kbpk", c.new_kbpk};
    if (!c.version.empty()) arguments.insert(arguments.end(), {"--version", c.version});
    const ToolRun run = RunTool(arguments);
    // Stops on failure, because the checks below index into the printed block.
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string block = run.Line();
    EXPECT_EQ(block[0], c.expected_version);
    // Offsets 5 to 15, from key usage to the reserved field, must survive the move. Version and
    // length lie before them and may change: a version D block need not be as long as a version A
    // one.
    EXPECT_EQ(block.substr(5, 11), kA721Block.substr(5, 11));
    const ToolRun unwrapped =
        RunTool({"keyblock", "unwrap", "--kbpk", c.new_kbpk, "--block", block});
    EXPECT_EQ(unwrapped.status, 0) << unwrapped.err;
    EXPECT_EQ(unwrapped.Line(), kA721Key);
    // For the two moves between Triple-DES KBPKs, the old KBPK must no longer open the block. This
    // catches a rewrap that only hands its input back, which in the version A case would look
    // right in all the header checks.
    if (c.expected_version != 'D') {
      EXPECT_EQ(RunTool({"keyblock", "unwrap", "--kbpk", kTdesKbpk, "--block", block}).status, 1);
    }
  }
  // Non-exportable (N): refused at the exportability field.
  const std::string kept = Wrap(kTdesKbpk, "B0000P0TB00N0000", kA721Key);
  const ToolRun refused = RunTool(
      {"keyblock", "rewrap", "--kbpk", kTdesKbpk, "--block", kept, "--new-kbpk", other_tdes});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("key block: bad or forbidding exportability"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("non-exportable"), std::string::npos) << refused.err;
  // The new KBPK is of the new version's algorithm: 64 digits are no
  // Triple-DES key for version C; there is no version E to move to.
  const ToolRun bad_version = RunTool({"keyblock", "rewrap", "--kbpk", kTdesKbpk, "--block",
                                       kA721Block, "--new-kbpk", kAesKbpk, "--version", "C"});
  // Status 2, as the length of the new KBPK is checked as an argument against the requested
  // version.
  EXPECT_EQ(bad_version.status, 2);
  EXPECT_NE(bad_version.err.find("--new-kbpk: 64 hex digits"), std::string::npos)
      << bad_version.err;
  EXPECT_EQ(RunTool({"keyblock", "rewrap", "--kbpk", kTdesKbpk, "--block", kA721Block, "--new-kbpk",
                     kAesKbpk, "--version", "E"})
                .status,
            2);
}

// Components combined by exclusive-or, computed here; the check values of
// OpenSSL's ciphers checked when given, a wrong one named.
TEST(ToolKeyBlocks, CombineComponents) {
  // For each count and cipher: combine without check values, again with correct ones, then with
  // the last one altered. The first two runs must print the same line.
  for (int count : {2, 3, 5}) {
    for (const bool aes : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + (aes ? " AES" : " Triple-DES"));
      std::vector<Bytes> parts;
      // All zeros leaves the first part unchanged under exclusive-or, so the loop can treat each
      // part alike.
      Bytes key(16, 0);
      std::vector<std::string> arguments = {"key", "combine"};
      // These options must agree with CheckValueOf for letter A, which computes the CMAC form;
      // without them the tool is compared with the Triple-DES form.
      if (aes) arguments.insert(arguments.end(), {"--cipher", "aes", "--method", "cmac"});
      // Copied before any component is added, so both command lines start with the same options
      // and grow side by side.
      std::vector<std::string> with_kcvs = arguments;
      for (int i = 0; i < count; ++i) {
        parts.push_back(test::RandomBytes(16));
        key = ref::Xor(key, parts.back());
        arguments.insert(arguments.end(), {"--component", Hex(parts.back())});
        with_kcvs.insert(with_kcvs.end(), {"--component", Hex(parts.back())});
      }
      // The check values follow after all components, in the same order, so the third --kcv
      // belongs to the third --component.
      for (const Bytes& part : parts) {
        with_kcvs.insert(with_kcvs.end(), {"--kcv", CheckValueOf(part, aes ? 'A' : 'T')});
      }
      // The output is the key in hex, a space, and the check value of the combined key, not those
      // of the parts.
      const std::string expected = Hex(key) + " " + CheckValueOf(key, aes ? 'A' : 'T');
      const ToolRun run = RunTool(arguments);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.Line(), expected);
      const ToolRun checked = RunTool(with_kcvs);
      EXPECT_EQ(checked.status, 0) << checked.err;
      EXPECT_EQ(checked.Line(), expected);
      // The last check value changed: refused, naming its component.
      std::string& last = with_kcvs.back();
      // Guarantees a different digit: 0 becomes 1 and anything else becomes 0.
      last[0] = last[0] == '0' ? '1' : '0';
      const ToolRun refused = RunTool(with_kcvs);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.out, "");
      // With three components the message must read "component 3 does not have check value 3", so
      // the number has to follow the altered entry.
      EXPECT_NE(refused.err.find("component " + std::to_string(count) +
                                 " does not have check value " + std::to_string(count)),
                std::string::npos)
          << refused.err;
    }
  }
  // The components read from standard input, and the JSON fields.
  const ToolRun piped =
      RunTool({"--json", "key", "combine", "--component", "-", "--component", "-"},
              "0123456789ABCDEF0123456789ABCDEF\n0000000000000000FFFFFFFFFFFFFFFF\n");
  EXPECT_EQ(piped.status, 0) << piped.err;
  // Each "-" takes one line of the input. The first half is combined with zeros and stays
  // 0123456789ABCDEF; the second is combined with all ones and becomes FEDCBA9876543210.
  EXPECT_EQ(piped.Json().value("key", ""), kBdk);
  EXPECT_EQ(piped.Json().value("kcv", ""), "08D7B4");
}

// Faults in the arguments of key combine, each expected to end in status 2 with a message that
// gives the option and, where one component is at fault, its number counted from 1.
TEST(ToolKeyBlocks, CombineRefusals) {
  const std::string a = "0123456789ABCDEF0123456789ABCDEF";
  const std::string b = "0000000000000000FFFFFFFFFFFFFFFF";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  // Appending 16 digits to the second component makes 48 against 32. The lone check value 08D7B4
  // is the right one for the combined key, yet it is refused because there must be one for each
  // component.
  const std::vector<Case> cases = {
      {"one component", {"--component", a}, "--component: one given"},
      {"none", {}, "--component: missing"},
      {"lengths differ",
       {"--component", a, "--component", b + "0011223344556677"},
       "--component 2: 48 hex digits; every component has the length of the first (32)"},
      {"not hex",
       {"--component", a, "--component", "X000000000000000FFFFFFFFFFFFFFFF"},
       "--component 2: 'X' (character 1) is not a hex digit"},
      {"one check value for two",
       {"--component", a, "--component", b, "--kcv", "08D7B4"},
       "--kcv: 1 given for 2 components"},
      {"an AES component of 16 digits",
       {"--cipher", "aes", "--component", "0011223344556677", "--component", "0011223344556677"},
       "--component 1: 16 hex digits; expected 32 (AES-128)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"key", "combine"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// A BDK in a key block gives the keys the bare BDK gives: ANSI X9.24-1 and
// X9.24-3 published keys, PIN blocks and initial keys, for BDK blocks of
// versions A to D.
TEST(ToolKeyBlocks, BdkBlocksDeriveAsTheBareBdk) {
  // One Triple-DES BDK is wrapped twice, under a Triple-DES and an AES KBPK, to show that the
  // wrapping version does not affect the derived keys.
  const std::string tdes_block = Wrap(kTdesKbpk, "B0000B0TX00E0000", kBdk);
  const std::string aes_kbpk_block = Wrap(kAesKbpk, "D0000B0TX00E0000", kBdk);
  // Marked N on purpose: a non-exportable BDK cannot be printed by unwrap but must still be usable
  // for derivation.
  const std::string aes_block = Wrap(kAesKbpk, "D0000B0AX00N0000", kAesBdk);
  // |bare| leaves out the BDK options, which the loop adds in both forms. An empty |published|
  // means there is no outside value to compare with.
  struct Case {
    const char* name;
    std::vector<std::string> bare;  // the command with --bdk
    std::string block;
    std::string kbpk;
    std::string published;
  };
  // The pin and pin-block rows are inverses of each other in format 4: the block one expects is
  // the input of the other. The rows with --derivation standard have published values, while those
  // without it, or with --initial-key tdes, are compared only with the bare BDK.
  const std::vector<Case> cases = {
      {"key pin",
       {"key", "--ksn", kKsn1, "--usage", "pin"},
       tdes_block,
       kTdesKbpk,
       "0482153541172489B310389A249AD178"},
      {"key mac",
       {"key", "--ksn", kKsn1, "--usage", "mac"},
       tdes_block,
       kTdesKbpk,
       "042666B4918430A368DE9628D03984C9"},
      {"key data, version D block",
       {"key", "--ksn", kKsn1, "--usage", "data"},
       aes_kbpk_block,
       kAesKbpk,
       "448D3F076D8304036A55A3D7E0055A78"},
      {"ipek", {"ipek", "--ksn", kKsn1}, tdes_block, kTdesKbpk, "6AC292FAA1315B4D858AB3A3D7D5933A"},
      {"pin",
       {"pin", "--ksn", kKsn1, "--pan", "4012345678909", "--block", "1B9C1845EB993A7A"},
       tdes_block,
       kTdesKbpk,
       "1234"},
      {"pin-block counter 2",
       {"pin-block", "--ksn", "FFFF9876543210E00002", "--pan", "4012345678909", "--pin", "1234"},
       aes_kbpk_block,
       kAesKbpk,
       "10A01C8D02C69107"},
      {"AES key pin",
       {"key", "--ksn", kAesKsn1, "--usage", "pin", "--derivation", "standard"},
       aes_block,
       kAesKbpk,
       "AF18A39BCC54ABEDFC5B39D541C6A91E"},
      {"AES ipek",
       {"ipek", "--ksn", kAesKsn1, "--derivation", "standard"},
       aes_block,
       kAesKbpk,
       "1273671EA26AC29AFA4D1084127652A1"},
      {"AES pin format 4",
       {"pin", "--ksn", kAesKsn1, "--derivation", "standard", "--pan", "4111111111111111",
        "--block", "A912150391AB65A67E52883D81CE2D15"},
       aes_block,
       kAesKbpk,
       "1234"},
      {"AES pin-block format 4",
       {"pin-block", "--ksn", kAesKsn1, "--derivation", "standard", "--pan", "4111111111111111",
        "--pin", "1234", "--fill", "2F69ADDE2E9E7ACE"},
       aes_block,
       kAesKbpk,
       "A912150391AB65A67E52883D81CE2D15"},
      // The library's own AES initial key and the Triple-DES IPEK as AES
      // DUKPT initial key: no published value, the bare BDK's answer.
      {"AES key, library derivation",
       {"key", "--ksn", kAesKsn1, "--usage", "mac"},
       aes_block,
       kAesKbpk,
       ""},
      {"AES initial key, the Triple-DES IPEK",
       {"ipek", "--ksn", kAesKsn1, "--initial-key", "tdes"},
       tdes_block,
       kTdesKbpk,
       ""},
      {"AES key from the Triple-DES IPEK",
       {"key", "--ksn", kAesKsn1, "--usage", "pin", "--initial-key", "tdes"},
       tdes_block,
       kTdesKbpk,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both runs start from the same command and differ only in where the BDK comes from, so a
    // difference in output can only come from the key block path.
    std::vector<std::string> bare = c.bare, from_block = c.bare;
    // The block tells which bare BDK belongs to the case: only |aes_block| holds the AES one.
    const bool aes_bdk = c.block == aes_block;
    bare.insert(bare.end(), {"--bdk", aes_bdk ? kAesBdk : kBdk});
    from_block.insert(from_block.end(), {"--bdk-block", c.block, "--kbpk", c.kbpk});
    const ToolRun expected = RunTool(bare);
    // Needed before the comparison below: if both forms failed, their empty outputs would be equal
    // and the case would seem to pass.
    ASSERT_EQ(expected.status, 0) << expected.err;
    if (!c.published.empty()) {
      // Ties the bare form to the published value; the comparison after the second run then ties
      // the block form to the bare one, and through it to the published value.
      EXPECT_EQ(expected.Line(), c.published);
    }
    const ToolRun run = RunTool(from_block);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Line(), expected.Line());
  }
}

// A static PIN key in a key block (--key-block) enciphers and deciphers the
// published blocks under the PIN keys themselves.
TEST(ToolKeyBlocks, PinKeyBlocks) {
  // This is the PIN key that the previous test derives from kBdk and kKsn1. Used here as a static
  // key, it must therefore give the same PIN block, 1B9C1845EB993A7A, without any KSN.
  const std::string tdes_pin =
      Wrap(kTdesKbpk, "B0000P0TB00E0000", "0482153541172489B310389A249AD178");
  // The AES counterpart, the key derived from kAesBdk and kAesKsn1 with the standard derivation.
  // Mode of use B permits both directions.
  const std::string aes_pin =
      Wrap(kAesKbpk, "D0000P0AB00E0000", "AF18A39BCC54ABEDFC5B39D541C6A91E");
  const ToolRun block = RunTool({"pin-block", "--format", "0", "--key-block", tdes_pin, "--kbpk",
                                 kTdesKbpk, "--pan", "4012345678909", "--pin", "1234"});
  EXPECT_EQ(block.status, 0) << block.err;
  EXPECT_EQ(block.Line(), "1B9C1845EB993A7A");
  const ToolRun pin =
      RunTool({"pin", "--format", "4", "--key-block", aes_pin, "--kbpk", kAesKbpk, "--pan",
               "4111111111111111", "--block", "A912150391AB65A67E52883D81CE2D15"});
  EXPECT_EQ(pin.status, 0) << pin.err;
  EXPECT_EQ(pin.Line(), "1234");
  // Mode of use E: enciphers, does not decipher.
  const std::string encipher_only =
      Wrap(kTdesKbpk, "B0000P0TE00E0000", "0482153541172489B310389A249AD178");
  // Must equal the block made under mode B, since the mode of use only permits or forbids an
  // operation and does not enter the cipher.
  EXPECT_EQ(RunTool({"pin-block", "--format", "0", "--key-block", encipher_only, "--kbpk",
                     kTdesKbpk, "--pan", "4012345678909", "--pin", "1234"})
                .Line(),
            "1B9C1845EB993A7A");
  const ToolRun refused =
      RunTool({"pin", "--format", "0", "--key-block", encipher_only, "--kbpk", kTdesKbpk, "--pan",
               "4012345678909", "--block", "1B9C1845EB993A7A"});
  // The same key block that enciphered just above is refused for deciphering, so the refusal is
  // due to the mode and not to the key or its KBPK.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("key usage does not fit"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("mode of use 'E' (character 9)"), std::string::npos) << refused.err;
}

// A key block of the wrong usage is refused with the library's KEY_USAGE
// status and the block's fields; key-block options without --kbpk, or
// --kbpk without them, are usage errors.
TEST(ToolKeyBlocks, WrongUsageAndMissingArguments) {
  // Holds the same key bytes as |bdk| and differs in the header, so only key usage and mode of use
  // can explain why one is refused as a BDK and the other accepted.
  const std::string pin_key = Wrap(kTdesKbpk, "B0000P0TB00E0000", kBdk);
  const std::string bdk = Wrap(kTdesKbpk, "B0000B0TX00E0000", kBdk);
  const std::string bdk_mode_n = Wrap(kTdesKbpk, "B0000B0TN00E0000", kBdk);
  const std::string bdk_mode_e = Wrap(kTdesKbpk, "B0000B0TE00E0000", kBdk);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  // The status 1 rows have complete arguments and fail on what the block holds or on its MAC. The
  // status 2 rows give options that clash or are missing. kAesKsn1 has 24 digits and so calls for
  // an AES BDK, which the Triple-DES block cannot supply.
  const std::vector<Case> cases = {
      {"a PIN key as BDK",
       {"key", "--bdk-block", pin_key, "--kbpk", kTdesKbpk, "--ksn", kKsn1, "--usage", "pin"},
       1,
       "decryptdll: key usage does not fit: --bdk-block holds a key of key usage 'P0'"},
      {"a BDK of mode of use E",
       {"ipek", "--bdk-block", bdk_mode_e, "--kbpk", kTdesKbpk, "--ksn", kKsn1},
       1,
       "mode of use 'E' (character 9); DUKPT derivation takes a BDK"},
      {"a BDK as PIN key",
       {"pin-block", "--format", "0", "--key-block", bdk, "--kbpk", kTdesKbpk, "--pan",
        "4012345678909", "--pin", "1234"},
       1,
       "--key-block holds a key of key usage 'B0'"},
      {"a Triple-DES BDK for AES DUKPT",
       {"key", "--bdk-block", bdk, "--kbpk", kTdesKbpk, "--ksn", kAesKsn1, "--usage", "pin"},
       1,
       "a 24-digit KSN (AES DUKPT) takes an AES BDK"},
      {"the block under another KBPK",
       {"key", "--bdk-block", bdk, "--kbpk", "00112233445566778899AABBCCDDEEFF", "--ksn", kKsn1,
        "--usage", "pin"},
       1,
       "key block: MAC does not verify"},
      {"--bdk and --bdk-block",
       {"key", "--bdk", kBdk, "--bdk-block", bdk, "--kbpk", kTdesKbpk, "--ksn", kKsn1, "--usage",
        "pin"},
       2,
       "--bdk-block: give --bdk or --bdk-block, not both"},
      {"--kbpk alone",
       {"key", "--bdk", kBdk, "--kbpk", kTdesKbpk, "--ksn", kKsn1, "--usage", "pin"},
       2,
       "--kbpk: protects a key block; give --bdk-block with it"},
      {"--kbpk alone for ipek",
       {"ipek", "--bdk", kBdk, "--kbpk", kTdesKbpk, "--ksn", kKsn1},
       2,
       "--kbpk: protects a key block"},
      {"no --kbpk",
       {"key", "--bdk-block", bdk, "--ksn", kKsn1, "--usage", "pin"},
       2,
       "--kbpk: missing"},
      {"--key-block with --ksn",
       {"pin", "--format", "0", "--key-block", pin_key, "--kbpk", kTdesKbpk, "--ksn", kKsn1,
        "--pan", "4012345678909", "--block", "1B9C1845EB993A7A"},
       2,
       "--ksn: does not go with --key-block"},
      {"unwrap without --block",
       {"keyblock", "unwrap", "--kbpk", kTdesKbpk},
       2,
       "--block: missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(run.status, c.status);
    // Nothing may reach standard output on a refusal, so a script reading the output cannot take a
    // partial answer for a key.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Mode of use N allows derivation.
  EXPECT_EQ(RunTool({"key", "--bdk-block", bdk_mode_n, "--kbpk", kTdesKbpk, "--ksn", kKsn1,
                     "--usage", "pin"})
                .Line(),
            "0482153541172489B310389A249AD178");
}

// The new commands as batch lines: component arrays, the published block,
// a BDK block, and a refused block whose answer names its field.
TEST(ToolKeyBlocks, BatchLines) {
  const std::string bdk = Wrap(kTdesKbpk, "B0000B0TX00E0000", kBdk);
  // Two components whose exclusive-or is the ANSI X9.24-1 test BDK.
  const Bytes first = FromHex("0123456789ABCDEF0123456789ABCDEF");
  // Built as first xor BDK, so that first xor second gives the BDK back.
  const Bytes second = ref::Xor(first, FromHex(kBdk));
  // The answers are checked by position below, so a request added in the middle would shift the
  // indexes after it. The last request puts the number 5 where a hex string belongs, to test an
  // array entry of the wrong type.
  const std::vector<Json> requests = {
      {{"op", "keyblock"}, {"action", "unwrap"}, {"kbpk", kTdesKbpk}, {"block", kA721Block}},
      {{"op", "key"},
       {"action", "combine"},
       {"component", Json::array({Hex(first), Hex(second)})},
       {"kcv", Json::array({Hex(ref::TdesKcv(first)), Hex(ref::TdesKcv(second))})}},
      {{"op", "key"}, {"bdk-block", bdk}, {"kbpk", kTdesKbpk}, {"ksn", kKsn1}, {"usage", "pin"}},
      {{"op", "keyblock"},
       {"action", "unwrap"},
       {"kbpk", kTdesKbpk},
       {"block", std::string(kA721Block).replace(5, 2, "P9")}},
      {{"op", "keyblock"},
       {"action", "rewrap"},
       {"kbpk", kTdesKbpk},
       {"block", kA721Block},
       {"new-kbpk", kAesKbpk},
       {"version", "D"}},
      {{"op", "key"}, {"action", "combine"}, {"component", Json::array({"0123456789ABCDEF", 5})}},
  };
  std::string input;
  // dump() without an indent writes no line breaks, so each request stays on one line as the batch
  // input needs.
  for (const Json& request : requests) input += request.dump() + "\n";
  // Three jobs run side by side, yet the answers are expected in the order of the requests, which
  // the checks by index depend on.
  const ToolRun run = RunTool({"batch", "--jobs", "3"}, input);
  // Requests 3 and 5, counted from 0, fail with status 1 and 2. The run as a whole still answers
  // all six lines and exits with 1.
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = run.Lines();
  // Guards the fixed indexes below, which would read past the end if an answer were missing.
  ASSERT_EQ(lines.size(), requests.size()) << run.out;
  std::vector<Json> answers;
  for (const std::string& line : lines) answers.push_back(Json::parse(line));
  EXPECT_EQ(answers[0].value("key", ""), kA721Key);
  EXPECT_EQ(answers[0].value("op", ""), "keyblock unwrap");
  EXPECT_EQ(answers[1].value("key", ""), kBdk);
  EXPECT_EQ(answers[1].value("kcv", ""), "08D7B4");
  EXPECT_EQ(answers[2].value("key", ""), "0482153541172489B310389A249AD178");
  // The same result as unwrapping the P9 block gives outside batch mode, so both ways in report
  // alike.
  EXPECT_EQ(answers[3].value("result", 0), -22);
  EXPECT_EQ(answers[3].value("status", 0), 1);
  EXPECT_NE(answers[3].value("error", "").find("key usage 'P9'"), std::string::npos);
  const std::string moved = answers[4].value("block", "");
  ASSERT_FALSE(moved.empty()) << lines[4];
  // The rewrapped block has no fixed text to compare with, so it is opened under the new KBPK and
  // must give the published key.
  EXPECT_EQ(RunTool({"keyblock", "unwrap", "--kbpk", kAesKbpk, "--block", moved}).Line(), kA721Key);
  EXPECT_EQ(answers[5].value("status", 0), 2);
  // The answer names the request's field, without the dashes of the command-line option.
  EXPECT_EQ(answers[5].value("argument", ""), "component");
}

}  // namespace
}  // namespace decryptdll::tool_test
