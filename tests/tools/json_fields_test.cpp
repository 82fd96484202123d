// --json answers: a field has one JSON type across every command and the
// error objects ("counter" and "remaining" numbers, "status" the exit status
// number, keys, KSNs and packets hex strings), and ksn check answers with
// exit status 1 for a KSN no device uses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using Json = nlohmann::ordered_json;

const std::string kAesKsn = "123456789012345600000001";

// Runs each command with --json and compares every field with the type that name had when it first
// appeared, so a field that is a number in one answer and a string in another fails.
TEST(ToolJsonFields, EachFieldHasOneTypeAcrossCommands) {
  // Both KSN lengths are used where a command takes either, and ksn check also gets a KSN with
  // counter 0, so that the fields of a negative answer are covered too.
  const std::vector<std::vector<std::string>> commands = {
      {"ipek", "--bdk", kBdk, "--ksn", kKsn1},
      {"key", "--bdk", kBdk, "--ksn", kKsn1, "--usage", "pin"},
      {"key", "--bdk", kBdk, "--ksn", kAesKsn, "--usage", "mac-verify"},
      {"ksn", "next", "--ksn", kKsn1},
      {"ksn", "next", "--ksn", kAesKsn},
      {"ksn", "check", "--ksn", kKsn1},
      {"ksn", "check", "--ksn", "FFFF9876543210E00000"},
      {"ksn", "check", "--ksn", kAesKsn},
      {"kcv", "--key", kBdk},
      {"decrypt", "--bdk", kBdk, "--ksn", kKsn1, "855073C284D908B4"},
      {"encrypt", "--bdk", kBdk, "--ksn", kKsn1, "4A6F686E20446F65"},
      {"pin", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "4012345678909", "--block",
       "1B9C1845EB993A7A"},
      {"pin", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "4012345678909", "--block",
       "1B9C1845EB993A7A", "--field"},
      {"pin-block", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "4012345678909", "--pin", "1234"},
      {"mac", "--bdk", kBdk, "--ksn", kKsn1, "4A6F686E"},
      {"mac", "--algorithm", "hmac-sha256", "--key", "4A656665", "--verify",
       "5BDCC146BF60754E6A042426089575C7",
       "7768617420646F2079612077616E7420666F72206E6F7468696E673F"},
      {"load-dukpt", "--bdk", kBdk, "--ksn", "FFFF9876543210E0", "--show-key"},
      {"whitelist", "454757454757"},
      {"base64", "encode", "666F6F"},
      {"base64", "decode", "Zm9v"},
      {"keyblock", "unwrap", "--kbpk", "89E88CF7931444F334BD7547FC3F380C", "--block",
       "A0072P0TE00E0000F5161ED902807AF26F1D62263644BD24192FDB3193C730301CEE8701"},
      {"key", "combine", "--component", "0123456789ABCDEF0123456789ABCDEF", "--component",
       "0000000000000000FFFFFFFFFFFFFFFF"},
      // Error objects: a usage error and a refusal.
      {"ipek", "--bdk", kBdk, "--ksn", "12"},
      {"key", "--bdk", kBdk, "--ksn", "FFFF9876543210E00000", "--usage", "pin"},
  };
  // Field name to the type first seen and the command that showed it, which the failure message
  // quotes.
  std::map<std::string, std::pair<Json::value_t, std::string>> seen;
  for (const auto& command : commands) {
    std::string shown;
    for (const auto& word : command) shown += word + " ";
    std::vector<std::string> args = command;
    args.insert(args.begin(), "--json");
    const ToolRun run = RunTool(args);
    const Json answer = run.Json();
    // Stops here on a non-object, since the loop below reads the answer as named fields.
    ASSERT_TRUE(answer.is_object()) << shown << run.out;
    for (const auto& [name, value] : answer.items()) {
      // Every integer is one kind of number, signed or not.
      Json::value_t type = value.type();
      // The JSON parser stores 5 as unsigned and -22 as signed, so without this a field with both
      // signs would seem to have two types.
      if (type == Json::value_t::number_unsigned) type = Json::value_t::number_integer;
      // emplace leaves an existing entry alone, so |at| is then the first sighting and |fresh| is
      // false.
      const auto [at, fresh] = seen.emplace(name, std::make_pair(type, shown));
      EXPECT_TRUE(fresh || at->second.first == type)
          << "\"" << name << "\" is " << value.type_name() << " in " << shown << "but not in "
          << at->second.second;
    }
  }
  // The fields named in the README: counters and counts are numbers, the
  // status an error's exit status.
  for (const char* number : {"counter", "remaining", "status", "result"}) {
    // Checked before the lookup below, because operator[] on a missing name would add an empty
    // entry. It also shows that the command list really produces the field.
    ASSERT_EQ(seen.count(number), 1u) << number;
    EXPECT_EQ(seen[number].first, Json::value_t::number_integer) << number;
  }
  for (const char* text : {"ksn", "key", "ksn_packet", "status_packet", "key_packet", "kcv"}) {
    ASSERT_EQ(seen.count(text), 1u) << text;
    EXPECT_EQ(seen[text].first, Json::value_t::string) << text;
  }
}

// In a 20-digit KSN the counter is the low 21 bits, so E003FF gives 0x3FF and the E belongs to the
// part before it. In a 24-digit KSN it is the last 8 digits.
TEST(ToolJsonFields, CounterIsTheNumberInTheKsn) {
  const struct {
    std::vector<std::string> args;
    uint64_t counter;
  } cases[] = {
      {{"key", "--bdk", kBdk, "--ksn", "FFFF9876543210E003FF", "--usage", "pin"}, 0x3FF},
      {{"ksn", "next", "--ksn", "FFFF9876543210E003FF"}, 0x400},
      {{"ksn", "check", "--ksn", "FFFF9876543210E003FF"}, 0x3FF},
      {{"ksn", "check", "--ksn", "12345678901234560000ABCD"}, 0xABCD},
      {{"ksn", "next", "--ksn", "12345678901234560000ABCD"}, 0xABCE},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Placed last here and first in the test above, so both positions of the option are exercised.
    args.push_back("--json");
    const Json answer = RunTool(args).Json();
    ASSERT_TRUE(answer.contains("counter")) << answer.dump();
    EXPECT_TRUE(answer["counter"].is_number_integer()) << answer.dump();
    // No case expects 0, so the default cannot pass for a real counter.
    EXPECT_EQ(answer.value("counter", uint64_t{0}), c.counter) << answer.dump();
  }
}

// The rows sit on the limits of one-bits in a counter: 7FF has 11 and is refused in a 20-digit
// KSN, while in a 24-digit KSN FFFF0000 with 16 is valid and FFFF0001 with 17 is not. Counter 0 is
// refused as well.
TEST(ToolJsonFields, KsnCheckExitsOneForAKsnNoDeviceUses) {
  const struct {
    const char* ksn;
    bool valid;
    const char* counter_line;
  } cases[] = {
      {"FFFF9876543210E00001", true, "counter: 1 (000001 in the KSN)"},
      {"FFFF9876543210E00000", false, "counter: 0 (000000 in the KSN)"},
      {"FFFF9876543210E007FF", false, "counter: 2047 (0007FF in the KSN)"},  // 11 one-bits
      {"1234567890123456FFFF0000", true, "counter: 4294901760 (FFFF0000 in the KSN)"},
      {"1234567890123456FFFF0001", false, "counter: 4294901761 (FFFF0001 in the KSN)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ksn);
    const ToolRun plain = RunTool({"ksn", "check", "--ksn", c.ksn});
    EXPECT_EQ(plain.status, c.valid ? 0 : 1) << plain.err;
    // The answer is printed either way, and nothing more is said.
    EXPECT_EQ(plain.Lines().front(), std::string("valid: ") + (c.valid ? "yes" : "no"));
    EXPECT_NE(plain.out.find(std::string(c.counter_line) + "\n"), std::string::npos) << plain.out;
    // Compares two truth values: a reason line must appear for an invalid KSN and must be absent
    // for a valid one.
    EXPECT_EQ(plain.out.find("reason: ") != std::string::npos, !c.valid) << plain.out;
    EXPECT_EQ(plain.err, "");
    const ToolRun json = RunTool({"--json", "ksn", "check", "--ksn", c.ksn});
    EXPECT_EQ(json.status, c.valid ? 0 : 1);
    // The default is the opposite of the expected value, so an answer without the field fails in
    // either case.
    EXPECT_EQ(json.Json().value("valid", !c.valid), c.valid) << json.out;
    // An unusable KSN is a normal answer with status 1, not an error object, which sets it apart
    // from a refused command.
    EXPECT_FALSE(json.Json().contains("error")) << json.out;
  }
}

}  // namespace
}  // namespace decryptdll::tool_test
