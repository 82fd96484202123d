// decryptdll batch: the PIN lines its fast path answers (through
// decryptdll_dukpt_pin_decipher_batch) get byte for byte the answer the
// normal path gives them, and every other line is the normal path's. Each
// input runs twice, with DECRYPTDLL_TOOL_BATCH_FAST=0 (every line on the
// normal path) and without, and DECRYPTDLL_TOOL_BATCH_STATS=1 names the
// lines the fast path answered. The blocks are the published ANSI X9.24-1
// ones and blocks built with the OpenSSL references (tests/support,
// interface_reference.h), whose PINs the answers must show.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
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

constexpr const char* kPan = "4012345678909";
constexpr const char* kAesPan = "4111111111111111";

// The fast path's view of a run: its output, status and standard error
// without the statistics line, and the line numbers it answered.
struct Run {
  ToolRun tool;
  std::string err;
  std::string fast_lines;
};

Run RunBatch(const std::string& input, const std::string& jobs, bool fast,
             const char* threads = nullptr) {
  setenv("DECRYPTDLL_TOOL_BATCH_STATS", "1", 1);
  if (fast) {
    unsetenv("DECRYPTDLL_TOOL_BATCH_FAST");
  } else {
    setenv("DECRYPTDLL_TOOL_BATCH_FAST", "0", 1);
  }
  if (threads != nullptr) setenv("DECRYPTDLL_TOOL_BATCH_THREADS", threads, 1);
  Run run;
  run.tool = RunTool({"batch", "--jobs", jobs}, input);
  unsetenv("DECRYPTDLL_TOOL_BATCH_STATS");
  unsetenv("DECRYPTDLL_TOOL_BATCH_FAST");
  unsetenv("DECRYPTDLL_TOOL_BATCH_THREADS");
  const std::string marker = "decryptdll batch: fast path:";
  run.err = run.tool.err;
  const std::size_t at = run.err.find(marker);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no statistics line: " << run.err;
    return run;
  }
  const std::size_t end = run.err.find('\n', at);
  run.fast_lines = run.err.substr(at + marker.size(), end - at - marker.size());
  run.err.erase(at, end - at + 1);
  return run;
}

// Runs |input| both ways with each thread count; the outputs, statuses and
// messages must match, and the fast path must answer exactly the lines
// |fast_lines| names (" 1 3 4"), and the same again when the library's
// batch call splits the lines among its threads.
void ExpectSameAnswers(const std::string& input, const std::string& fast_lines,
                       std::initializer_list<const char*> job_counts = {"1", "3", "8"}) {
  const Run normal = RunBatch(input, "1", false);
  EXPECT_EQ(normal.fast_lines, "");
  const std::vector<std::string> expected = normal.tool.Lines();
  for (const char* jobs : job_counts) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const Run fast = RunBatch(input, jobs, true);
    EXPECT_EQ(fast.tool.status, normal.tool.status);
    EXPECT_EQ(fast.err, normal.err);
    EXPECT_EQ(fast.fast_lines, fast_lines);
    const std::vector<std::string> answers = fast.tool.Lines();
    ASSERT_EQ(answers.size(), expected.size()) << fast.tool.err;
    for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], expected[i]);
  }
  const Run library = RunBatch(input, "4", true, "library");
  EXPECT_EQ(library.fast_lines, fast_lines);
  EXPECT_EQ(library.tool.out, normal.tool.out);
}

std::string PinLine(const std::string& bdk, const std::string& ksn, const std::string& pan,
                    const std::string& block) {
  return Json{{"op", "pin"}, {"bdk", bdk}, {"ksn", ksn}, {"pan", pan}, {"block", block}}.dump();
}

// The Triple-DES DUKPT format 0 block of |pin| for a PAN field of
// |account| (the PAN without its check digit, as the legacy export reads
// it), by the OpenSSL references.
std::string TdesBlock(const std::string& ksn, const std::string& pin, const std::string& account) {
  const Bytes key = test::reference::PinKey(FromHex(kBdk), FromHex(ksn));
  return Hex(reference::PinBlock(0, key, pin, account + "0", Bytes(8)));
}

// The Triple-DES DUKPT format 0 block of |pin| and kPan that the tool's
// pin-block command builds (with the legacy export PIN_EncryptDLL), for a
// counter beyond the reference's ten one-bits.
std::string ToolBlock(const std::string& ksn, const std::string& pin) {
  const ToolRun run =
      RunTool({"pin-block", "--bdk", kBdk, "--ksn", ksn, "--pan", kPan, "--pin", pin});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.Line();
}

// The AES DUKPT format 4 block of |pin| and |pan| under the library's AES
// initial key (length field 0), by the OpenSSL references.
std::string AesBlock(const std::string& ksn, const std::string& pin, const std::string& pan) {
  const Bytes initial = reference::AesDukptInitialKey(FromHex(kBdk), FromHex(ksn), false);
  const Bytes key =
      reference::AesDukptWorkingKey(initial, FromHex(ksn), 0x1000, reference::kAesDukptKeyTypes[2]);
  return Hex(reference::PinBlock(4, key, pin, pan, FromHex("0123456789ABCDEF")));
}

// The ISO/IEC 7812-1 check-digit rule over the whole of |pan|.
bool LuhnPasses(const std::string& pan) {
  int sum = 0;
  for (std::size_t i = 0; i < pan.size(); ++i) {
    int digit = pan[pan.size() - 1 - i] - '0';
    if (i % 2 == 1) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
  }
  return sum % 10 == 0;
}

// Appends " N" to a list of line numbers.
void AppendNumber(std::string& list, std::size_t number) {
  list += ' ';
  list += std::to_string(number);
}

struct Case {
  const char* name;
  std::string line;
  bool fast;  // answered by the fast path
};

std::vector<Case> Cases() {
  const auto vectors = test::LoadTestVectors("transaction/x9_24_1_pin_blocks.txt");
  const std::string ksn1 = vectors[0].Get("Ksn");
  const std::string block1 = vectors[0].Get("Encrypted");
  const std::string good = PinLine(kBdk, ksn1, kPan, block1);
  const auto with = [&](const std::string& member) {
    return good.substr(0, good.size() - 1) + "," + member + "}";
  };
  // 11 one-bits: the interface refuses the counter, the legacy export not.
  const std::string ksn_11_bits = "FFFF9876543210E007FF";
  const std::string aes_ksn = "123456789012345600000011";
  const std::string aes_ksn_many_bits = "1234567890123456FFFF0FFF";
  const std::string aes_ksn_zero = "123456789012345600000000";
  std::string lower = good;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<Case> cases = {
      {"published block 1", good, true},
      {"published block 2", PinLine(kBdk, vectors[1].Get("Ksn"), kPan, vectors[1].Get("Encrypted")),
       true},
      {"published block 3", PinLine(kBdk, vectors[2].Get("Ksn"), kPan, vectors[2].Get("Encrypted")),
       true},
      {"integer id", with("\"id\":7"), true},
      {"negative id", with("\"id\":-3"), true},
      {"zero id", with("\"id\":0"), true},
      {"string id", with("\"id\":\"req-1\""), true},
      {"null id", with("\"id\":null"), true},
      {"true id", with("\"id\":true"), true},
      {"float id", with("\"id\":1.5"), false},
      {"exponent id", with("\"id\":1e2"), false},
      {"minus zero id", with("\"id\":-0"), false},
      {"20-digit id", with("\"id\":12345678901234567890"), false},
      {"escaped id", with("\"id\":\"a\\\"b\""), false},
      {"non-ASCII id", with("\"id\":\"caf\xc3\xa9\""), false},
      {"array id", with("\"id\":[1,{\"a\":2}]"), false},
      {"object id", with("\"id\":{\"k\":\"v\"}"), false},
      {"lower-case hex", lower, true},
      {"spaces around",
       " { \"op\" : \"pin\" , \"block\" : \"" + block1 + "\" , \"pan\" : \"" + kPan +
           "\" , \"ksn\" : \"" + ksn1 + "\" , \"bdk\" : \"" + kBdk + "\" } ",
       true},
      {"carriage return", good + "\r", true},
      {"hex with a space", PinLine("0123456789ABCDEF FEDCBA9876543210", ksn1, kPan, block1), false},
      {"escaped digit", PinLine(std::string("\\u0030") + (kBdk + 1), ksn1, kPan, block1), false},
      {"duplicate member", with("\"bdk\":\"" + std::string(kBdk) + "\""), false},
      {"field flag", with("\"field\":false"), false},
      {"format", with("\"format\":\"0\""), false},
      {"action", with("\"action\":\"x\""), false},
      {"upper-case key", with("\"BDK\":\"1\""), false},
      {"another PAN", PinLine(kBdk, ksn1, "4111111111111111", block1), false},
      {"PAN failing the check",
       PinLine(kBdk, "FFFF9876543210E00004", "4012345678901",
               TdesBlock("FFFF9876543210E00004", "9876", "4012345678901")),
       true},
      {"19-digit PAN failing the check",
       PinLine(kBdk, "FFFF9876543210E00005", "4012345678901234567",
               TdesBlock("FFFF9876543210E00005", "1111", "4012345678901234567")),
       false},
      {"counter 0", PinLine(kBdk, "FFFF9876543210E00000", kPan, block1), false},
      {"counter of 11 one-bits", PinLine(kBdk, ksn_11_bits, kPan, ToolBlock(ksn_11_bits, "55555")),
       true},
      {"long block", PinLine(kBdk, ksn1, kPan, block1 + block1), false},
      {"AES format 4", PinLine(kBdk, aes_ksn, kAesPan, AesBlock(aes_ksn, "123456", kAesPan)), true},
      {"AES counter of 24 one-bits",
       PinLine(kBdk, aes_ksn_many_bits, kAesPan, AesBlock(aes_ksn_many_bits, "2468", kAesPan)),
       true},
      {"AES counter 0",
       PinLine(kBdk, aes_ksn_zero, kAesPan, AesBlock(aes_ksn_zero, "13579", kAesPan)), true},
      {"AES PAN failing the check",
       PinLine(kBdk, aes_ksn, "4111111111111112", AesBlock(aes_ksn, "0000", "4111111111111112")),
       true},
      {"AES under another PAN",
       PinLine(kBdk, aes_ksn, "4012345678909", AesBlock(aes_ksn, "0000", kAesPan)), false},
      {"AES KSN, format 0 block", PinLine(kBdk, aes_ksn, kPan, block1), false},
      {"AES-192 BDK",
       PinLine(std::string(kBdk) + "0123456789ABCDEF", aes_ksn, kAesPan,
               AesBlock(aes_ksn, "1234", kAesPan)),
       false},
      {"kcv", Json{{"op", "kcv"}, {"key", kBdk}}.dump(), false},
      {"ipek", Json{{"op", "ipek"}, {"bdk", kBdk}, {"ksn", ksn1}}.dump(), false},
      {"ksn next", Json{{"op", "ksn"}, {"action", "next"}, {"ksn", ksn1}}.dump(), false},
      {"stateful command", Json{{"op", "load-dukpt"}, {"bdk", kBdk}, {"ksn", ksn1}}.dump(), false},
      {"not JSON", "{not json", false},
      {"not an object", "[1,2]", false},
      {"trailing text", good + " x", false},
      {"second object", good + "{}", false},
      {"NUL in a value", good.substr(0, 20) + std::string(1, '\0') + good.substr(21), false},
      {"NUL after the object", good + std::string(1, '\0'), false},
      {"byte-order mark", "\xef\xbb\xbf" + good, false},
      {"no block", Json{{"op", "pin"}, {"bdk", kBdk}, {"ksn", ksn1}, {"pan", kPan}}.dump(), false},
      {"a number for the BDK",
       Json{{"op", "pin"}, {"bdk", 5}, {"ksn", ksn1}, {"pan", kPan}, {"block", block1}}.dump(),
       false},
      {"op with a space", PinLine(kBdk, ksn1, kPan, block1).replace(7, 3, "pin "), false},
  };
  return cases;
}

TEST(ToolBatchFastPath, EachLineAloneGetsTheNormalPathsAnswer) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ExpectSameAnswers(c.line + "\n", c.fast ? " 1" : "", {"1"});
  }
}

TEST(ToolBatchFastPath, AMixedBatchWithBlankLinesGetsTheNormalPathsAnswers) {
  const std::vector<Case> cases = Cases();
  std::string input;
  std::string fast_lines;
  std::size_t number = 0;
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      input += c.line + "\n";
      ++number;
      if (c.fast) AppendNumber(fast_lines, number);
      if (number % 7 == 0) {
        input += "\n  \t\n";
        number += 2;
      }
    }
  }
  // A last line without its newline.
  input += cases[0].line;
  AppendNumber(fast_lines, ++number);
  ExpectSameAnswers(input, fast_lines);
}

// Random PINs, PANs (with and without their check digit) and counters of
// both DUKPT kinds, their blocks by the OpenSSL references: each answer is
// the PIN, and the same with the fast path off.
TEST(ToolBatchFastPath, RandomBlocksDecipherToTheirPins) {
  std::mt19937 random(20240607);
  const auto digits = [&](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  std::string input;
  std::vector<std::string> pins;
  std::string fast_lines;
  for (int i = 0; i < 300; ++i) {
    const std::string pin = digits(4 + random() % 9);
    std::string pan = digits(12 + random() % 7);
    const bool aes = i % 2 == 1;
    std::string line;
    if (aes) {
      char ksn[25];
      std::snprintf(ksn, sizeof ksn, "1234567890123456%08X", static_cast<unsigned>(random()));
      line = PinLine(kBdk, ksn, pan, AesBlock(ksn, pin, pan));
    } else {
      // Up to ten one-bits in the 21-bit counter (as far as the reference
      // goes); never 0.
      uint32_t counter = 0;
      const int bits = 1 + static_cast<int>(random() % 10);
      for (int b = 0; b < bits; ++b) counter |= 1u << (random() % 21);
      Bytes ksn = FromHex("FFFF9876543210E00000");
      ksn[7] |= static_cast<uint8_t>(counter >> 16);
      ksn[8] = static_cast<uint8_t>(counter >> 8);
      ksn[9] = static_cast<uint8_t>(counter);
      // The legacy export drops the last digit of a PAN that passes the
      // Luhn check: the block is for the rest.
      const bool passes = LuhnPasses(pan);
      line = PinLine(kBdk, Hex(ksn), pan,
                     TdesBlock(Hex(ksn), pin, passes ? pan.substr(0, pan.size() - 1) : pan));
    }
    input += line + "\n";
    pins.push_back(pin);
    AppendNumber(fast_lines, static_cast<std::size_t>(i) + 1);
  }
  ExpectSameAnswers(input, fast_lines);
  const ToolRun run = RunTool({"batch", "--jobs", "4"}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> answers = run.Lines();
  ASSERT_EQ(answers.size(), pins.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], "{\"line\":" + std::to_string(i + 1) + ",\"op\":\"pin\",\"pin\":\"" +
                              pins[i] + "\"}");
  }
}

}  // namespace
}  // namespace decryptdll::tool_test
