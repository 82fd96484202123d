// The tool's conventions: errors that name the argument with exit status 2,
// library refusals with status 1, '-' for standard input, --json before or
// after the command, and help with an example for every command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

// Sixteen digits of identifiers and then the 8-digit transaction counter, here 00000001: 24
// digits, the length by which the tool takes a KSN as AES DUKPT. The Triple-DES KSNs in the table
// below have 20.
const std::string kAesKsn = "123456789012345600000001";

// Runs one command line per row and checks three things: the exit status, the text on standard
// error, and that standard output stayed empty. The KSN FFFF9876543210E00000 gives status 1
// although it is well formed: a Triple-DES DUKPT counter is the low 21 bits, here all zero, and
// the library refuses it. Its neighbour with 19 digits fails earlier, with status 2, because its
// length is wrong.
TEST(ToolErrors, NameTheArgumentAndWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    int status;
    // Looked up as a substring of standard error, so a row may pin just a part of the message. The
    // "--colour" row, for example, requires the option's name and leaves the wording open.
    std::string message;
  } cases[] = {
      {{"key", "--bdk", kBdk, "--ksn", "FFFF9876543210E0001", "--usage", "pin"},
       2,
       "--ksn: 19 hex digits; expected 20 (Triple-DES DUKPT) or 24 (AES DUKPT)"},
      {{"key", "--ksn", kKsn1, "--usage", "pin"}, 2, "--bdk: missing; expected hex digits: 32"},
      {{"key", "--bdk", "0123456789ABCDEFFEDCBA987654321G", "--ksn", kKsn1, "--usage", "pin"},
       2,
       "--bdk: 'G' (character 32) is not a hex digit"},
      {{"key", "--bdk", kBdk, "--ksn", kKsn1, "--usage", "kek"},
       2,
       "--usage: 'kek' is not one of pin|mac|data"},
      {{"key", "--bdk", kBdk, "--ksn", kKsn1}, 2, "--usage: missing"},
      {{"key", "--bdk", kBdk, "--ksn", kKsn1, "--usage", "pin", "--derivation", "standard"},
       2,
       "--derivation: applies to AES DUKPT only"},
      {{"key", "--bdk", kBdk, "--ksn", kAesKsn, "--usage", "pin", "--initial-key", "tdes",
        "--derivation", "standard"},
       2,
       "--derivation: applies to the AES initial key only"},
      {{"key", "--bdk", kBdk, "--ksn", "FFFF9876543210E00000", "--usage", "pin"},
       1,
       "the KSN's counter is 0; a device's transactions start at counter 1"},
      {{"key", "--bdk", kBdk, "--ksn", "FFFF9876543210E00000", "--usage", "data"},
       1,
       "the KSN's counter is 0"},
      {{"pin", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "40123a", "--block", "1B9C1845EB993A7A"},
       2,
       "--pan: character 6 is not a decimal digit"},
      {{"pin", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "4012345678909", "--block",
        "1B9C1845EB993A7A1B9C1845EB993A7A"},
       2,
       "--block: 32 hex digits; expected 16"},
      {{"pin", "--bdk", kBdk, "--ksn", "FFFF9876543210E00000", "--pan", "4012345678909", "--block",
        "1B9C1845EB993A7A"},
       1,
       "the KSN's counter is 0"},
      {{"pin-block", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "4012345678909", "--pin", "123"},
       2,
       "--pin: 3 digits; expected 4 to 12 decimal digits"},
      {{"pin-block", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "4012345678909", "--pin", "1234",
        "--format", "4"},
       2,
       "--format: format 4 blocks are enciphered under AES DUKPT"},
      {{"decrypt", "--bdk", kBdk, "--ksn", kKsn1, "0102030"},
       2,
       "DATA: 7 hex digits; expected an even number"},
      {{"decrypt", "--bdk", kBdk, "--ksn", kKsn1, "01020304"},
       2,
       "DATA: 4 bytes; expected a multiple of 8 (Triple-DES blocks)"},
      {{"decrypt", "--bdk", kBdk, "--ksn", kKsn1, "--iv", "00", "0102030405060708"},
       2,
       "--iv: 2 hex digits; expected 16 (Triple-DES CBC)"},
      {{"decrypt", "--bdk", kBdk, "--ksn", "FFFF9876543210E00000", "0102030405060708"},
       1,
       "the KSN's counter is 0"},
      {{"mac", "--bdk", kBdk, "--ksn", kKsn1, ""}, 2, "MESSAGE: 0 hex digits"},
      {{"load-dukpt", "--bdk", kBdk, "--ksn", kKsn1},
       2,
       "--ksn: 20 hex digits; expected 16 (the initial key serial number: a KSN's first 16 "
       "digits)"},
      {{"whitelist", "45475745475"}, 2, "RECORDS: record 1 (45475745475): 11 digits; expected 12"},
      {{"sign-firmware", "/nonexistent/image.bin", "key.pem", "out.sig"},
       2,
       "FIRMWARE: cannot open '/nonexistent/image.bin'"},
      {{"base64", "decode", "Zm9v!"}, 2, "TEXT: not Base64 text"},
      {{"bogus"}, 2, "bogus: not a command"},
      {{"ipek", "--bdk", kBdk, "--ksn", kKsn1, "--colour", "red"}, 2, "--colour"},
      {{"ipek", "--bdk", "-", "--ksn", kKsn1},
       2,
       "--bdk: - given, but standard input has no more lines"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.args);
    std::string shown;
    // Rebuilds the command line for the failure text. An empty argument, such as the MESSAGE of
    // the mac row, shows there as nothing but an extra space.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << "\n" << run.err;
    // A refused command must print no partial result, or a script that reads standard output could
    // take it for an answer.
    EXPECT_EQ(run.out, "") << shown;
  }
}

// Builds the same ipek command twice, with the flag in front of the command word and behind the
// last option, and expects the same key from both.
TEST(ToolConventions, JsonBeforeOrAfterTheCommand) {
  const std::vector<std::string> args = {"ipek", "--bdk", kBdk, "--ksn", kKsn1};
  std::vector<std::string> before = {"--json"};
  before.insert(before.end(), args.begin(), args.end());
  std::vector<std::string> after = args;
  after.push_back("--json");
  for (const auto& command : {before, after}) {
    const ToolRun run = RunTool(command);
    EXPECT_EQ(run.status, 0) << run.err;
    // The empty default makes a missing "ipek" field fail the comparison instead of throwing.
    EXPECT_EQ(run.Json().value("ipek", ""), "6AC292FAA1315B4D858AB3A3D7D5933A");
  }
  // Errors too come as one object, with the status and the argument.
  const ToolRun error = RunTool({"--json", "ipek", "--bdk", kBdk, "--ksn", "12"});
  EXPECT_EQ(error.status, 2);
  const auto json = error.Json();
  EXPECT_EQ(json.value("argument", ""), "--ksn");
  // The default has to differ from the expected 2: with 0, an object that lacks "status" fails
  // here.
  EXPECT_EQ(json.value("status", 0), 2);
  EXPECT_NE(json.value("error", "").find("2 hex digits"), std::string::npos);
}

// Arguments are UTF-8 text: any other bytes, wherever they are given, are a
// usage error, and the --json object reporting it is valid UTF-8.
TEST(ToolConventions, ArgumentsThatAreNotUtf8AreUsageErrors) {
  // Each sequence breaks UTF-8 in its own way. C0 AF and E0 80 AF spell '/' (2F) in two and three
  // bytes where one is enough; ED A0 80 would be the surrogate U+D800; F4 90 80 80 would be
  // U+110000, one past the last code point; E2 82 begins a three-byte character and stops. In
  // "ab\x80" the fault comes after two good characters, so a check of the first byte alone would
  // miss it.
  const struct {
    const char* name;
    std::string bytes;
  } invalid[] = {
      {"not a lead byte", "\xff\xfe"}, {"lone continuation", "ab\x80"},
      {"overlong slash", "\xc0\xaf"},  {"overlong three bytes", "\xe0\x80\xaf"},
      {"surrogate", "\xed\xa0\x80"},   {"above U+10FFFF", "\xf4\x90\x80\x80"},
      {"truncated", "\xe2\x82"},
  };
  // The ways a value can reach the tool: as a word, after an option, joined to it by '=', in a
  // position, or on standard input. Where the argument field is empty, the test still requires
  // status 2 and an error text, but does not check which argument is named.
  const struct {
    const char* name;
    std::vector<std::string> args;  // "@" is replaced by the bytes
    std::string input;              // likewise
    std::string argument;           // the argument named, if any
  } places[] = {
      {"a word alone", {"--json", "@"}, "", ""},
      {"an option value",
       {"--json", "key", "--bdk", kBdk, "--ksn", kKsn1, "--usage", "@"},
       "",
       "--usage"},
      {"a positional value", {"decrypt", "--bdk", kBdk, "--ksn", kKsn1, "@", "--json"}, "", "DATA"},
      {"an extra word", {"--json", "kcv", "--key", kBdk, "@"}, "", ""},
      {"a value on standard input", {"--json", "kcv", "--key", "-"}, "@\n", "--key"},
      {"a flag value", {"--json", "pin", "--field=@"}, "", "--field"},
      {"a batch file name", {"--json", "batch", "@"}, "", "FILE"},
  };
  // Puts the bytes in place of each '@': "--field=@" with C0 AF becomes "--field=" followed by
  // those two bytes. The search starts again at the front after a replacement, so the bytes must
  // not contain '@' themselves, or the loop would not end. Text without '@' comes back unchanged.
  const auto fill = [](std::string text, const std::string& bytes) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, bytes);
    return text;
  };
  // Tries the seven sequences in each of the seven places, 49 runs in all. The two traces name the
  // pair that failed, since the bytes themselves may not be printable.
  for (const auto& bytes : invalid) {
    SCOPED_TRACE(bytes.name);
    // An independent check that the bytes are not UTF-8: JSON refuses them.
    EXPECT_THROW(nlohmann::json(bytes.bytes).dump(), nlohmann::json::type_error);
    for (const auto& place : places) {
      SCOPED_TRACE(place.name);
      std::vector<std::string> args;
      for (const std::string& arg : place.args) args.push_back(fill(arg, bytes.bytes));
      // The input is filled in the same way; it is empty except in the row that reads the key from
      // standard input, where the bytes are followed by the newline that ends the line.
      const ToolRun run = RunTool(args, fill(place.input, bytes.bytes));
      EXPECT_EQ(run.status, 2) << run.err;
      // A strict parse: the object is valid UTF-8.
      const auto json = run.Json();
      EXPECT_EQ(json.value("status", 0), 2) << run.out;
      EXPECT_FALSE(json.value("error", "").empty()) << run.out;
      if (!place.argument.empty()) {
        EXPECT_EQ(json.value("argument", ""), place.argument) << run.out;
        // The expected text stops at "(byte " because the position depends on the sequence: the
        // bad byte of "ab\x80" follows two good ones, while FF is bad at once.
        EXPECT_NE(json.value("error", "").find(place.argument + ": not valid UTF-8 (byte "),
                  std::string::npos)
            << run.out;
      }
    }
  }
  // Text that is UTF-8, up to the last code point, passes to the argument's
  // own check.
  for (const std::string text :
       {"\xc3\xa9", "\xe2\x82\xac", "\xed\x9f\xbf", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"}) {
    // The texts are U+00E9, U+20AC, U+D7FF (the last before the surrogates), U+1F600 and U+10FFFF
    // (the last of all). The leading 'x' and the text together are no known usage, so the run
    // still ends with status 2, but with the message of --usage instead of the UTF-8 one. The
    // message must repeat the text byte for byte.
    const ToolRun run =
        RunTool({"--json", "key", "--bdk", kBdk, "--ksn", kKsn1, "--usage", "x" + text});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.Json().value("error", ""), "--usage: 'x" + text + "' is not one of pin|mac|data")
        << run.out;
  }
}

TEST(ToolConventions, DashReadsStandardInputLinesInArgumentOrder) {
  EXPECT_EQ(RunTool({"ipek", "--bdk", "-", "--ksn", kKsn1}, std::string(kBdk) + "\n").Line(),
            "6AC292FAA1315B4D858AB3A3D7D5933A");
  // The KSN comes first in the input because --ksn comes first on the command line; in the other
  // order the tool would read the 32-digit BDK as a KSN. The first line ends in CR LF: the CR must
  // be dropped, or it would count as part of the KSN.
  const std::string input = std::string(kKsn1) + "\r\n" + kBdk + "\n";
  EXPECT_EQ(RunTool({"key", "--ksn", "-", "--usage", "pin", "--bdk", "-"}, input).Line(),
            "042666B49184CF5C68DE9628D0397B36");
  // A positional value too, after the options.
  EXPECT_EQ(RunTool({"pin", "--bdk", "-", "--ksn", kKsn1, "--pan", "-", "--block", "-"},
                    std::string(kBdk) + "\n4012345678909\n1B9C1845EB993A7A\n")
                .Line(),
            "1234");
}

TEST(ToolConventions, EveryCommandHasHelpWithAnExample) {
  const std::vector<std::vector<std::string>> commands = {{"ipek"},
                                                          {"key"},
                                                          {"ksn", "next"},
                                                          {"ksn", "check"},
                                                          {"decrypt"},
                                                          {"encrypt"},
                                                          {"pin"},
                                                          {"pin-block"},
                                                          {"mac"},
                                                          {"kcv"},
                                                          {"load-dukpt"},
                                                          {"whitelist"},
                                                          {"sign-firmware"},
                                                          {"base64", "encode"},
                                                          {"base64", "decode"},
                                                          {"batch"}};
  // The loop variable is a copy, so that --help can be appended while the list stays constant.
  for (auto command : commands) {
    command.push_back("--help");
    const ToolRun run = RunTool(command);
    EXPECT_EQ(run.status, 0) << command[0];
    EXPECT_NE(run.out.find("Example:"), std::string::npos) << command[0] << run.out;
    // Checks the first word of the command: for "ksn next" and "ksn check" alike, the help must
    // contain "decryptdll ksn".
    EXPECT_NE(run.out.find("decryptdll " + command[0]), std::string::npos) << command[0];
  }
  const ToolRun top = RunTool({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("pin-block"), std::string::npos);
}

// While the tool waits for a '-' value on standard input, the BDK given on
// its command line is already gone from what the process list shows.
TEST(ToolConventions, CommandLineSecretsAreWipedBeforeTheToolWaits) {
  // The test starts the tool itself instead of calling RunTool, because it has to look at the
  // process while it is still running. The first pipe carries the tool's standard input and the
  // second its standard output; in both, index 0 is the end to read from and 1 the end to write
  // to.
  int input[2];
  int output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  std::vector<std::string> words = {DECRYPTDLL_TOOL, "key", "--bdk",   kBdk,
                                    "--ksn",         "-",   "--usage", "pin"};
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must be complete before this loop and
  // stay unchanged until execv: adding a string could move the others and leave the pointers
  // dangling.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], 0);
    dup2(output[1], 1);
    // The child must give up its copy of the write end, or its standard input would never reach
    // end of file, even after the parent has closed its own.
    close(input[1]);
    close(output[0]);
    // Returns only on failure. The child then leaves with _exit, which skips the exit handlers and
    // buffered output it inherited from the test program.
    execv(argv[0], argv.data());
    _exit(127);
  }
  ASSERT_GT(child, 0);
  close(input[0]);
  // With this copy open, the read loop below would wait for ever, since a pipe reports its end
  // only when no writer is left.
  close(output[1]);

  // Wait until the arguments are wiped (the tool then blocks on its input).
  const std::string proc = "/proc/" + std::to_string(child) + "/cmdline";
  std::string cmdline;
  bool wiped = false;
  // At most 500 tries with 10 ms between them, so about five seconds before the test gives up. The
  // file is opened anew each time to see the current contents.
  for (int attempt = 0; attempt < 500 && !wiped; ++attempt) {
    std::ifstream file(proc, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    cmdline = text.str();
    // Until exec the child is this test program: wait for the tool itself.
    const bool tool = cmdline.rfind(std::string(DECRYPTDLL_TOOL) + '\0', 0) == 0;
    // The arguments are separated by NUL bytes and the program's path stays in front. "--usage"
    // stands after the BDK on the command line, so its absence serves as the sign that the wipe
    // has got past the key; the BDK itself is checked after the loop.
    wiped = tool && cmdline.find("--usage") == std::string::npos;
    if (!wiped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(wiped) << cmdline;
  // The KSN has not been sent yet and the pipe is still open, so this last snapshot shows the tool
  // before it could have finished its work.
  EXPECT_EQ(cmdline.find(kBdk), std::string::npos);

  const std::string ksn = std::string(kKsn1) + "\n";
  ASSERT_EQ(write(input[1], ksn.data(), ksn.size()), static_cast<ssize_t>(ksn.size()));
  close(input[1]);
  std::string out;
  char buffer[256];
  // Reads to the end of the output before waitpid, so the child cannot block on a full pipe while
  // the parent waits for it to exit.
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(output[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The key is right although the BDK is gone from the command line, so wiping the arguments does
  // not disturb the value the tool works with.
  EXPECT_EQ(out, "042666B49184CF5C68DE9628D0397B36\n");
}

}  // namespace
}  // namespace decryptdll::tool_test
