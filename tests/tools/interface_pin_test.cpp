// decryptdll pin, pin-block and pin-translate through the decryptdll_
// interface: ISO 9564-1 formats 0 to 4 under static keys and DUKPT PIN keys,
// the published blocks of ANSI X9.24-1 and X9.24-3, an independent OpenSSL
// reference for every format and key size, round trips and translations.
#include <gtest/gtest.h>

#include <sstream>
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

// Drives the PIN commands of the tool end to end: it builds a block, compares it with a published
// or independently computed one, and gives it back to the tool to recover the PIN. Run1 does the
// runs that must succeed, while tests that expect a refusal call RunTool and look at the status
// themselves. KeySizes and RandomFill supply keys and fill that suit a format. The tests build
// their argument lists by one set of rules: a PAN goes with formats 0, 3 and 4, and fill with 1, 3
// and 4, since the tool refuses either one elsewhere.
constexpr const char* kPan = "4012345678909";
// XORed into a transaction key, this flips the last byte of each 8-byte half, which turns it into
// the PIN key of the same KSN.
const Bytes kPinVariant = FromHex("00000000000000FF00000000000000FF");

// A non-zero status is recorded as a failure but doesn't stop the test, so the caller's comparison
// of the returned line still runs and may report a second failure for the same command.
std::string Run1(const std::vector<std::string>& args) {
  const ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.Line();
}

// The key sizes of each format's cipher.
std::vector<std::size_t> KeySizes(int format) {
  // In bytes. Format 4 is an AES block and takes the three AES sizes; the other formats take two-
  // or three-key Triple-DES, and the tool refuses a single 8-byte DES key for them.
  return format == 4 ? std::vector<std::size_t>{16, 24, 32} : std::vector<std::size_t>{16, 24};
}

// 8 bytes of fill a format takes: A-F nibbles for format 3.
Bytes RandomFill(int format) {
  Bytes fill = test::RandomBytes(8);
  if (format == 3) {
    // Two random bytes make one fill byte, one for each hex digit. The remainder by 6 is 0 to 5,
    // and adding 0xA gives A to F: random bytes 7 and 12 leave 1 and 0, so the digits are B and A
    // and the fill byte is 0xBA. Plain random bytes won't do here, because the tool refuses a
    // format 3 fill with a digit from 0 to 9.
    const Bytes random = test::RandomBytes(16);
    for (std::size_t i = 0; i < fill.size(); ++i) {
      fill[i] =
          static_cast<uint8_t>((0xA + random[2 * i] % 6) << 4 | (0xA + random[2 * i + 1] % 6));
    }
  }
  return fill;
}

// ANSI X9.24-1 A.4: the format 0 blocks of PIN 1234 under the PIN keys of
// the rollover sequence, built and deciphered under the key as a static
// key, and deciphered under the DUKPT key of their KSN.
TEST(ToolInterfacePin, PublishedFormat0BlocksUnderStaticAndDukptKeys) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("pinblock/iso9564_examples.txt")) {
    // Records without a KSN belong to other examples and have no transaction key to work from.
    if (!v.Has("Ksn")) continue;
    SCOPED_TRACE(v.Where());
    // The PIN key is made here from the published transaction key, so the first two checks don't
    // rest on the tool's DUKPT derivation; the third one does.
    const std::string key = Hex(ref::Xor(v.Bytes("TransactionKey"), kPinVariant));
    const std::string block = v.Get("EncryptedPinBlock");
    // Format 0 has no random fill, so the same PIN, PAN and key give the same block each time and
    // it can be compared digit for digit.
    EXPECT_EQ(Run1({"pin-block", "--format", "0", "--key", key, "--pan", kPan, "--pin", "1234"}),
              block);
    EXPECT_EQ(Run1({"pin", "--format", "0", "--key", key, "--pan", kPan, "--block", block}),
              "1234");
    // The same block once more, but now the tool has to derive the PIN key from the BDK and the
    // KSN.
    EXPECT_EQ(Run1({"pin", "--format", "0", "--bdk", kBdk, "--ksn", v.Get("Ksn"), "--pan", kPan,
                    "--block", block}),
              "1234");
    ++checked;
  }
  // Guards against a loop that skipped its records and so checked nothing.
  EXPECT_GT(checked, 30);
}

// ANSI X9.24-3: the format 4 blocks of PIN 1234 under the PIN keys of
// counters 1-8, and under the DUKPT key of each KSN (standard derivation).
TEST(ToolInterfacePin, PublishedFormat4BlocksUnderStaticAndDukptKeys) {
  const auto vectors = test::LoadTestVectors("dukpt/x9_24_3_aes128.txt");
  // The BDK and the initial key id are read from the first record and serve for all the others, so
  // that record has to stay at the front of the file.
  const std::string bdk = vectors[0].Get("Bdk"), id = vectors[0].Get("InitialKeyId");
  // Format 4 mixes random fill into the block, so the published blocks can be reproduced only with
  // this PAN and this exact fill.
  const std::string pan = "4111111111111111", fill = "2F69ADDE2E9E7ACE";
  int checked = 0;
  for (const auto& v : vectors) {
    if (!v.Has("PinBlock")) continue;
    SCOPED_TRACE(v.Where());
    const std::string key = v.Get("PinKey"), block = v.Get("PinBlock");
    EXPECT_EQ(Run1({"pin-block", "--format", "4", "--key", key, "--pan", pan, "--pin", "1234",
                    "--fill", fill}),
              block);
    EXPECT_EQ(Run1({"pin", "--format", "4", "--key", key, "--pan", pan, "--block", block}), "1234");
    // A translation onto the same key. The source key is derived from the BDK and the KSN, which
    // is the key id followed by the counter, and the target is the published PIN key. With the
    // same fill the output must equal the input block, which fails if the derived key, the PIN or
    // the fill is off.
    EXPECT_EQ(Run1({"pin-translate", "--from-format", "4", "--bdk", bdk, "--ksn",
                    id + v.Get("Counter"), "--derivation", "standard", "--pan", pan, "--block",
                    block, "--to-format", "4", "--to-key", key, "--fill", fill}),
              block);
    ++checked;
  }
  // One record for each of the counters 1 to 8.
  EXPECT_EQ(checked, 8);
}

// Translating each published block into the PIN key of the next counter
// gives that counter's published block: format 0 (ANSI X9.24-1) from the
// Triple-DES DUKPT key, format 4 (ANSI X9.24-3, the same fill) from the AES
// DUKPT key.
TEST(ToolInterfacePin, TranslationIntoTheNextCountersKeyGivesItsPublishedBlock) {
  const auto tdes = test::LoadTestVectors("transaction/x9_24_1_pin_blocks.txt");
  // Each record is paired with the one after it, so the last has no turn as a source. Writing i +
  // 1 < size() instead of i < size() - 1 also keeps an empty list from wrapping round to a huge
  // count.
  for (std::size_t i = 0; i + 1 < tdes.size(); ++i) {
    SCOPED_TRACE(tdes[i].Where());
    // The target key comes from the tool's key command, for the KSN of the following record.
    const std::string next_key =
        Run1({"key", "--bdk", kBdk, "--ksn", tdes[i + 1].Get("Ksn"), "--usage", "pin"});
    // The outcome is fixed because format 0 has no fill to draw: the same PIN and PAN under the
    // next key can give just one block.
    EXPECT_EQ(Run1({"pin-translate", "--bdk", tdes[i].Get("Bdk"), "--ksn", tdes[i].Get("Ksn"),
                    "--pan", kPan, "--block", tdes[i].Get("Encrypted"), "--from-format", "0",
                    "--to-format", "0", "--to-key", next_key}),
              tdes[i + 1].Get("Encrypted"));
  }
  // Records without a PIN block are dropped first, so that neighbours in this list are the blocks
  // of consecutive counters.
  std::vector<test::TestVector> aes;
  for (const auto& v : test::LoadTestVectors("dukpt/x9_24_3_aes128.txt")) {
    if (v.Has("PinBlock")) aes.push_back(v);
  }
  // Fatal, since the loop below would pass without checking anything if the list were empty.
  ASSERT_EQ(aes.size(), 8u);
  for (std::size_t i = 0; i + 1 < aes.size(); ++i) {
    SCOPED_TRACE(aes[i].Where());
    // The BDK, key id, PAN and fill are written out here and have to agree with the values behind
    // the published blocks. Another fill would still give a valid block, but not the published
    // one.
    EXPECT_EQ(Run1({"pin-translate", "--bdk", "FEDCBA9876543210F1F1F1F1F1F1F1F1", "--ksn",
                    "1234567890123456" + aes[i].Get("Counter"), "--derivation", "standard", "--pan",
                    "4111111111111111", "--block", aes[i].Get("PinBlock"), "--from-format", "4",
                    "--to-format", "4", "--to-key", aes[i + 1].Get("PinKey"), "--fill",
                    "2F69ADDE2E9E7ACE"}),
              aes[i + 1].Get("PinBlock"));
  }
}

// Every format and key size with a given fill, against the OpenSSL
// reference; then the block deciphers to the PIN.
TEST(ToolInterfacePin, EveryFormatAndKeySizeMatchesTheReference) {
  // PANs of 13, 16, 11, 19 and 6 digits, each with a correct check digit, as the tool demands.
  // Format 0 uses the 12 digits before the check digit and fills shorter ones with zeros on the
  // left: 79927398713 gives 007992739871 and 123455 gives 000000012345. The 19-digit one has more
  // digits than format 0 uses.
  const char* pans[] = {"4012345678909", "4111111111111111", "79927398713", "6011000990139424124",
                        "123455"};
  // Lengths 4 and 12 are the limits of ISO 9564-1. With an odd length of 5, the last PIN digit
  // shares a byte with the fill.
  const char* pins[] = {"1234", "98765", "123456789012"};
  for (int format = 0; format <= 4; ++format) {
    for (const std::size_t size : KeySizes(format)) {
      for (const char* pan_text : pans) {
        for (const char* pin : pins) {
          // Key and fill are new for each combination. Both go into the trace below, because a
          // failure on random values couldn't be repeated without them.
          const Bytes key = test::RandomBytes(size);
          const Bytes fill = RandomFill(format);
          // These formats mix the PAN into the block. Formats 1 and 2 don't, and the tool refuses
          // a --pan given with them.
          const bool pan_bound = format == 0 || format == 3 || format == 4;
          SCOPED_TRACE("format " + std::to_string(format) + " key " + Hex(key) + " " + pan_text +
                       " " + pin + " fill " + Hex(fill));
          std::vector<std::string> args = {
              "pin-block", "--format", std::to_string(format), "--key", Hex(key), "--pin", pin};
          if (pan_bound) args.insert(args.end(), {"--pan", pan_text});
          if (format == 1 || format == 3 || format == 4) {
            args.insert(args.end(), {"--fill", Hex(fill)});
          }
          const std::string block = Run1(args);
          // The reference is handed the PAN and the fill for all formats, although the tool's
          // command got them only where the format uses them.
          EXPECT_EQ(block, Hex(iref::PinBlock(format, key, pin, pan_text, fill)));
          std::vector<std::string> back = {
              "pin", "--format", std::to_string(format), "--key", Hex(key), "--block", block};
          // Deciphering needs the PAN again for the bound formats, but not the fill, which is
          // recovered with the block and thrown away.
          if (pan_bound) back.insert(back.end(), {"--pan", pan_text});
          EXPECT_EQ(Run1(back), pin);
        }
      }
    }
  }
}

// Without --fill, formats 1, 3 and 4 draw their fill: two blocks of the same
// PIN differ, and both decipher to it.
TEST(ToolInterfacePin, RandomFillRoundTrips) {
  for (const int format : {1, 3, 4}) {
    SCOPED_TRACE(format);
    // The longest key of each cipher: 32 bytes for AES and 24 for Triple-DES.
    const std::string key = Hex(test::RandomBytes(format == 4 ? 32 : 24));
    std::vector<std::string> args = {"pin-block", "--format", std::to_string(format), "--key", key,
                                     "--pin",     "2468"};
    if (format != 1) args.insert(args.end(), {"--pan", kPan});
    const std::string first = Run1(args), second = Run1(args);
    // A chance match is very unlikely. Even in format 3, whose fill digits have just six values, a
    // 4-digit PIN leaves 10 of them, which makes 6^10 or about 60 million fills.
    EXPECT_NE(first, second);
    for (const std::string& block : {first, second}) {
      std::vector<std::string> back = {"pin",     "--format", std::to_string(format), "--key", key,
                                       "--block", block};
      if (format != 1) back.insert(back.end(), {"--pan", kPan});
      EXPECT_EQ(Run1(back), "2468");
    }
  }
}

// DUKPT PIN keys of the other formats: formats 1-3 under the Triple-DES
// DUKPT PIN key (the reference's), formats 0-3 under an AES DUKPT key of a
// Triple-DES working-key type and format 4 under AES-192 and AES-256 BDKs
// (the key the key command derives, itself checked against the reference).
TEST(ToolInterfacePin, DukptKeysOfEveryFormat) {
  const Bytes bdk = test::RandomBytes(16);
  // 8 random bytes and 4 digits make the 20-digit Triple-DES KSN. Its counter is the low 21 bits,
  // here 0003 with five random bits above it, so it can't be zero, a value the tool refuses as not
  // usable.
  const std::string ksn = Hex(test::RandomBytes(8)) + "0003";
  // Used just for the expected block. The tool is given the BDK and the KSN and has to arrive at
  // the same key by itself.
  const Bytes pin_key = ref::PinKey(bdk, FromHex(ksn));
  for (const int format : {1, 2, 3}) {
    SCOPED_TRACE(format);
    const Bytes fill = RandomFill(format);
    std::vector<std::string> args = {"pin-block", "--bdk",    Hex(bdk),
                                     "--ksn",     ksn,        "--pin",
                                     "123456",    "--format", std::to_string(format)};
    // Of the formats 1 to 3, only 3 takes a PAN and only 2 takes no fill, so the two conditions
    // differ.
    if (format == 3) args.insert(args.end(), {"--pan", kPan});
    if (format != 2) args.insert(args.end(), {"--fill", Hex(fill)});
    const std::string block = Run1(args);
    EXPECT_EQ(block, Hex(iref::PinBlock(format, pin_key, "123456", kPan, fill)));
    std::vector<std::string> back = {
        "pin",     "--bdk", Hex(bdk), "--ksn", ksn, "--format", std::to_string(format),
        "--block", block};
    if (format == 3) back.insert(back.end(), {"--pan", kPan});
    EXPECT_EQ(Run1(back), "123456");
  }
  // 24 digits make this an AES DUKPT KSN: 8 random bytes of id, then the counter 0x105. Three of
  // its bits are set, so the derivation passes through three steps rather than one.
  const std::string aes_ksn = Hex(test::RandomBytes(8)) + "00000105";
  // Pairs of a BDK and a working-key type, with the BDK at least as long as the key derived from
  // it. The last pair takes a 16-byte AES key from a 32-byte BDK, so the size of the working key
  // can't simply be copied from the BDK.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Hex(test::RandomBytes(16)), "tdes2"},
      {Hex(test::RandomBytes(24)), "tdes3"},
      {Hex(test::RandomBytes(24)), "aes192"},
      {Hex(test::RandomBytes(32)), "aes256"},
      {Hex(test::RandomBytes(32)), "aes128"}};
  for (const auto& [aes_bdk, working] : cases) {
    // rfind with position 0 looks at the start of the string alone, so this asks whether the name
    // begins with "tdes".
    const bool tdes = working.rfind("tdes", 0) == 0;
    const std::string key = Run1(
        {"key", "--bdk", aes_bdk, "--ksn", aes_ksn, "--usage", "pin", "--working-key", working});
    // The working key decides the formats: a Triple-DES key runs 0 to 3 and an AES key runs just
    // 4, since the tool refuses the other pairings.
    for (int format = tdes ? 0 : 4; format <= (tdes ? 3 : 4); ++format) {
      SCOPED_TRACE(working + " format " + std::to_string(format));
      const Bytes fill = RandomFill(format);
      std::vector<std::string> args = {"pin-block",     "--bdk",    aes_bdk,
                                       "--ksn",         aes_ksn,    "--pin",
                                       "0000",          "--format", std::to_string(format),
                                       "--working-key", working};
      if (format != 1 && format != 2) args.insert(args.end(), {"--pan", kPan});
      if (format == 1 || format == 3 || format == 4) args.insert(args.end(), {"--fill", Hex(fill)});
      const std::string block = Run1(args);
      // The PIN 0000 also shows that PINs are handled as digits and not as numbers, which would
      // lose the leading zeros.
      EXPECT_EQ(block, Hex(iref::PinBlock(format, FromHex(key), "0000", kPan, fill)));
      std::vector<std::string> back = {"pin",           "--bdk",    aes_bdk,
                                       "--ksn",         aes_ksn,    "--block",
                                       block,           "--format", std::to_string(format),
                                       "--working-key", working};
      if (format != 1 && format != 2) back.insert(back.end(), {"--pan", kPan});
      EXPECT_EQ(Run1(back), "0000");
    }
  }
}

// From every format into every format, under static keys of both ciphers
// and from a DUKPT key: the new block deciphers to the PIN under the zone's
// key; into format 1 only from format 1, the library refusing the rest.
TEST(ToolInterfacePin, TranslationBetweenEveryFormatKeepsThePin) {
  const std::string pin = "987654321", pan = "5413330089020011";
  // The two sides have keys of different values and different sizes, so a translation that
  // enciphered under the source key would not give back the PIN at the end.
  const std::string terminal_tdes = Hex(test::RandomBytes(16)),
                    zone_tdes = Hex(test::RandomBytes(24));
  const std::string terminal_aes = Hex(test::RandomBytes(16)),
                    zone_aes = Hex(test::RandomBytes(32));
  for (int from = 0; from <= 4; ++from) {
    const std::string from_key = from == 4 ? terminal_aes : terminal_tdes;
    std::vector<std::string> make = {
        "pin-block", "--format", std::to_string(from), "--key", from_key, "--pin", pin};
    if (from != 1 && from != 2) make.insert(make.end(), {"--pan", pan});
    // Built without --fill, so formats 1, 3 and 4 start from a block with drawn fill. One source
    // block serves all five targets.
    const std::string block = Run1(make);
    for (int to = 0; to <= 4; ++to) {
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
      const std::string to_key = to == 4 ? zone_aes : zone_tdes;
      // The PAN is needed if either side is bound to it. Going from 1 to 2 uses none, while going
      // from 2 to 0 needs it for the new block alone.
      const bool pan_bound = from == 0 || from >= 3 || to == 0 || to >= 3;
      std::vector<std::string> args = {
          "pin-translate", "--from-format", std::to_string(from), "--from-key", from_key, "--block",
          block,           "--to-format",   std::to_string(to),   "--to-key",   to_key};
      if (pan_bound) args.insert(args.end(), {"--pan", pan});
      const ToolRun run = RunTool(args);
      // Well-formed arguments that the library turns down, hence status 1 and not 2. The message
      // still has to point at --to-format, and nothing may reach standard output.
      if (to == 1 && from != 1) {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("unsupported combination"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--to-format"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // There is no new block to decipher for this pair.
        continue;
      }
      // Fatal, unlike the check in Run1, so a failed translation ends the whole test instead of
      // sending an empty block into the checks below.
      ASSERT_EQ(run.status, 0) << run.err;
      // In hex digits: a format 4 block is 16 bytes and the others are 8.
      EXPECT_EQ(run.Line().size(), to == 4 ? 32u : 16u);
      // Deciphered under the zone's key and in the new format, so nothing of the source side is
      // used any more except the PAN.
      std::vector<std::string> back = {"pin",  "--format", std::to_string(to), "--key",
                                       to_key, "--block",  run.Line()};
      if (to == 0 || to >= 3) back.insert(back.end(), {"--pan", pan});
      EXPECT_EQ(Run1(back), pin);
    }
  }
  // From the Triple-DES DUKPT key of a block the tool built, into format 3.
  const std::string dukpt_block = Run1(
      {"pin-block", "--bdk", kBdk, "--ksn", "FFFF9876543210E00007", "--pan", pan, "--pin", pin});
  // The source block was built without --format. Naming format 0 here works because that is the
  // tool's default for a 20-digit KSN.
  const std::string translated =
      Run1({"pin-translate", "--bdk", kBdk, "--ksn", "FFFF9876543210E00007", "--from-format", "0",
            "--block", dukpt_block, "--pan", pan, "--to-format", "3", "--to-key", zone_tdes});
  EXPECT_EQ(Run1({"pin", "--format", "3", "--key", zone_tdes, "--pan", pan, "--block", translated}),
            pin);
}

// The help of pin-translate shows an example, and the example gives the
// output shown.
TEST(ToolInterfacePin, TranslateHelpHasAWorkingExample) {
  const ToolRun help = RunTool({"pin-translate", "--help"});
  EXPECT_EQ(help.status, 0);
  const std::string::size_type at = help.out.find("Example:\n  decryptdll pin-translate ");
  // Fatal, because adding the length of the heading to npos would wrap round and cut the text at a
  // meaningless place.
  ASSERT_NE(at, std::string::npos) << help.out;
  // Skips the heading and the program name too, since RunTool takes the words that come after it.
  std::istringstream example(help.out.substr(at + std::string("Example:\n  decryptdll ").size()));
  std::string command, output;
  // The help must keep the whole command on one line and its output on the very next one. A
  // wrapped command would lose its tail here, and that tail would be taken for the output.
  std::getline(example, command);
  std::getline(example, output);
  std::vector<std::string> args;
  std::istringstream words(command);
  // The split is on white space alone with no handling of quotes, so no argument in the example
  // may contain a space.
  for (std::string word; words >> word;) args.push_back(word);
  // The help indents the output by two spaces. An example that translates into a format with
  // random fill has to pass --fill, or its output would change with each run.
  EXPECT_EQ("  " + Run1(args), output);
}

// Two kinds of refusal share the table. Status 2 is an argument the tool rejects, reported with
// the option's name first; status 1 is a well-formed command that fails later, on a KSN with a
// zero counter or a block that doesn't decipher to a PIN field. Rows that leave out --format rely
// on its default, which is format 4 under a 24-digit KSN: that is why tdes2 is turned down there
// as a working key.
TEST(ToolInterfacePin, RefusalsNameTheArgument) {
  const std::string key16 = "0123456789ABCDEFFEDCBA9876543210";
  // 24 digits, the length by which the tool tells an AES DUKPT KSN from the 20-digit Triple-DES
  // one; the last 8 are the counter, 1.
  const std::string aes_ksn = "123456789012345600000001";
  // A well-formed 8-byte block. Under key16 it doesn't decipher to a PIN field, and in one row it
  // is doubled to 32 digits to get the wrong length for format 0.
  const std::string block8 = "1B9C1845EB993A7A";
  const struct {
    std::vector<std::string> args;
    int status;
    // A part of the expected error text. The row with PAN 4012345678917 has a correct check digit
    // and so gets past the argument checks; it fails in the deciphering, where the tool names the
    // BDK, the KSN and the PAN as the things to check.
    std::string message;
  } cases[] = {
      {{"pin-block", "--key", key16, "--pan", kPan, "--pin", "1234"},
       2,
       "--format: missing; expected 0, 1, 2, 3 or 4"},
      {{"pin-block", "--format", "5", "--key", key16, "--pan", kPan, "--pin", "1234"},
       2,
       "--format: '5' is not one of 0|1|2|3|4"},
      {{"pin-block", "--format", "4", "--key", key16, "--pan", "4012345678900", "--pin", "1234"},
       2,
       "--pan: the last digit is not the ISO/IEC 7812-1 check digit of the others"},
      {{"pin-block", "--format", "1", "--key", key16, "--pan", kPan, "--pin", "1234"},
       2,
       "--pan: formats 1 and 2 take no PAN"},
      {{"pin-block", "--format", "0", "--key", key16, "--pin", "1234"}, 2, "--pan: missing"},
      {{"pin-block", "--format", "0", "--key", "0123456789ABCDEF", "--pan", kPan, "--pin", "1234"},
       2,
       "--key: 16 hex digits; expected 32 (Triple-DES, two keys) or 48 (Triple-DES, three keys)"},
      {{"pin-block", "--format", "4", "--key", "0123456789ABCDEF", "--pan", kPan, "--pin", "1234"},
       2,
       "--key: 16 hex digits; expected 32 (AES-128), 48 (AES-192) or 64 (AES-256)"},
      {{"pin-block", "--format", "0", "--key", key16, "--pan", kPan, "--pin", "1234", "--fill",
        "AAAAAAAAAAAAAAAA"},
       2,
       "--fill: format 0 has no random fill; it applies to formats 1, 3 and 4"},
      {{"pin-block", "--format", "3", "--key", key16, "--pan", kPan, "--pin", "1234", "--fill",
        "AAAAAAAAAAAAAAA9"},
       2,
       "--fill: format 3 fills with the hex digits A to F; digit 16 is not one of them"},
      {{"pin-block", "--format", "1", "--key", key16, "--pin", "1234", "--fill", "AAAA"},
       2,
       "--fill: 4 hex digits; expected 16"},
      {{"pin-block", "--format", "0", "--key", key16, "--bdk", kBdk, "--pan", kPan, "--pin",
        "1234"},
       2,
       "--bdk: applies to a DUKPT key, not to --key (a static key)"},
      {{"pin-block", "--format", "0", "--pan", kPan, "--pin", "1234"},
       2,
       "--bdk: missing; expected hex digits: 32 (a Triple-DES or AES-128 BDK), 48 (AES-192) or "
       "64 (AES-256), with --ksn; or --key for a static key"},
      {{"pin", "--pan", kPan, "--block", block8}, 2, "--bdk: missing"},
      {{"pin-block", "--bdk", kBdk, "--ksn", kKsn1, "--format", "4", "--pan", kPan, "--pin",
        "1234"},
       2,
       "--format: format 4 blocks are enciphered under AES DUKPT; give a 24-digit KSN"},
      {{"pin-block", "--bdk", kBdk, "--ksn", aes_ksn, "--format", "3", "--pan", kPan, "--pin",
        "1234"},
       2,
       "--format: format 3 blocks are enciphered under Triple-DES; give a 20-digit KSN, "
       "--working-key tdes2 or tdes3, or format 4"},
      {{"pin-block", "--bdk", kBdk, "--ksn", aes_ksn, "--format", "3", "--working-key", "aes128",
        "--pan", kPan, "--pin", "1234"},
       2,
       "--working-key: format 3 takes a Triple-DES working key: tdes2 or tdes3"},
      {{"pin-block", "--bdk", kBdk, "--ksn", aes_ksn, "--working-key", "tdes2", "--pan", kPan,
        "--pin", "1234"},
       2,
       "--working-key: format 4 takes an AES working key"},
      {{"pin-block", "--bdk", kBdk, "--ksn", kKsn1, "--format", "2", "--pin", "1234",
        "--derivation", "standard"},
       2,
       "--derivation: applies to AES DUKPT only"},
      {{"pin-block", "--bdk", kBdk, "--ksn", "FFFF9876543210E00000", "--format", "2", "--pin",
        "1234"},
       1,
       "KSN not usable"},
      {{"pin", "--format", "0", "--key", key16, "--pan", kPan, "--block", block8 + block8},
       2,
       "--block: 32 hex digits; expected 16 (an ISO 9564-1 format 0 block)"},
      {{"pin", "--format", "0", "--key", key16, "--pan", kPan, "--block", block8, "--field"},
       2,
       "--field: shows the PIN field of the DUKPT form only"},
      {{"pin", "--format", "0", "--key", key16, "--pan", kPan, "--block", block8},
       1,
       "the PIN block does not decipher to an ISO 9564-1 format 0 PIN field: check the key, the "
       "format and the PAN"},
      {{"pin", "--format", "0", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "4012345678917", "--block",
        block8},
       1,
       "check the BDK, the KSN and the PAN"},
      {{"pin-translate", "--from-format", "0", "--from-key", key16, "--pan", kPan, "--block",
        block8, "--to-format", "4"},
       2,
       "--to-key: missing"},
      {{"pin-translate", "--from-format", "0", "--pan", kPan, "--block", block8, "--to-format", "4",
        "--to-key", key16},
       2,
       "--from-key: missing; expected hex digits of a static PIN key, or --bdk and --ksn"},
      {{"pin-translate", "--from-format", "0", "--from-key", key16, "--ksn", kKsn1, "--pan", kPan,
        "--block", block8, "--to-format", "4", "--to-key", key16},
       2,
       "--ksn: applies to a DUKPT key, not to --from-key (a static key)"},
      {{"pin-translate", "--from-format", "2", "--from-key", key16, "--block", block8,
        "--to-format", "2", "--to-key", key16, "--fill", "AAAAAAAAAAAAAAAA"},
       2,
       "--fill: format 2 has no random fill"},
      {{"pin-translate", "--from-format", "4", "--from-key", key16, "--pan", kPan, "--block",
        block8, "--to-format", "0", "--to-key", key16},
       2,
       "--block: 16 hex digits; expected 32 (an ISO 9564-1 format 4 block)"},
      {{"pin-translate", "--from-format", "0", "--bdk", kBdk, "--ksn", kKsn1, "--pan", kPan,
        "--block", block8, "--to-format", "0", "--to-key", std::string(64, 'A')},
       2,
       "--to-key: 64 hex digits; expected 32 (Triple-DES, two keys) or 48"},
      {{"pin-translate", "--from-format", "0", "--bdk", kBdk, "--ksn", kKsn1, "--pan", kPan,
        "--block", "1B9C1845EB993A7B", "--to-format", "0", "--to-key", key16},
       1,
       "the PIN block does not decipher to an ISO 9564-1 format 0 PIN field: check the BDK, the "
       "KSN and the PAN"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.args);
    // The joined words identify the row when one of the checks fails.
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << "\n" << run.err;
    // With a refusal no part of a PIN or a block may appear on standard output.
    EXPECT_EQ(run.out, "") << shown;
  }
  // With --json the refusal names the function and its status.
  const ToolRun json =
      RunTool({"--json", "pin", "--format", "0", "--key", key16, "--pan", kPan, "--block", block8});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.Json().value("function", ""), "decryptdll_pin_block_decipher");
  // The default of 0 can't be mistaken for the expected -4, so a missing result fails as well.
  EXPECT_EQ(json.Json().value("result", 0), -4);
}

}  // namespace
}  // namespace decryptdll::tool_test
