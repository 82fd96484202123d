// The tool's errors speak the user's terms: no export, interface function or
// OpenSSL call is named (the --json "function" field keeps the library
// function for programs); a PIN block that does not decipher says what to
// check; a key file says what is wrong with it; a white-list record says
// which record and why.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

// Has the same name as the constant in conventions_test.cpp; the unnamed namespace keeps the two
// apart when both files are linked into one program.
const std::string kAesKsn = "123456789012345600000001";

// The names of the library's exports (src/export_table.txt), which an error
// must not show.
std::vector<std::string> ExportNames() {
  // The table is found by going up two folders from the test data. If it cannot be opened the list
  // is simply empty, and a search for no names would always pass; RefusalsNameNoInternalFunction
  // therefore asserts a minimum number of names first.
  std::ifstream table(std::string(DECRYPTDLL_TEST_DATA_DIR) + "/../../src/export_table.txt");
  std::vector<std::string> names;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string ordinal, name;
    // The name is the second word of a line. A line with a single word is skipped, and words after
    // the name are ignored.
    if (words >> ordinal >> name) names.push_back(name);
  }
  return names;
}

// Standard error without the library's caption "[DecryptDLL]", which is
// the library's name and not a function.
std::string ErrorText(const ToolRun& run) {
  std::string text = run.err;
  const std::string caption = "[DecryptDLL]";
  for (std::size_t at; (at = text.find(caption)) != std::string::npos;)
    text.erase(at, caption.size());
  return text;
}

// Names of the library's internals and of OpenSSL calls.
const char* const kInternalWords[] = {
    "decryptdll_", "EVP_",     "RAND_",          "PEM_",    "Deriver",         "PinFromField",
    "::",          "(result ", "DeriveDukptKey", "refused", "CatchCurrentKey", "BIO_"};

// Checks that standard error, without the caption, contains none of the export names and none of
// the words above. The search is for substrings and respects case, so a name inside a longer word
// counts as well. Empty text is a failure of its own: it would pass all the searches. On failure
// the complete output is shown, caption included.
void ExpectUsersTerms(const ToolRun& run, const std::vector<std::string>& exports,
                      const std::string& shown) {
  const std::string text = ErrorText(run);
  EXPECT_FALSE(text.empty()) << shown;
  for (const std::string& name : exports) {
    EXPECT_EQ(text.find(name), std::string::npos) << shown << "\n" << run.err;
  }
  for (const char* word : kInternalWords) {
    EXPECT_EQ(text.find(word), std::string::npos) << word << ": " << shown << "\n" << run.err;
  }
}

TEST(ToolErrorWords, RefusalsNameNoInternalFunction) {
  const std::vector<std::string> exports = ExportNames();
  ASSERT_GE(exports.size(), 40u);
  // A well-formed KSN whose counter, the low 21 bits, is zero. The rows that use it reach the
  // refusal through different commands, which must all explain it in the same words.
  const std::string zero = "FFFF9876543210E00000";
  // The command lines are well formed, so the refusals come with status 1 and not 2. In the "ksn
  // next" row the counter of FFFF9876543210FFF800 is 1FF800 hex, the top ten of its 21 bits. DUKPT
  // skips counters with more than ten one bits, and any larger value would have at least eleven,
  // so no counter is left. In the "key combine" row check values pair with components in the order
  // given, so 000000 belongs to the second component.
  const struct {
    std::vector<std::string> args;
    std::string message;  // part of the error line
  } cases[] = {
      {{"key", "--bdk", kBdk, "--ksn", zero, "--usage", "pin"}, "the KSN's counter is 0"},
      {{"key", "--bdk", kBdk, "--ksn", zero, "--usage", "data"}, "the KSN's counter is 0"},
      {{"decrypt", "--bdk", kBdk, "--ksn", zero, "0102030405060708"}, "the KSN's counter is 0"},
      {{"encrypt", "--bdk", kBdk, "--ksn", zero, "01"}, "the KSN's counter is 0"},
      {{"pin", "--bdk", kBdk, "--ksn", zero, "--pan", "4012345678909", "--block",
        "1B9C1845EB993A7A"},
       "the KSN's counter is 0"},
      {{"pin", "--bdk", kBdk, "--ksn", zero, "--pan", "4012345678909", "--block",
        "1B9C1845EB993A7A", "--field"},
       "the KSN's counter is 0"},
      {{"pin-block", "--bdk", kBdk, "--ksn", zero, "--pan", "4012345678909", "--pin", "1234"},
       "the KSN's counter is 0"},
      {{"pin", "--bdk", kBdk, "--ksn", kKsn1, "--pan", "4012345678909", "--block",
        "1B9C1845EB993A7B"},
       "the PIN block does not decipher"},
      {{"pin", "--bdk", kBdk, "--ksn", kAesKsn, "--pan", "4111111111111111", "--block",
        "A912150391AB65A67E52883D81CE2D15"},
       "the PIN block does not decipher"},
      {{"mac", "--bdk", kBdk, "--ksn", zero, "4A6F686E"}, "the KSN's counter is 0"},
      {{"mac", "--algorithm", "cmac", "--cipher", "aes", "--key",
        "2B7E151628AED2A6ABF7158809CF4F3C", "--verify", "070A16B46B4D4145",
        "6BC1BEE22E409F96E93D7E117393172A"},
       "verification failed"},
      {{"ksn", "next", "--ksn", "FFFF9876543210FFF800"}, "the initial key is used up"},
      {{"keyblock", "unwrap", "--kbpk", "00112233445566778899AABBCCDDEEFF", "--block",
        "A0072P0TE00E0000F5161ED902807AF26F1D62263644BD24192FDB3193C730301CEE8701"},
       "MAC does not verify"},
      {{"key", "combine", "--component", "0123456789ABCDEF0123456789ABCDEF", "--component",
        "0000000000000000FFFFFFFFFFFFFFFF", "--kcv", "D5D44F", "--kcv", "000000"},
       "component 2 does not have check value 2"},
      {{"pin-translate", "--from-format", "0", "--from-key", "042666B49184CF5C68DE9628D0397B36",
        "--pan", "4012345678909", "--block", "1B9C1845EB993A7A", "--to-format", "1", "--to-key",
        "C46551CEF9FD244FAA9AD834130D3B38"},
       "translates into format 1 only from format 1"},
      {{"decrypt", "--cipher", "aes", "--strip", "--bdk", kBdk, "--ksn", kKsn1,
        "00000000000000000000000000000000"},
       "the last block does not decrypt to the trailer block"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    // rfind with position 0 asks whether the text starts with the prefix. The second test allows
    // for other lines on standard error ahead of the error, as long as the prefix then begins a
    // line of its own.
    EXPECT_EQ(run.err.rfind("decryptdll: ", 0) == 0 ||
                  run.err.find("\ndecryptdll: ") != std::string::npos,
              true)
        << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    ExpectUsersTerms(run, exports, shown);
    // --json keeps the library function that refused, and its result.
    std::vector<std::string> json_args = c.args;
    // The same command again with the flag in front, so both forms of one refusal are compared
    // under one trace.
    json_args.insert(json_args.begin(), "--json");
    const auto error = RunTool(json_args).Json();
    EXPECT_FALSE(error.value("function", "").empty()) << error.dump();
    // The order matters: on a constant JSON object, operator[] with a missing key is undefined, so
    // contains has to be asked first.
    EXPECT_TRUE(error.contains("result") && error["result"].is_number()) << error.dump();
    EXPECT_EQ(error.value("status", 0), 1);
    // The result has a field of its own, so the error text for people must not repeat it.
    EXPECT_EQ(error.value("error", "").find("(result "), std::string::npos) << error.dump();
  }
}

// The advice depends on how the PIN block was to be deciphered, so each row lists words that must
// appear and words that must not. A BDK brings in the KSN, a static key does not. The derivation
// is mentioned for the AES KSN, and the PAN is left out for format 1, which does not contain one.
// Advice about something the user did not give would send them looking in the wrong place.
TEST(ToolErrorWords, APinBlockThatDoesNotDecipherSaysWhatToCheck) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> named;
    // Needed as well as the list above: a message that always named everything would satisfy that
    // one.
    std::vector<std::string> not_named;
  } cases[] = {
      // Triple-DES DUKPT under another BDK: BDK, KSN, PAN and its check digit.
      {{"pin", "--bdk", "0123456789ABCDEFFEDCBA9876543200", "--ksn", kKsn1, "--pan",
        "4012345678909", "--block", "1B9C1845EB993A7A"},
       {"format 0", "the BDK", "the KSN", "the PAN", "--pan-check-digit"},
       {"--derivation"}},
      // The X9.24-3 block of the standard derivation under the library's: the
      // other --derivation.
      {{"pin", "--bdk", "FEDCBA9876543210F1F1F1F1F1F1F1F1", "--ksn", kAesKsn, "--pan",
        "4111111111111111", "--block", "A912150391AB65A67E52883D81CE2D15"},
       {"format 4", "the BDK", "the KSN", "the PAN", "--derivation (library or standard)"},
       {"--pan-check-digit"}},
      // A static key: the key, the format and the PAN.
      {{"pin", "--format", "3", "--key", "042666B49184CF5C68DE9628D0397B36", "--pan",
        "4012345678909", "--block", "1B9C1845EB993A7A"},
       {"format 3", "the key", "the format", "the PAN", "--pan-check-digit"},
       {"the BDK", "--derivation"}},
      // No PAN in format 1: none to check.
      {{"pin", "--format", "1", "--key", "042666B49184CF5C68DE9628D0397B36", "--block",
        "1B9C1845EB993A7A"},
       {"format 1", "the key", "the format"},
       {"the PAN"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 1) << run.err;
    // Makes sure that the run failed for the intended reason before the single words are looked
    // for.
    EXPECT_NE(run.err.find("the PIN block does not decipher"), std::string::npos) << run.err;
    for (const std::string& word : c.named) {
      EXPECT_NE(run.err.find(word), std::string::npos) << word << "\n" << run.err;
    }
    for (const std::string& word : c.not_named) {
      EXPECT_EQ(run.err.find(word), std::string::npos) << word << "\n" << run.err;
    }
  }
  // A batch line names the keys as a batch writes them.
  const nlohmann::ordered_json line = {{"op", "pin"},
                                       {"bdk", "FEDCBA9876543210F1F1F1F1F1F1F1F1"},
                                       {"ksn", kAesKsn},
                                       {"pan", "4111111111111111"},
                                       {"block", "A912150391AB65A67E52883D81CE2D15"}};
  // The same block and KSN as in the AES row above, but as one JSON line on standard input.
  const ToolRun batch = RunTool({"batch"}, line.dump() + "\n");
  EXPECT_EQ(batch.status, 1);
  const std::string error = batch.Json().value("error", "");
  // A batch has no options with dashes, so the advice must say "derivation" and not
  // "--derivation".
  EXPECT_NE(error.find("the other derivation (library or standard)"), std::string::npos) << error;
}

// Key files of each kind sign-firmware cannot use, written with OpenSSL.
struct KeyFiles {
  // Has to stay the first member: members are initialised in the order they are declared, and the
  // paths below are built from it. The process number keeps parallel runs apart.
  std::string stem = "/tmp/tool_key_files_test_" + std::to_string(getpid());
  std::string firmware = stem + ".bin";
  std::string signature = stem + ".sig";
  std::string ec = stem + "_ec.pem";
  std::string encrypted = stem + "_encrypted.pem";
  std::string public_key = stem + "_public.pem";
  std::string not_pem = stem + "_der.key";

  // Writes the key in one of three PEM forms; public_only is tested first and wins over encrypt.
  // ASSERT_NE needs a function that returns void, which a constructor is not. If the file cannot
  // be opened it leaves Write alone, and the constructor goes on to the next file.
  static void Write(const std::string& path, EVP_PKEY* key, bool encrypt, bool public_only) {
    BIO* bio = BIO_new_file(path.c_str(), "w");
    ASSERT_NE(bio, nullptr);
    if (public_only) {
      EXPECT_EQ(PEM_write_bio_PUBKEY(bio, key), 1);
    } else if (encrypt) {
      static char phrase[] = "pass phrase";
      // The length is given without the terminating NUL: sizeof counts 12 for "pass phrase", and
      // 11 are passed.
      EXPECT_EQ(PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), phrase,
                                              sizeof phrase - 1, nullptr, nullptr),
                1);
    } else {
      EXPECT_EQ(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
    }
    BIO_free(bio);
  }

  KeyFiles() {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the tool is started.
    std::ofstream(firmware) << "firmware image";
    EVP_PKEY* ec_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    // The function takes a variable argument list and reads the RSA size as a size_t. A plain 2048
    // would be passed as an int, which may have another width, so the cast is needed.
    EVP_PKEY* rsa_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    EXPECT_NE(ec_key, nullptr);
    EXPECT_NE(rsa_key, nullptr);
    Write(ec, ec_key, false, false);
    Write(encrypted, rsa_key, true, false);
    Write(public_key, rsa_key, false, true);
    // The same RSA key in DER: a key, but no PEM.
    unsigned char* der = nullptr;
    // With a null pointer to start from, OpenSSL allocates the buffer itself and stores its
    // address in der; it has to be freed with OPENSSL_free.
    const int length = i2d_PrivateKey(rsa_key, &der);
    EXPECT_GT(length, 0);
    std::ofstream(not_pem, std::ios::binary)
        .write(reinterpret_cast<const char*>(der), length > 0 ? length : 0);
    OPENSSL_free(der);
    EVP_PKEY_free(ec_key);
    EVP_PKEY_free(rsa_key);
  }
  ~KeyFiles() {
    // Removes files that may never have been written, such as the signature; remove just reports
    // an error then, which is ignored. As a destructor this also runs when an ASSERT ends the test
    // early.
    for (const std::string& path : {firmware, signature, ec, encrypted, public_key, not_pem}) {
      std::remove(path.c_str());
    }
  }
};

TEST(ToolErrorWords, AKeyFileSaysWhatIsWrongWithIt) {
  const KeyFiles files;
  const std::vector<std::string> exports = ExportNames();
  // The last two rows are paths and not keys: a folder, and a name that the constructor did not
  // create.
  const struct {
    std::string key;
    std::string message;
  } cases[] = {
      {files.encrypted, "is protected by a pass phrase"},
      {files.not_pem, "is not a PEM file"},
      {files.ec, "holds an EC key, not an RSA key"},
      {files.public_key, "holds no private key (its PEM block is 'PUBLIC KEY')"},
      {"/tmp", "'/tmp' is a directory"},
      {files.stem + "_missing.pem", "cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Without this, a file left over from the row before would be taken for one written in this
    // run.
    std::remove(files.signature.c_str());
    const ToolRun run = RunTool({"sign-firmware", files.firmware, c.key, files.signature});
    // Status 2, unlike the library's refusals: an unusable key file counts as a wrong argument,
    // and the error begins with the argument's name, KEY.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("decryptdll: KEY: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    ExpectUsersTerms(run, exports, c.key);
    // Refused before anything is signed or written.
    EXPECT_FALSE(std::ifstream(files.signature).good());
    // In a batch the key is named "key".
    const nlohmann::ordered_json line = {{"op", "sign-firmware"},
                                         {"firmware", files.firmware},
                                         {"key", c.key},
                                         {"signature", files.signature}};
    const auto answer = RunTool({"batch"}, line.dump() + "\n").Json();
    EXPECT_EQ(answer.value("argument", ""), "key") << answer.dump();
    EXPECT_NE(answer.value("error", "").find(c.message), std::string::npos) << answer.dump();
  }
  // The signature file must be writable, and the firmware a file.
  const ToolRun folder = RunTool({"sign-firmware", "/tmp", files.ec, files.signature});
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("FIRMWARE: '/tmp' is a directory"), std::string::npos) << folder.err;
  const std::string key = std::string(DECRYPTDLL_TEST_DATA_DIR) + "/pki/device_key.pem";
  // Uses a key that can sign, so the path of the signature file is the one thing wrong.
  const ToolRun unwritable =
      RunTool({"sign-firmware", files.firmware, key, "/nonexistent/folder/firmware.sig"});
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_NE(unwritable.err.find("SIGNATURE: cannot write '/nonexistent/folder/firmware.sig'"),
            std::string::npos)
      << unwritable.err;
}

// The records are cut from the text 12 characters at a time, with or without a space between them,
// while the character position counts from the start of the whole text. In "454757454757
// 45475A454757" the first record and the space take 13 characters and the 'A' is the sixth of the
// next, hence 19. In the last row the ':' is character 13 and becomes the first character of
// record 2, which therefore reads ":45475745475".
TEST(ToolErrorWords, AWhiteListRecordSaysWhichAndWhy) {
  const struct {
    std::string records;
    std::string message;
  } cases[] = {
      {"45475745475", "record 1 (45475745475): 11 digits; expected 12"},
      {"454757454757 4547574547", "record 2 (4547574547): 10 digits; expected 12"},
      {"454757454757 45475A454757", "record 2 (45475A454757): 'A' (character 19)"},
      {"4547574547x7", "record 1 (4547574547x7): 'x' (character 11) is not a decimal digit"},
      {"454757454757:454757454757", "record 2 (:45475745475): ':' (character 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    const ToolRun run = RunTool({"whitelist", c.records});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("decryptdll: RECORDS: " + c.message), std::string::npos) << run.err;
    // Whatever the mistake, the message must also remind the user of the form that a record has.
    EXPECT_NE(run.err.find("six decimal digits each"), std::string::npos) << run.err;
  }
  // The DER holds at most 1,024 bytes: the tool takes as many records as
  // the library packs, and names the first that does not fit. Each record's
  // share of the DER is what the library's own output grows by.
  for (const std::string record : {"100000100000", "000001000001", "000200999999"}) {
    SCOPED_TRACE(record);
    std::string records;
    std::size_t count = 0;
    std::size_t last_length = 0;
    std::size_t step = 0;
    while (true) {
      // Tries the records packed so far and one more. No separator is needed, as a record is
      // always 12 digits.
      const ToolRun run = RunTool({"whitelist", records + record});
      if (run.status != 0) {
        EXPECT_EQ(run.status, 2) << run.err;
        // At the first refusal count records have fitted, so the one named is count + 1, and the
        // message must give count as the number that fits.
        EXPECT_NE(run.err.find("record " + std::to_string(count + 1) + " (" + record +
                               ") does not fit: the packed white list holds at most 1,024 "
                               "bytes of DER (" +
                               std::to_string(count) + " records of these fit)"),
                  std::string::npos)
            << run.err;
        break;
      }
      // The output is hex, two digits to a byte.
      const std::size_t length = run.Line().size() / 2;
      // How much the latest record added. A DER length field itself grows when its content passes
      // 127 and 255 bytes, so early steps may differ; the check after the loop uses the last one.
      step = length - last_length;
      last_length = length;
      records += record;
      ++count;
      // Ends the loop if the tool never refuses. To get this far, 200 records would have to fit in
      // 1,024 bytes, about five bytes each.
      ASSERT_LT(count, 200u);
    }
    // The last one packed fits; one more record of the same size would not.
    EXPECT_LE(last_length, 1024u);
    // Shows that the tool does not refuse too early: the last length plus one more step must pass
    // the limit. Together with the check above, this fixes the number of records exactly.
    EXPECT_GT(last_length + step, 1024u) << count << " records of " << step << " bytes";
  }
}

}  // namespace
}  // namespace decryptdll::tool_test
