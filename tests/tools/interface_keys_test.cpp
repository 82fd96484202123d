// decryptdll ipek, key and kcv through the decryptdll_ interface: AES BDKs
// of 192 and 256 bits, --ipek, every AES DUKPT usage and working-key type,
// and check values of every method. Published ANSI X9.24-1, X9.24-3 and
// X9.143 values, and an independent ANSI X9.24-3 reference on random keys.
#include <gtest/gtest.h>

#include <bit>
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

// 16 digits of initial key ID followed by the counter 1, which makes a valid AES KSN for refusals
// that concern some other argument.
const std::string kAesKsn1 = "123456789012345600000001";

// The --usage names of AES DUKPT and their ANSI X9.24-3 key usage values.
struct AesUsage {
  const char* name;
  uint16_t usage;
};
// mac and mac-both share one value, as do data and data-both, so the tool must give the same key
// for both names of a pair. The names pin, mac and data are also the ones Triple-DES DUKPT
// accepts.
constexpr AesUsage kAesUsages[] = {
    {"pin", 0x1000},          {"mac-generate", 0x2000}, {"mac-verify", 0x2001},
    {"mac-both", 0x2002},     {"mac", 0x2002},          {"data-encrypt", 0x3000},
    {"data-decrypt", 0x3001}, {"data-both", 0x3002},    {"data", 0x3002}};

// The independent reference first reproduces the published keys it is used
// to extend.
TEST(ToolInterfaceKeys, TheReferenceReproducesAnsiX9_24_3) {
  for (const char* file : {"dukpt/x9_24_3_aes128.txt", "dukpt/x9_24_3_aes256.txt"}) {
    const auto vectors = test::LoadTestVectors(file);
    // The first vector of a file carries the BDK, the initial key ID and the initial key; the
    // later ones are read for their counters and working keys.
    const Bytes bdk = vectors[0].Bytes("Bdk");
    Bytes ksn = vectors[0].Bytes("InitialKeyId");
    // Extends the 8-byte ID to a 12-byte KSN. The last four bytes stay zero for the initial key
    // and are overwritten with the counter of each vector below.
    ksn.resize(12, 0);
    const Bytes initial = iref::AesDukptInitialKey(bdk, ksn, true);
    EXPECT_EQ(Hex(initial), Hex(vectors[0].Bytes("InitialKey"))) << file;
    int checked = 0;
    for (const auto& v : vectors) {
      // Vectors without a PIN key, such as one that just gives the initial key, have nothing to
      // compare here.
      if (!v.Has("PinKey")) continue;
      const Bytes counter = v.Bytes("Counter");
      std::copy(counter.begin(), counter.end(), ksn.begin() + 8);
      const std::string type = v.Has("WorkingKeyType") ? v.Get("WorkingKeyType") : "AES128";
      // The table is addressed by position: 2 is AES-128 and 4 is AES-256. Changing its order
      // would silently compare against the wrong key type.
      const auto& working = iref::kAesDukptKeyTypes[type == "AES256" ? 4 : 2];
      EXPECT_EQ(Hex(iref::AesDukptWorkingKey(initial, ksn, 0x1000, working)),
                Hex(v.Bytes("PinKey")))
          << v.Where();
      EXPECT_EQ(Hex(iref::AesDukptWorkingKey(initial, ksn, 0x2000, working)),
                Hex(v.Bytes("MacKey")))
          << v.Where();
      ++checked;
    }
    // Fails if the field names in the file no longer match and the loop skips its vectors.
    EXPECT_GE(checked, 8) << file;
  }
}

// ANSI X9.24-3 supplement: the AES-128 and AES-256 BDKs, their initial keys
// and the PIN, MAC-generation and data-encryption keys of counters 1-8 as
// AES-128 and AES-256 working keys, from the BDK and from the initial key.
TEST(ToolInterfaceKeys, PublishedAesKeysOfBothBdks) {
  int checked = 0;
  for (const char* file : {"dukpt/x9_24_3_aes128.txt", "dukpt/x9_24_3_aes256.txt"}) {
    const auto vectors = test::LoadTestVectors(file);
    const std::string bdk = vectors[0].Get("Bdk"), id = vectors[0].Get("InitialKeyId");
    const std::string initial = vectors[0].Get("InitialKey");
    // The standard derivation has to be asked for: without the option the tool uses the library
    // derivation, as Aes192OnTheCommandLine expects, and the published initial key would not come
    // out.
    const ToolRun ipek =
        RunTool({"ipek", "--bdk", bdk, "--ksn", id + "00000001", "--derivation", "standard"});
    EXPECT_EQ(ipek.status, 0) << ipek.err;
    EXPECT_EQ(ipek.Line(), initial) << file;
    for (const auto& v : vectors) {
      if (!v.Has("PinKey")) continue;
      const std::string ksn = id + v.Get("Counter");
      const std::string type = v.Has("WorkingKeyType") ? v.Get("WorkingKeyType") : "AES128";
      const std::string working = type == "AES256" ? "aes256" : "aes128";
      for (const auto& [usage, field] :
           {std::pair{"pin", "PinKey"}, std::pair{"mac-generate", "MacKey"},
            std::pair{"data-encrypt", "DataKey"}}) {
        SCOPED_TRACE(v.Where() + " " + usage);
        const std::vector<std::string> common = {"key", "--ksn",         ksn,    "--usage",
                                                 usage, "--working-key", working};
        // Both routes must end in the same published key. --derivation goes with --bdk alone,
        // because the tool refuses it together with --ipek.
        std::vector<std::string> from_bdk = common, from_ipek = common;
        from_bdk.insert(from_bdk.end(), {"--bdk", bdk, "--derivation", "standard"});
        from_ipek.insert(from_ipek.end(), {"--ipek", initial});
        for (const auto& args : {from_bdk, from_ipek}) {
          const ToolRun run = RunTool(args);
          EXPECT_EQ(run.status, 0) << run.err;
          EXPECT_EQ(run.Line(), v.Get(field));
        }
        ++checked;
      }
    }
  }
  // Three usages for each vector with working keys: 8 counters for the AES-128 BDK, and 8 counters
  // in two key types, 16 vectors, for the AES-256 BDK. That makes 72. The two routes to a key
  // count once.
  EXPECT_EQ(checked, 3 * (8 + 16));
}

// ANSI X9.24-1 A.4: the PIN, MAC and data keys from the published IPEK.
TEST(ToolInterfaceKeys, TripleDesKeysFromThePublishedIpek) {
  const std::string ipek = "6AC292FAA1315B4D858AB3A3D7D5933A";
  // Ties the constant to the tool's own derivation before it is used as the starting key below.
  EXPECT_EQ(RunTool({"ipek", "--bdk", kBdk, "--ksn", kKsn1}).Line(), ipek);
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("dukpt/x9_24_1_keys.txt")) {
    const long long variant = v.Int("Variant");
    // Maps the variant number in the file to a usage name: 1 is pin, 2 is mac and 0 is data.
    // Vectors of other variants are passed over.
    const char* usage = variant == 1 ? "pin" : variant == 2 ? "mac" : variant == 0 ? "data" : "";
    if (*usage == '\0') continue;
    SCOPED_TRACE(v.Where());
    const ToolRun run = RunTool({"key", "--ipek", ipek, "--ksn", v.Get("Ksn"), "--usage", usage});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Line(), v.Get("Key"));
    ++checked;
  }
  EXPECT_GE(checked, 4);
}

// A KSN of a random initial key ID and a random counter a device uses (not
// 0, at most sixteen one-bits).
Bytes RandomAesKsn() {
  // Draws until the counter is usable. The first eight bytes are the initial key ID and may take
  // any value; bytes 8 to 11 are the counter.
  Bytes ksn = test::RandomBytes(12);
  for (;;) {
    const Bytes mask = test::RandomBytes(4);
    // Each counter bit survives with a chance of one in four, so about 8 of the 32 are set and the
    // limit of sixteen is rarely passed. Unmasked bytes would average 16, right at the limit.
    for (int i = 0; i < 4; ++i) ksn[8 + i] &= mask[i];
    // The cast keeps the shift by 24 in unsigned arithmetic, as the top byte may have its high bit
    // set. The other three bytes fit in an int after their shifts.
    const uint32_t counter =
        static_cast<uint32_t>(ksn[8]) << 24 | ksn[9] << 16 | ksn[10] << 8 | ksn[11];
    if (counter != 0 && std::popcount(counter) <= 16) return ksn;
    // A refused KSN is drawn anew. Masking the old one again could never turn a counter of 0 into
    // a usable one, and the loop would not end.
    ksn = test::RandomBytes(12);
  }
}

// Every usage and every working-key type no stronger than the BDK, for BDKs
// of 128, 192 and 256 bits, with both initial-key derivations, from --ipek
// and (AES-128) from the Triple-DES IPEK, against the reference. One batch
// carries the requests.
TEST(ToolInterfaceKeys, EveryUsageAndWorkingKeyTypeAgainstTheReference) {
  std::string input;
  std::vector<std::string> expected;
  // Appends the request and its expected key together, so line i of the answers belongs to
  // expected[i]. Adding to one without the other would shift all later comparisons.
  const auto add = [&](Json request, const Bytes& key) {
    input += request.dump() + "\n";
    expected.push_back(Hex(key));
  };
  for (const std::size_t bdk_size : {16u, 24u, 32u}) {
    const Bytes bdk = test::RandomBytes(bdk_size);
    // One random BDK and KSN per size, kept for both derivations, so the derivation is the sole
    // difference between the two sets of requests.
    const Bytes ksn = RandomAesKsn();
    const auto& bdk_type = iref::AesTypeOfKey(bdk_size);
    for (const bool standard : {false, true}) {
      const Bytes initial = iref::AesDukptInitialKey(bdk, ksn, standard);
      const char* derivation = standard ? "standard" : "library";
      add({{"op", "ipek"}, {"bdk", Hex(bdk)}, {"ksn", Hex(ksn)}, {"derivation", derivation}},
          initial);
      for (const auto& type : iref::kAesDukptKeyTypes) {
        // The tool refuses such a key, which would spoil the batch's status of 0. The test relies
        // on the indicators rising with strength: a 16-byte BDK leaves out aes192 and aes256. The
        // refusal itself is tested in RefusalsNameTheArgument.
        if (type.indicator > bdk_type.indicator) continue;  // stronger than the BDK
        for (const AesUsage& usage : kAesUsages) {
          add({{"op", "key"},
               {"bdk", Hex(bdk)},
               {"ksn", Hex(ksn)},
               {"usage", usage.name},
               {"working-key", type.name},
               {"derivation", derivation}},
              iref::AesDukptWorkingKey(initial, ksn, usage.usage, type));
        }
        // Starts from the reference's initial key and so checks the tool's working-key step apart
        // from its own initial key. The request carries no derivation, which does not go with
        // ipek.
        if (standard) {
          add({{"op", "key"},
               {"ipek", Hex(initial)},
               {"ksn", Hex(ksn)},
               {"usage", "pin"},
               {"working-key", type.name}},
              iref::AesDukptWorkingKey(initial, ksn, 0x1000, type));
        }
      }
    }
    // The tool accepts the Triple-DES IPEK as initial key for a double-length BDK alone, so the
    // larger sizes have no such requests.
    if (bdk_size == 16) {
      // The Triple-DES DUKPT IPEK of the BDK and the first eight KSN bytes
      // as the AES initial key.
      for (const char* working : {"tdes2", "aes128"}) {
        // Positions 0 and 2 of the reference's type table, tdes2 and aes128; the request sends the
        // name and the reference takes the entry, so the two must agree.
        const auto& type = iref::kAesDukptKeyTypes[std::string(working) == "tdes2" ? 0 : 2];
        add({{"op", "key"},
             {"bdk", Hex(bdk)},
             {"ksn", Hex(ksn)},
             {"usage", "data-decrypt"},
             {"working-key", working},
             {"initial-key", "tdes"}},
            iref::AesDukptWorkingKey(ref::Ipek(bdk, ksn), ksn, 0x3001, type));
      }
    }
  }
  const ToolRun run = RunTool({"batch", "--jobs", "4"}, input);
  // No request in this batch may be refused, so a single error line already shows here.
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> answers = run.Lines();
  ASSERT_EQ(answers.size(), expected.size()) << run.out;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const Json answer = Json::parse(answers[i]);
    // An answer holds either "key" or "ipek", depending on its request. One with neither gives an
    // empty text, which equals no expected key, and the failure prints the answer.
    EXPECT_EQ(answer.value("key", answer.value("ipek", "")), expected[i]) << answers[i];
  }
}

// The plain command line gives the same keys as the batch, and --json adds
// the counter.
TEST(ToolInterfaceKeys, Aes192OnTheCommandLine) {
  const Bytes bdk = test::RandomBytes(24);
  const Bytes ksn = RandomAesKsn();
  // false selects the library derivation, the one the tool uses when --derivation is not given, as
  // in both runs below.
  const Bytes initial = iref::AesDukptInitialKey(bdk, ksn, false);
  EXPECT_EQ(RunTool({"ipek", "--bdk", Hex(bdk), "--ksn", Hex(ksn)}).Line(), Hex(initial));
  const ToolRun run = RunTool({"--json", "key", "--bdk", Hex(bdk), "--ksn", Hex(ksn), "--usage",
                               "mac-verify", "--working-key", "aes192"});
  EXPECT_EQ(run.status, 0) << run.err;
  const Json json = run.Json();
  // Position 3 is aes192 and 0x2001 is the value of mac-verify, matching the two options of the
  // run.
  EXPECT_EQ(json.value("key", ""),
            Hex(iref::AesDukptWorkingKey(initial, ksn, 0x2001, iref::kAesDukptKeyTypes[3])));
  // The counter is reported as a number: the last four KSN bytes read with the highest byte first,
  // so a KSN ending in 00000102 gives 258.
  EXPECT_EQ(json.value("counter", 0u),
            static_cast<uint32_t>(ksn[8]) << 24 | ksn[9] << 16 | ksn[10] << 8 | ksn[11]);
}

// X9.143 and TR-31 check values of the shared MAC examples, by their method
// and length.
TEST(ToolInterfaceKcv, PublishedCheckValues) {
  for (const auto& v : test::LoadTestVectors("ciphers/key_check_value.txt")) {
    SCOPED_TRACE(v.Where());
    const std::string algorithm = v.Get("Algorithm");
    // The cipher and method are read from the algorithm's name: one containing "AES" runs as aes
    // and others as tdes, while "CMAC" selects the method and anything else means legacy.
    const bool aes = algorithm.find("AES") != std::string::npos;
    const bool cmac = algorithm.find("CMAC") != std::string::npos;
    // --length counts bytes, so a published value of six hex digits asks for 3.
    const std::string length = std::to_string(v.Bytes("Kcv").size());
    const ToolRun run = RunTool({"kcv", "--key", v.Get("Key"), "--cipher", aes ? "aes" : "tdes",
                                 "--method", cmac ? "cmac" : "legacy", "--length", length});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Line(), v.Get("Kcv"));
  }
}

// Every key size, both methods and their default lengths (3 legacy, 5 CMAC)
// against OpenSSL.
TEST(ToolInterfaceKcv, EveryKeySizeAndMethodAgainstOpenSsl) {
  // One zero block for each cipher: 16 bytes for AES and 8 for DES and Triple-DES.
  const Bytes zeros16(16, 0), zeros8(8, 0);
  for (int round = 0; round < 3; ++round) {
    for (const std::size_t size : {8u, 16u, 24u}) {
      const Bytes key = test::RandomBytes(size);
      // The key is random, so the trace is what lets a failure be repeated.
      SCOPED_TRACE("Triple-DES " + Hex(key));
      // The zero block enciphered, and its CMAC, under the key.
      const Bytes ecb = size == 8    ? ref::DesEcb(key, zeros8)
                        : size == 16 ? ref::TdesEcb(key, zeros8)
                                     : ref::Cipher("DES-EDE3-ECB", key, {}, zeros8, true);
      const Bytes cmac = iref::Cmac(key, false, zeros8);
      // Without options kcv takes the key as Triple-DES and gives the legacy value, the first 3
      // bytes of the enciphered block.
      EXPECT_EQ(RunTool({"kcv", "--key", Hex(key)}).Line(), Hex(test::Slice(ecb, 0, 3)));
      EXPECT_EQ(RunTool({"kcv", "--key", Hex(key), "--method", "cmac"}).Line(),
                Hex(test::Slice(cmac, 0, 5)));
      // 8 bytes is the whole block and the largest length allowed for this cipher, so the result
      // is the uncut CMAC.
      EXPECT_EQ(RunTool({"kcv", "--key", Hex(key), "--method", "cmac", "--length", "8"}).Line(),
                Hex(cmac));
    }
    for (const std::size_t size : {16u, 24u, 32u}) {
      const Bytes key = test::RandomBytes(size);
      SCOPED_TRACE("AES " + Hex(key));
      const Bytes ecb = ref::AesEcb(key, zeros16);
      const Bytes cmac = iref::Cmac(key, true, zeros16);
      EXPECT_EQ(RunTool({"kcv", "--key", Hex(key), "--cipher", "aes"}).Line(),
                Hex(test::Slice(ecb, 0, 3)));
      // The AES maximum of 16 bytes gives the full enciphered block; the run before it checks the
      // default cut to 3.
      EXPECT_EQ(RunTool({"kcv", "--key", Hex(key), "--cipher", "aes", "--length", "16"}).Line(),
                Hex(ecb));
      EXPECT_EQ(RunTool({"kcv", "--key", Hex(key), "--cipher", "aes", "--method", "cmac"}).Line(),
                Hex(test::Slice(cmac, 0, 5)));
    }
  }
}

TEST(ToolInterfaceKeys, RefusalsNameTheArgument) {
  // 64 digits, the length of an AES-256 BDK. The cases use it where the length is at issue or a
  // valid long key is needed.
  const std::string aes256_bdk(64, 'A');
  // Each case holds the arguments, the exit status and a part of the message. Status 2 marks
  // arguments that are wrong in themselves or together; status 1 marks a well-formed request that
  // DUKPT cannot serve. Two cases sit just past the counter limits: 0001FFFF has 17 one-bits where
  // AES DUKPT allows 16, and the KSN ending in 7FF has eleven where Triple-DES DUKPT allows ten.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"key", "--bdk", kBdk, "--ipek", kBdk, "--ksn", kKsn1, "--usage", "pin"},
       2,
       "--ipek: give --bdk or --ipek, not both"},
      {{"key", "--ipek", "0123", "--ksn", kKsn1, "--usage", "pin"},
       2,
       "--ipek: 4 hex digits; expected 32 (a Triple-DES DUKPT IPEK)"},
      {{"key", "--ipek", aes256_bdk, "--ksn", kKsn1, "--usage", "pin"}, 2, "--ipek: 64 hex digits"},
      {{"key", "--bdk", aes256_bdk, "--ksn", kKsn1, "--usage", "pin"},
       2,
       "--bdk: 64 hex digits make an AES BDK, which takes a 24-digit KSN"},
      {{"ipek", "--bdk", aes256_bdk, "--ksn", kKsn1}, 2, "--bdk: 64 hex digits make an AES BDK"},
      {{"key", "--bdk", std::string(40, '1'), "--ksn", kAesKsn1, "--usage", "pin"},
       2,
       "--bdk: 40 hex digits; expected 32 (a Triple-DES or AES-128 BDK), 48 (AES-192) or 64 "
       "(AES-256)"},
      {{"key", "--bdk", kBdk, "--ksn", kKsn1, "--usage", "pin", "--working-key", "aes128"},
       2,
       "--working-key: applies to AES DUKPT only"},
      {{"key", "--bdk", kBdk, "--ksn", kAesKsn1, "--usage", "pin", "--working-key", "aes512"},
       2,
       "--working-key: 'aes512' is not one of tdes2|tdes3|aes128|aes192|aes256"},
      {{"key", "--bdk", kBdk, "--ksn", kAesKsn1, "--usage", "key-encryption"},
       2,
       "--usage: 'key-encryption' is not one of pin|mac|data|mac-generate|mac-verify|mac-both|"
       "data-encrypt|data-decrypt|data-both"},
      {{"key", "--bdk", kBdk, "--ksn", kKsn1, "--usage", "mac-both"},
       2,
       "--usage: 'mac-both' is not one of pin|mac|data"},
      {{"key", "--ipek", kBdk, "--ksn", kAesKsn1, "--usage", "pin", "--derivation", "standard"},
       2,
       "--derivation: applies to the initial key derived from --bdk, not to --ipek"},
      {{"key", "--bdk", aes256_bdk, "--ksn", kAesKsn1, "--usage", "pin", "--initial-key", "tdes"},
       2,
       "--initial-key: tdes is the Triple-DES IPEK of a double-length BDK"},
      {{"ipek", "--bdk", aes256_bdk, "--ksn", kAesKsn1, "--initial-key", "tdes"},
       2,
       "--initial-key: tdes is the Triple-DES IPEK of a double-length BDK"},
      {{"key", "--bdk", kBdk, "--ksn", kAesKsn1, "--usage", "pin", "--working-key", "aes192"},
       1,
       "unsupported combination: ANSI X9.24-3 "
       "derives no working key (--working-key) stronger than its BDK"},
      {{"key", "--bdk", aes256_bdk, "--ksn", "123456789012345600000000", "--usage", "pin"},
       1,
       "KSN not usable: no device uses this counter"},
      {{"key", "--bdk", aes256_bdk, "--ksn", "12345678901234560001FFFF", "--usage", "pin"},
       1,
       "KSN not usable"},
      {{"key", "--ipek", kBdk, "--ksn", "FFFF9876543210E007FF", "--usage", "pin"},
       1,
       "KSN not usable: no device uses this "
       "counter (0, or more than ten one-bits)"},
      {{"kcv", "--key", kBdk, "--method", "sha"}, 2, "--method: 'sha' is not one of legacy|cmac"},
      {{"kcv", "--key", aes256_bdk},
       2,
       "--key: 64 hex digits; expected 16 (single-length DES key), 32 (double-length key) or 48"},
      {{"kcv", "--key", "0123456789ABCDEF", "--cipher", "aes"},
       2,
       "--key: 16 hex digits; expected 32 (AES-128), 48 (AES-192) or 64 (AES-256)"},
      {{"kcv", "--key", kBdk, "--length", "9"},
       2,
       "--length: '9'; expected a whole number from 2 to 8"},
      {{"kcv", "--key", kBdk, "--cipher", "aes", "--length", "1"},
       2,
       "--length: '1'; expected a whole number from 2 to 16"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.args);
    std::string shown;
    // Joins the arguments into a command line for the failure messages, since the cases have no
    // names.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << "\n" << run.err;
    // A refusal writes nothing to standard output, so a script that reads a key from there cannot
    // pick up a partial result.
    EXPECT_EQ(run.out, "") << shown;
  }
}

}  // namespace
}  // namespace decryptdll::tool_test
