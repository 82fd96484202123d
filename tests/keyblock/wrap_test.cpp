// Key block wrap against the OpenSSL reference: for every version, KBPK
// length, key algorithm and length, with and without key length
// obfuscation, and with each kind of optional block, the block the library
// builds with fixed padding is the one the reference builds from a header
// written out here, and it unwraps to the same key and header. Then the
// random padding, and the refusals of wrap.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keyblock/key_block.h"
#include "keyblock/key_block_reference.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

namespace ref = test::key_block_reference;
using test::Bytes;
using test::Hex;
using test::RandomBytes;

std::string HexDigits(std::size_t value, int digits) {
  char text[8];
  std::snprintf(text, sizeof(text), "%0*zX", digits, value);
  return text;
}

std::string Decimal(std::size_t value, int digits) {
  char text[8];
  std::snprintf(text, sizeof(text), "%0*zu", digits, value);
  return text;
}

struct KbpkCase {
  char version;
  std::size_t size;
};
constexpr KbpkCase kKbpks[] = {{'A', 16}, {'A', 24}, {'B', 16}, {'B', 24}, {'C', 16},
                               {'C', 24}, {'D', 16}, {'D', 24}, {'D', 32}};

struct KeyCase {
  const char* usage;
  char algorithm;
  char mode;
  std::size_t size;
  std::size_t obfuscated;  // the key field when obfuscated
};
constexpr KeyCase kKeys[] = {{"K0", 'T', 'B', 16, 24}, {"P0", 'T', 'E', 24, 24},
                             {"D0", 'A', 'B', 16, 32}, {"B1", 'A', 'X', 24, 32},
                             {"K1", 'A', 'D', 32, 32}, {"M1", 'D', 'C', 8, 8},
                             {"M7", 'H', 'C', 32, 32}, {"S0", 'R', 'S', 140, 140}};

// An optional block set: the blocks a caller gives and their text.
struct OptionalCase {
  const char* name;
  std::vector<OptionalBlock> blocks;
  std::string text;
};

std::vector<OptionalCase> OptionalCases(char algorithm, const Bytes& key, char version,
                                        const Bytes& kbpk) {
  std::vector<OptionalCase> cases;
  cases.push_back({"none", {}, ""});
  cases.push_back({"KS", {{"KS", "00604B120F9292800000"}}, "KS1800604B120F9292800000"});
  cases.push_back({"TS and IK",
                   {{"TS", "20200818221218Z"}, {"IK", "0123456789ABCDEF"}},
                   "TS1320200818221218ZIK140123456789ABCDEF"});
  if (algorithm == 'T' || algorithm == 'A' || algorithm == 'D') {
    const std::string kc = "00" + Hex(ref::LegacyKcv(algorithm, key, 3));
    const std::string kp = "01" + Hex(ref::CmacKcv(version == 'D' ? 'A' : 'T', kbpk, 5));
    cases.push_back({"KC and KP", {{"KC", kc}, {"KP", kp}}, "KC0C" + kc + "KP10" + kp});
  }
  const std::string long_value(300, 'q');
  cases.push_back({"extended length", {{"9X", long_value}}, "9X00040136" + long_value});
  return cases;
}

// The padding block a wrap must add after |blocks_text| for |version|.
std::string PaddingBlockText(char version, std::size_t blocks_length) {
  if (blocks_length == 0) return "";
  const std::size_t cipher_block = version == 'D' ? 16 : 8;
  std::size_t missing = (cipher_block - (16 + blocks_length) % cipher_block) % cipher_block;
  if (missing == 0) return "";
  if (missing < 4) missing += cipher_block;
  return "PB" + HexDigits(missing, 2) + std::string(missing - 4, '0');
}

TEST(KeyBlockWrap, MatchesTheOpenSslReference) {
  int checked = 0;
  for (const KbpkCase& kbpk_case : kKbpks) {
    for (const KeyCase& key_case : kKeys) {
      for (bool obfuscate : {false, true}) {
        const char version = kbpk_case.version;
        const Bytes kbpk = RandomBytes(kbpk_case.size);
        const Bytes key = RandomBytes(key_case.size);
        for (const OptionalCase& optional : OptionalCases(key_case.algorithm, key, version, kbpk)) {
          SCOPED_TRACE(std::string(1, version) + " KBPK " + std::to_string(kbpk.size()) + " " +
                       key_case.algorithm + std::to_string(key.size()) +
                       (obfuscate ? " obfuscated " : " ") + optional.name);
          KeyBlockHeader header;
          header.version = version;
          header.key_usage = key_case.usage;
          header.algorithm = key_case.algorithm;
          header.mode_of_use = key_case.mode;
          header.key_version = "12";
          header.exportability = 'S';
          header.optional_blocks = optional.blocks;

          const std::size_t cipher_block = version == 'D' ? 16 : 8;
          const std::size_t field = obfuscate ? key_case.obfuscated : key.size();
          const std::size_t payload_length =
              (2 + field + cipher_block - 1) / cipher_block * cipher_block;
          const Bytes padding = RandomBytes(payload_length - 2 - key.size());
          const std::string blocks_text =
              optional.text + PaddingBlockText(version, optional.text.size());
          const std::size_t count =
              optional.blocks.size() + (blocks_text.size() > optional.text.size() ? 1 : 0);
          const std::size_t mac_length = version == 'D' ? 16 : version == 'B' ? 8 : 4;
          const std::size_t length = 16 + blocks_text.size() + 2 * payload_length + 2 * mac_length;
          const std::string expected_header = std::string(1, version) + Decimal(length, 4) +
                                              key_case.usage + key_case.algorithm + key_case.mode +
                                              "12S" + Decimal(count, 2) + "00" + blocks_text;
          const std::string expected =
              ref::Wrap(version, kbpk, expected_header, ref::Payload(key, padding));

          WrapOptions options;
          options.obfuscate_key_length = obfuscate;
          options.padding = padding;
          const WrapResult wrapped = WrapKeyBlock(kbpk, header, key, options);
          ASSERT_TRUE(wrapped.status.ok())
              << KeyBlockErrorName(wrapped.status.error) << " at " << wrapped.status.position;
          EXPECT_EQ(expected, wrapped.key_block);

          const UnwrapResult unwrapped = UnwrapKeyBlock(kbpk, wrapped.key_block);
          ASSERT_TRUE(unwrapped.status.ok()) << KeyBlockErrorName(unwrapped.status.error);
          EXPECT_EQ(Hex(key), Hex(unwrapped.key.data(), unwrapped.key.size()));
          EXPECT_EQ(key_case.usage, unwrapped.header.key_usage);
          EXPECT_EQ(key_case.algorithm, unwrapped.header.algorithm);
          EXPECT_EQ(key_case.mode, unwrapped.header.mode_of_use);
          EXPECT_EQ("12", unwrapped.header.key_version);
          EXPECT_EQ('S', unwrapped.header.exportability);
          ASSERT_EQ(count, unwrapped.header.optional_blocks.size());
          for (std::size_t i = 0; i < optional.blocks.size(); ++i) {
            EXPECT_EQ(optional.blocks[i].id, unwrapped.header.optional_blocks[i].id);
            EXPECT_EQ(optional.blocks[i].value, unwrapped.header.optional_blocks[i].value);
          }
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(9 * 8 * 2 * 4 + 9 * 6 * 2, checked);
}

// Obfuscated, the block's length tells neither two-key from three-key
// Triple-DES (under version B's 8-byte cipher block) nor AES-128 from
// AES-256; without it, it does.
TEST(KeyBlockWrap, ObfuscationHidesTheKeyLength) {
  for (char algorithm : {'T', 'A'}) {
    const std::vector<std::size_t> sizes =
        algorithm == 'T' ? std::vector<std::size_t>{16, 24} : std::vector<std::size_t>{16, 32};
    const Bytes kbpk = RandomBytes(algorithm == 'T' ? 16 : 32);
    for (bool obfuscate : {true, false}) {
      std::vector<std::size_t> lengths;
      for (std::size_t size : sizes) {
        KeyBlockHeader header;
        header.version = algorithm == 'T' ? 'B' : 'D';
        header.algorithm = algorithm;
        WrapOptions options;
        options.obfuscate_key_length = obfuscate;
        const WrapResult wrapped = WrapKeyBlock(kbpk, header, RandomBytes(size), options);
        ASSERT_TRUE(wrapped.status.ok());
        lengths.push_back(wrapped.key_block.size());
      }
      EXPECT_EQ(obfuscate, lengths[0] == lengths[1]) << algorithm;
    }
  }
}

// Without fixed padding each wrap draws its own: two wraps of one key
// differ in the encrypted field and the MAC, and both unwrap.
TEST(KeyBlockWrap, PaddingIsRandomByDefault) {
  for (const KbpkCase& kbpk_case : kKbpks) {
    SCOPED_TRACE(kbpk_case.version);
    const Bytes kbpk = RandomBytes(kbpk_case.size);
    const Bytes key = RandomBytes(16);
    KeyBlockHeader header;
    header.version = kbpk_case.version;
    header.algorithm = 'T';
    const WrapResult first = WrapKeyBlock(kbpk, header, key);
    const WrapResult second = WrapKeyBlock(kbpk, header, key);
    ASSERT_TRUE(first.status.ok() && second.status.ok());
    EXPECT_NE(first.key_block, second.key_block);
    EXPECT_EQ(first.key_block.substr(0, 16), second.key_block.substr(0, 16));
    for (const WrapResult* wrapped : {&first, &second}) {
      const UnwrapResult unwrapped = UnwrapKeyBlock(kbpk, wrapped->key_block);
      ASSERT_TRUE(unwrapped.status.ok());
      EXPECT_EQ(Hex(key), Hex(unwrapped.key.data(), unwrapped.key.size()));
    }
  }
}

struct WrapRefusal {
  const char* name;
  char version;
  std::size_t kbpk_size;
  char algorithm;
  std::size_t key_size;
  void (*change)(KeyBlockHeader&);
  KeyBlockError error;
  std::size_t position;
};

void Keep(KeyBlockHeader&) {}

const WrapRefusal kWrapRefusals[] = {
    {"version E", 'E', 32, 'A', 16, Keep, KeyBlockError::kUnsupportedVersion, 0},
    {"version Z", 'Z', 32, 'A', 16, Keep, KeyBlockError::kBadVersion, 0},
    {"version A with an AES-256 KBPK", 'A', 32, 'T', 16, Keep, KeyBlockError::kWrongKbpk, 0},
    {"version B with a DES KBPK", 'B', 8, 'T', 16, Keep, KeyBlockError::kWrongKbpk, 0},
    {"version D with a 20-byte KBPK", 'D', 20, 'A', 16, Keep, KeyBlockError::kWrongKbpk, 0},
    {"Triple-DES key of 8 bytes", 'D', 32, 'T', 8, Keep, KeyBlockError::kBadKeyLength, 16},
    {"AES key of 20 bytes", 'D', 32, 'A', 20, Keep, KeyBlockError::kBadKeyLength, 16},
    {"DES key of 16 bytes", 'B', 16, 'D', 16, Keep, KeyBlockError::kBadKeyLength, 16},
    {"empty RSA key", 'D', 32, 'R', 0, Keep, KeyBlockError::kBadKeyLength, 16},
    {"RSA key too long for 9999 characters", 'D', 32, 'R', 5000, Keep, KeyBlockError::kTooLong, 1},
    {"key usage ZZ", 'D', 32, 'A', 16, [](KeyBlockHeader& h) { h.key_usage = "ZZ"; },
     KeyBlockError::kBadKeyUsage, 5},
    {"key usage of three characters", 'D', 32, 'A', 16,
     [](KeyBlockHeader& h) { h.key_usage = "P00"; }, KeyBlockError::kBadKeyUsage, 5},
    {"algorithm Q", 'D', 32, 'A', 16, [](KeyBlockHeader& h) { h.algorithm = 'Q'; },
     KeyBlockError::kBadAlgorithm, 7},
    {"mode of use Q", 'D', 32, 'A', 16, [](KeyBlockHeader& h) { h.mode_of_use = 'Q'; },
     KeyBlockError::kBadModeOfUse, 8},
    {"key version of one character", 'D', 32, 'A', 16,
     [](KeyBlockHeader& h) { h.key_version = "1"; }, KeyBlockError::kBadKeyVersion, 9},
    {"key version with a space", 'D', 32, 'A', 16, [](KeyBlockHeader& h) { h.key_version = "1 "; },
     KeyBlockError::kBadKeyVersion, 9},
    {"exportability X", 'D', 32, 'A', 16, [](KeyBlockHeader& h) { h.exportability = 'X'; },
     KeyBlockError::kBadExportability, 11},
    {"reserved 01", 'D', 32, 'A', 16, [](KeyBlockHeader& h) { h.reserved = "01"; },
     KeyBlockError::kBadReserved, 14},
    {"100 optional blocks", 'D', 32, 'A', 16,
     [](KeyBlockHeader& h) {
       h.optional_blocks.assign(100, {"LB", "abcd"});
     },
     KeyBlockError::kBadOptionalBlocks, 12},
    {"optional block id K-", 'D', 32, 'A', 16,
     [](KeyBlockHeader& h) {
       h.optional_blocks = {{"K-", "0000"}};
     },
     KeyBlockError::kBadOptionalBlocks, 16},
    {"repeated KS", 'D', 32, 'A', 16,
     [](KeyBlockHeader& h) {
       h.optional_blocks = {{"KS", "0011"}, {"KS", "2233"}};
     },
     KeyBlockError::kBadOptionalBlocks, 24},
    {"PB not last", 'D', 32, 'A', 16,
     [](KeyBlockHeader& h) {
       h.optional_blocks = {{"PB", "00"}, {"KS", "2233"}};
     },
     KeyBlockError::kBadOptionalBlocks, 16},
    {"PB that leaves the header off the cipher block", 'D', 32, 'A', 16,
     [](KeyBlockHeader& h) {
       h.optional_blocks = {{"PB", "00"}};
     },
     KeyBlockError::kBadOptionalBlocks, 16},
    {"KS not hexadecimal", 'D', 32, 'A', 16,
     [](KeyBlockHeader& h) {
       h.optional_blocks = {{"KS", "VM9A"}};
     },
     KeyBlockError::kBadOptionalBlockValue, 16},
    {"content not printable", 'D', 32, 'A', 16,
     [](KeyBlockHeader& h) {
       h.optional_blocks = {{"LB", "a\tb"}};
     },
     KeyBlockError::kBadOptionalBlockValue, 16},
    {"KC of another key", 'D', 32, 'A', 16,
     [](KeyBlockHeader& h) {
       h.optional_blocks = {{"KC", "01000000000000"}};
     },
     KeyBlockError::kKeyCheckValueMismatch, 16},
    {"KP of another KBPK", 'D', 32, 'A', 16,
     [](KeyBlockHeader& h) {
       h.optional_blocks = {{"KS", "00"}, {"KP", "00000000"}};
     },
     KeyBlockError::kKbpkCheckValueMismatch, 22},
    {"KC of an RSA key", 'D', 32, 'R', 64,
     [](KeyBlockHeader& h) {
       h.optional_blocks = {{"KC", "00000000"}};
     },
     KeyBlockError::kKeyCheckValueMismatch, 16},
};

TEST(KeyBlockWrap, RefusesWithTheFieldAtFault) {
  for (const WrapRefusal& c : kWrapRefusals) {
    SCOPED_TRACE(c.name);
    KeyBlockHeader header;
    header.version = c.version;
    header.algorithm = c.algorithm;
    c.change(header);
    const WrapResult wrapped =
        WrapKeyBlock(RandomBytes(c.kbpk_size), header, RandomBytes(c.key_size));
    EXPECT_EQ(c.error, wrapped.status.error) << KeyBlockErrorName(wrapped.status.error);
    EXPECT_EQ(c.position, wrapped.status.position);
    EXPECT_TRUE(wrapped.key_block.empty());
  }
}

TEST(KeyBlockWrap, RefusesFixedPaddingThatIsTooShort) {
  KeyBlockHeader header;
  header.algorithm = 'A';
  const Bytes padding(29, 0x11);  // an obfuscated AES-128 key needs 30
  WrapOptions options;
  options.padding = padding;
  const WrapResult wrapped = WrapKeyBlock(RandomBytes(32), header, RandomBytes(16), options);
  EXPECT_EQ(KeyBlockError::kBadPadding, wrapped.status.error);
  const Bytes enough(30, 0x11);
  options.padding = enough;
  EXPECT_TRUE(WrapKeyBlock(RandomBytes(32), header, RandomBytes(16), options).status.ok());
}

// MakeCheckValueBlock gives the blocks the reference's check values; a wrap
// accepts them and an unwrap checks them.
TEST(KeyBlockWrap, CheckValueBlocksOfEveryMethod) {
  struct Case {
    char algorithm;
    std::size_t size;
  };
  for (const Case c : {Case{'T', 16}, Case{'T', 24}, Case{'D', 8}, Case{'A', 16}, Case{'A', 32}}) {
    for (KcvMethod method : {KcvMethod::kLegacy, KcvMethod::kCmac}) {
      SCOPED_TRACE(std::string(1, c.algorithm) + std::to_string(c.size) +
                   (method == KcvMethod::kCmac ? " CMAC" : " legacy"));
      const Bytes key = RandomBytes(c.size);
      const Bytes kbpk = RandomBytes(16);
      OptionalBlock kc;
      OptionalBlock kp;
      ASSERT_TRUE(MakeCheckValueBlock("KC", c.algorithm, key, method, kc).ok());
      ASSERT_TRUE(MakeCheckValueBlock("KP", 'T', kbpk, method, kp).ok());
      const std::size_t length = method == KcvMethod::kCmac ? 5 : 3;
      const auto expected = [&](char algorithm, const Bytes& of) {
        return (method == KcvMethod::kCmac ? "01" + Hex(ref::CmacKcv(algorithm, of, length))
                                           : "00" + Hex(ref::LegacyKcv(algorithm, of, length)));
      };
      EXPECT_EQ(expected(c.algorithm, key), kc.value);
      EXPECT_EQ(expected('T', kbpk), kp.value);
      KeyBlockHeader header;
      header.version = 'B';
      header.algorithm = c.algorithm;
      header.optional_blocks = {kc, kp};
      const WrapResult wrapped = WrapKeyBlock(kbpk, header, key);
      ASSERT_TRUE(wrapped.status.ok()) << KeyBlockErrorName(wrapped.status.error);
      EXPECT_TRUE(UnwrapKeyBlock(kbpk, wrapped.key_block).status.ok());
    }
  }
  OptionalBlock block;
  EXPECT_EQ(KeyBlockError::kBadOptionalBlocks,
            MakeCheckValueBlock("KS", 'T', RandomBytes(16), KcvMethod::kLegacy, block).error);
  EXPECT_EQ(KeyBlockError::kBadKeyLength,
            MakeCheckValueBlock("KC", 'R', RandomBytes(16), KcvMethod::kLegacy, block).error);
}

}  // namespace
}  // namespace decryptdll
