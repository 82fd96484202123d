// Key block unwrap refusals: a table of alterations of every header field,
// optional block, encrypted key byte and MAC byte, each refused with its
// error at its position; every single-character change anywhere refused;
// the checks after the MAC (key length field, KC, KP) on blocks the OpenSSL
// reference builds with a valid MAC; and the KBPK checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "frame/secure_bytes.h"
#include "frame/test_seam.h"
#include "keyblock/key_block.h"
#include "keyblock/key_block_reference.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

namespace ref = test::key_block_reference;
using test::Bytes;
using test::Hex;
using test::RandomBytes;

// Marks a row whose refusal position cannot be foretold. The largest size_t is never an offset
// into a block.
constexpr std::size_t kAnyPosition = static_cast<std::size_t>(-1);

// In hexadecimal digits, two for each MAC byte: 16 bytes for D, 8 for B, and 4 for A and C.
std::size_t MacHexLength(char version) { return version == 'D' ? 32 : version == 'B' ? 16 : 8; }

// A wrapped block of |version| with optional blocks KS, TS, KC and KP (and
// the padding block the wrap adds), and where its parts stand.
struct Sample {
  char version;
  Bytes kbpk;
  Bytes key;
  std::string block;
  // Offsets into block. The first five point at the identifier of each optional block, so a length
  // starts at +2 and the content at +4. The encrypted field runs from header_length up to mac_at,
  // and the MAC from there to the end.
  std::size_t ks, ts, kc, kp, pb, header_length, mac_at;
};

// Key and KBPK are random on each call, so only the layout can be relied on, not the digits of the
// check values, the encrypted field or the MAC. The checks in here are EXPECT because ASSERT needs
// a function that returns void.
Sample MakeSample(char version) {
  Sample s;
  s.version = version;
  s.kbpk = RandomBytes(version == 'D' ? 32 : 16);
  s.key = RandomBytes(16);
  KeyBlockHeader header;
  header.version = version;
  header.key_usage = "P0";
  header.algorithm = version == 'D' ? 'A' : 'T';
  header.mode_of_use = 'E';
  OptionalBlock kc, kp;
  // KC is computed from the wrapped key with the header's algorithm, KP from the KBPK with the
  // cipher of the version. Both must match, or the untouched sample would not unwrap.
  EXPECT_TRUE(MakeCheckValueBlock("KC", header.algorithm, s.key, KcvMethod::kLegacy, kc).ok());
  EXPECT_TRUE(MakeCheckValueBlock("KP", KbpkAlgorithm(version), s.kbpk, KcvMethod::kCmac, kp).ok());
  header.optional_blocks = {{"KS", "00604B120F9292800000"}, {"TS", "20200818221218Z"}, kc, kp};
  const WrapResult wrapped = WrapKeyBlock(s.kbpk, header, s.key);
  EXPECT_TRUE(wrapped.status.ok());
  s.block = wrapped.key_block;
  // Each search text is the identifier with its expected length: KS has 4 + 20 = 24 characters,
  // hexadecimal 18. The K and T in these texts are not hexadecimal digits, so a check value cannot
  // be mistaken for one.
  s.ks = s.block.find("KS18");
  s.ts = s.block.find("TS13");
  s.kc = s.block.find("KC0C");
  s.kp = s.block.find("KP10");
  // The length of the padding block depends on the version, so only its identifier is searched
  // for, starting from KP.
  s.pb = s.block.find("PB", s.kp);
  KeyBlockHeader parsed;
  EXPECT_TRUE(ParseKeyBlockHeader(s.block, parsed, s.header_length).ok());
  s.mac_at = s.block.size() - MacHexLength(version);
  return s;
}

// Another upper-case hex digit.
char OtherDigit(char c) { return c == '0' ? '1' : '0'; }

// Writes the block's real size into the four decimal digits after the version, 144 as "0144" for
// example. Alterations that remove characters call it last to get past the length check and reach
// a later one. The block must stay below 10000 characters.
void SetLength(std::string& block) {
  char digits[8];
  std::snprintf(digits, sizeof(digits), "%04zu", block.size());
  block.replace(1, 4, digits);
}

// One row of the table. The function gets the sample as well as the block because the offsets
// differ between versions.
struct Alteration {
  const char* name;
  // Changes the block and answers the position the refusal must name.
  std::function<std::size_t(std::string&, const Sample&)> change;
  KeyBlockError error;
};

// Overwrites without changing the block's length, so the length field stays right. It returns the
// offset written, which is often the position of the refusal. Rows adjust it where the two differ:
// a bad optional block value is reported at the block's identifier, so a change at +4 returns the
// result minus 4.
std::size_t Put(std::string& block, std::size_t at, const std::string& text) {
  block.replace(at, text.size(), text);
  return at;
}

const std::vector<Alteration>& Alterations() {
  using E = KeyBlockError;
  // Rows follow the order of the fields. A malformed field is refused with its own error even
  // though the MAC no longer fits, which shows that the format checks come first. A field changed
  // to another well-formed value passes them and is refused at the MAC.
  static const std::vector<Alteration> alterations = {
      {"version E", [](std::string& b, const Sample&) { return Put(b, 0, "E"); },
       E::kUnsupportedVersion},
      {"version 5 (proprietary)", [](std::string& b, const Sample&) { return Put(b, 0, "5"); },
       E::kUnsupportedVersion},
      {"version Q", [](std::string& b, const Sample&) { return Put(b, 0, "Q"); }, E::kBadVersion},
      {"length digit changed",
       [](std::string& b, const Sample&) {
         // Keeps the digit decimal, so the refusal is for a wrong length and not for a bad
         // character: 4 becomes 5, and 9 becomes 8.
         b[4] = b[4] == '9' ? '8' : static_cast<char>(b[4] + 1);
         return std::size_t{1};
       },
       E::kBadLength},
      {"length not decimal", [](std::string& b, const Sample&) { return Put(b, 1, "X"); },
       E::kBadLength},
      {"one character short",
       [](std::string& b, const Sample&) {
         // The length field is left alone, so it now claims one character more than there is.
         b.pop_back();
         return std::size_t{1};
       },
       E::kBadLength},
      {"one byte short, length adjusted",
       [](std::string& b, const Sample& s) {
         // Two digits are one encrypted byte. With the length field corrected, what is left to
         // refuse is an encrypted field that is no longer a whole number of cipher blocks,
         // reported where that field starts.
         b.erase(s.header_length, 2);
         SetLength(b);
         return s.header_length;
       },
       E::kBadLength},
      {"only the header",
       [](std::string& b, const Sample& s) {
         // Neither an encrypted field nor a MAC remains, while the length field agrees with the
         // size.
         b.resize(s.header_length);
         SetLength(b);
         return s.header_length;
       },
       E::kBadLength},
      {"key usage ZZ", [](std::string& b, const Sample&) { return Put(b, 5, "ZZ"); },
       E::kBadKeyUsage},
      {"key usage in lower case", [](std::string& b, const Sample&) { return Put(b, 5, "p0"); },
       E::kBadKeyUsage},
      {"another valid key usage",
       [](std::string& b, const Sample& s) {
         // M3 is a valid key usage, so nothing but the MAC can show that it was put in.
         Put(b, 5, "M3");
         return s.mac_at;
       },
       E::kBadMac},
      {"algorithm Q", [](std::string& b, const Sample&) { return Put(b, 7, "Q"); },
       E::kBadAlgorithm},
      {"another valid algorithm",
       [](std::string& b, const Sample& s) {
         Put(b, 7, "H");
         return s.mac_at;
       },
       E::kBadMac},
      {"mode of use Q", [](std::string& b, const Sample&) { return Put(b, 8, "Q"); },
       E::kBadModeOfUse},
      {"another valid mode of use",
       [](std::string& b, const Sample& s) {
         Put(b, 8, "D");
         return s.mac_at;
       },
       E::kBadMac},
      {"key version with a hyphen", [](std::string& b, const Sample&) { return Put(b, 9, "0-"); },
       E::kBadKeyVersion},
      {"another valid key version (component 1)",
       [](std::string& b, const Sample& s) {
         Put(b, 9, "c1");
         return s.mac_at;
       },
       E::kBadMac},
      {"exportability X", [](std::string& b, const Sample&) { return Put(b, 11, "X"); },
       E::kBadExportability},
      {"another valid exportability",
       [](std::string& b, const Sample& s) {
         Put(b, 11, "N");
         return s.mac_at;
       },
       E::kBadMac},
      {"optional block count not decimal",
       [](std::string& b, const Sample&) { return Put(b, 12, "0X"); }, E::kBadOptionalBlocks},
      {"optional block count beyond the blocks",
       [](std::string& b, const Sample&) {
         // Reading goes on past the real optional blocks into the encrypted digits, which are
         // random, so the place where it fails varies from run to run.
         Put(b, 12, "99");
         return kAnyPosition;
       },
       E::kBadOptionalBlocks},
      {"reserved 01", [](std::string& b, const Sample&) { return Put(b, 14, "01"); },
       E::kBadReserved},
      {"optional block id with a hyphen",
       [](std::string& b, const Sample& s) { return Put(b, s.ks, "K-"); }, E::kBadOptionalBlocks},
      {"optional block length not hexadecimal",
       [](std::string& b, const Sample& s) { return Put(b, s.ks + 2, "1G"); },
       E::kBadOptionalBlocks},
      {"optional block length in lower case",
       [](std::string& b, const Sample& s) {
         // KC is used here because its length, 0C, contains a letter; the 18 of KS has none to put
         // in lower case.
         Put(b, s.kc + 2, "0c");
         return s.kc + 2;
       },
       E::kBadOptionalBlocks},
      {"optional block length below its overhead",
       [](std::string& b, const Sample& s) { return Put(b, s.ks + 2, "03"); },
       E::kBadOptionalBlocks},
      {"extended length with no length digits",
       [](std::string& b, const Sample& s) { return Put(b, s.ks + 2, "0000") + 2; },
       E::kBadOptionalBlocks},
      {"KS with a non-hexadecimal digit",
       [](std::string& b, const Sample& s) { return Put(b, s.ks + 4, "G") - 4; },
       E::kBadOptionalBlockValue},
      {"KS with a byte outside ASCII",
       [](std::string& b, const Sample& s) { return Put(b, s.ks + 5, "\xC3") - 5; },
       E::kBadOptionalBlockValue},
      {"KS changed to other hexadecimal",
       [](std::string& b, const Sample& s) {
         // OtherDigit gives an upper-case hexadecimal digit that differs from the old one, so KS
         // stays well formed and the change gets as far as the MAC.
         b[s.ks + 6] = OtherDigit(b[s.ks + 6]);
         return s.mac_at;
       },
       E::kBadMac},
      {"TS month 13", [](std::string& b, const Sample& s) { return Put(b, s.ts + 8, "13") - 8; },
       E::kBadOptionalBlockValue},
      {"TS without its UTC designator",
       [](std::string& b, const Sample& s) { return Put(b, s.ts + 18, "0") - 18; },
       E::kBadOptionalBlockValue},
      {"KC of KCV algorithm 02",
       [](std::string& b, const Sample& s) { return Put(b, s.kc + 4, "02") - 4; },
       E::kBadOptionalBlockValue},
      {"KC changed to another check value",
       [](std::string& b, const Sample& s) {
         // +4 and +5 hold the method, so +7 is inside the check value. The error is the MAC's and
         // not a check value mismatch, because the MAC is verified before KC is compared.
         b[s.kc + 7] = OtherDigit(b[s.kc + 7]);
         return s.mac_at;
       },
       E::kBadMac},
      {"KP changed to another check value",
       [](std::string& b, const Sample& s) {
         // The same for KP: the MAC is verified before KP is compared with the KBPK.
         b[s.kp + 9] = OtherDigit(b[s.kp + 9]);
         return s.mac_at;
       },
       E::kBadMac},
      {"PB with a control character",
       [](std::string& b, const Sample& s) { return Put(b, s.pb + 4, "\x01") - 4; },
       E::kBadOptionalBlockValue},
      {"PB renamed to an unknown block",
       [](std::string& b, const Sample& s) {
         // An unknown identifier with printable content is accepted by the format checks, so the
         // renaming is left for the MAC to catch.
         Put(b, s.pb, "PC");
         return s.mac_at;
       },
       E::kBadMac},
      {"encrypted field digit in lower case",
       [](std::string& b, const Sample& s) { return Put(b, s.header_length + 3, "a"); },
       E::kBadKeyData},
      {"encrypted field with a non-hexadecimal digit",
       [](std::string& b, const Sample& s) { return Put(b, s.header_length, "G"); },
       E::kBadKeyData},
      {"encrypted field byte changed",
       [](std::string& b, const Sample& s) {
         b[s.header_length + 5] = OtherDigit(b[s.header_length + 5]);
         return s.mac_at;
       },
       E::kBadMac},
      {"last encrypted byte changed",
       [](std::string& b, const Sample& s) {
         // The digit just before the MAC, so the MAC is shown to cover the encrypted field to its
         // end.
         b[s.mac_at - 1] = OtherDigit(b[s.mac_at - 1]);
         return s.mac_at;
       },
       E::kBadMac},
      {"MAC with a non-hexadecimal digit",
       [](std::string& b, const Sample& s) { return Put(b, s.mac_at + 1, "G"); }, E::kBadMac},
      {"MAC byte changed",
       [](std::string& b, const Sample& s) {
         b[s.mac_at] = OtherDigit(b[s.mac_at]);
         return s.mac_at;
       },
       E::kBadMac},
      {"last MAC digit changed",
       [](std::string& b, const Sample& s) {
         // Together with the row before, this shows that the MAC is compared from its first digit
         // to its last.
         b.back() = OtherDigit(b.back());
         return s.mac_at;
       },
       E::kBadMac},
  };
  return alterations;
}

TEST(KeyBlockUnwrap, EachAlterationIsRefusedAtItsField) {
  for (char version : {'A', 'B', 'C', 'D'}) {
    const Sample sample = MakeSample(version);
    // The untouched sample must unwrap, or the refusals below would prove nothing.
    ASSERT_TRUE(UnwrapKeyBlock(sample.kbpk, sample.block).status.ok());
    for (const Alteration& alteration : Alterations()) {
      SCOPED_TRACE(std::string(1, version) + ": " + alteration.name);
      std::string block = sample.block;
      // The offsets always come from the untouched sample, while the change is made to a copy, so
      // rows cannot affect each other.
      const std::size_t position = alteration.change(block, sample);
      // Catches a row that happens to write what was already there and would leave the block
      // valid.
      ASSERT_NE(sample.block, block);
      const UnwrapResult unwrapped = UnwrapKeyBlock(sample.kbpk, block);
      EXPECT_EQ(alteration.error, unwrapped.status.error)
          << KeyBlockErrorName(unwrapped.status.error);
      if (position != kAnyPosition) {
        EXPECT_EQ(position, unwrapped.status.position);
      }
      // A refusal must not hand out key bytes, even when it comes late.
      EXPECT_TRUE(unwrapped.key.empty());
    }
  }
}

// Versions A and C bind alike but the version is MAC'd: one read as the
// other fails its MAC.
TEST(KeyBlockUnwrap, VariantVersionsDoNotPassForEachOther) {
  for (const auto& [from, to] : {std::pair{'A', 'C'}, std::pair{'C', 'A'}}) {
    const Sample sample = MakeSample(from);
    std::string block = sample.block;
    // Both versions take a 16-byte KBPK, an 8-byte cipher block and a MAC of 8 digits, so the
    // block still passes the length and format checks under the other letter.
    block[0] = to;
    EXPECT_EQ(KeyBlockError::kBadMac, UnwrapKeyBlock(sample.kbpk, block).status.error);
  }
}

// Any one character replaced anywhere in the block, by a digit, a letter,
// lower case, a space, a control or a non-ASCII byte, is refused.
TEST(KeyBlockUnwrap, EverySingleCharacterChangeIsRefused) {
  // The zero character is appended on its own because a string built from a literal ends at the
  // first zero. That makes 11 replacements.
  const std::string replacements = std::string("09AFZa -\x7F\xC3") + '\0';
  for (char version : {'A', 'B', 'C', 'D'}) {
    const Sample sample = MakeSample(version);
    int refused = 0;
    for (std::size_t at = 0; at < sample.block.size(); ++at) {
      for (char replacement : replacements) {
        // Putting the same character back would leave a valid block, which is rightly accepted.
        if (sample.block[at] == replacement) continue;
        std::string block = sample.block;
        block[at] = replacement;
        const UnwrapResult unwrapped = UnwrapKeyBlock(sample.kbpk, block);
        // ASSERT stops at the first accepted change, whose version and offset are enough to find
        // it.
        ASSERT_FALSE(unwrapped.status.ok()) << version << " position " << at;
        ASSERT_TRUE(unwrapped.key.empty());
        ++refused;
      }
    }
    // Guards against a loop that tested next to nothing. At most one of the 11 replacements is
    // skipped at each offset, so at least 10 are tried there, well above the 8 asked for: 2000
    // against 1600 in a block of 200 characters.
    EXPECT_LT(static_cast<int>(sample.block.size() * 8), refused);
  }
}

TEST(KeyBlockUnwrap, RefusesAKbpkOfAnotherLengthOrValue) {
  for (char version : {'A', 'B', 'C', 'D'}) {
    SCOPED_TRACE(version);
    const Sample sample = MakeSample(version);
    // 32 bytes is wrong for A, B and C but right for D, so D has 20 and 33 instead. 16 is valid
    // for each version and is left out; 0 covers an empty KBPK.
    const std::vector<std::size_t> wrong_lengths = version == 'D'
                                                       ? std::vector<std::size_t>{0, 8, 15, 20, 33}
                                                       : std::vector<std::size_t>{0, 8, 15, 32};
    for (std::size_t length : wrong_lengths) {
      const UnwrapResult unwrapped = UnwrapKeyBlock(RandomBytes(length), sample.block);
      EXPECT_EQ(KeyBlockError::kWrongKbpk, unwrapped.status.error) << length;
    }
    Bytes other = sample.kbpk;
    // The length stays valid, so the wrong value can be noticed only through the MAC.
    other[3] ^= 0x10;  // not a parity bit, which Triple-DES ignores
    const UnwrapResult unwrapped = UnwrapKeyBlock(other, sample.block);
    EXPECT_EQ(KeyBlockError::kBadMac, unwrapped.status.error);
    EXPECT_EQ(sample.mac_at, unwrapped.status.position);
    // One KBPK length a version has is not another's: an AES-128 KBPK is
    // refused for a block of version D wrapped under AES-256 by its MAC.
    if (version == 'D') {
      EXPECT_EQ(KeyBlockError::kBadMac, UnwrapKeyBlock(RandomBytes(16), sample.block).status.error);
    }
  }
}

// A block the reference builds with a valid MAC from |header| (length
// digits "0000", filled in here) and |payload|.
std::string ReferenceBlock(char version, const Bytes& kbpk, std::string header,
                           const Bytes& payload) {
  // Four characters replace four, so the header size used for the total below does not change.
  header.replace(1, 4, "0000");
  // Each payload byte takes two digits. A 16-character header with 24 payload bytes in version B
  // gives 16 + 48 + 16 = 80, written "0080". The digits must be in place before the reference
  // wraps, because the MAC covers the header.
  const std::size_t length = header.size() + 2 * payload.size() + MacHexLength(version);
  char digits[8];
  std::snprintf(digits, sizeof(digits), "%04zu", length);
  header.replace(1, 4, digits);
  return ref::Wrap(version, kbpk, header, payload);
}

// What the MAC protects but a sender could still get wrong: the key length
// field, KC and KP. Each block here carries a valid MAC.
TEST(KeyBlockUnwrap, ChecksAfterTheMac) {
  // The position is compared only for refused rows, so the accepted ones carry 0.
  struct Case {
    const char* name;
    char version;
    std::string header;
    Bytes payload;  // empty: the key with its length and zero padding
    KeyBlockError error;
    std::size_t position;
  };
  const Bytes key = RandomBytes(16);
  const Bytes kbpk16 = RandomBytes(16);
  const Bytes kbpk32 = RandomBytes(32);
  // 2 length bytes, 16 key bytes and these 6 make 24, a whole number of 8-byte cipher blocks.
  const Bytes zeros(6, 0);
  const std::string kc_good = "00" + Hex(ref::LegacyKcv('T', key, 3));
  const std::string kp_good = "01" + Hex(ref::CmacKcv('T', kbpk16, 5));
  std::string kp_bad = kp_good;
  // Changes the last digit to another hexadecimal one, so the value stays well formed and fails
  // only the comparison.
  kp_bad.back() = kp_bad.back() == '0' ? '1' : '0';
  Bytes bad_kc = ref::LegacyKcv('T', key, 3);
  bad_kc[2] ^= 0x01;
  // Builds the clear payload by hand: the key length in bits as two bytes, high byte first, then
  // filler in place of key and padding. 129 gives 00 81, which is 16 bytes and one bit.
  const auto payload_of = [&](std::size_t bits, std::size_t length) {
    Bytes payload(length, 0x5A);
    payload[0] = static_cast<uint8_t>(bits >> 8);
    payload[1] = static_cast<uint8_t>(bits);
    return payload;
  };
  // Optional blocks start at 16, right after the fixed header, so a KC placed first is refused at
  // 16, while the KP behind the 6 characters of "KS0600" is refused at 22. With no optional
  // blocks, 16 is also where the encrypted field starts, and key length errors are reported there.
  // PB fills the header to a multiple of the cipher block: 16 + 12 + 16 + 12 = 56 in the second
  // row. The two rows without it end at 23 and 28 and are refused for that.
  const std::vector<Case> cases = {
      {"valid, for comparison", 'B', "B0000P0TE00E0000", {}, KeyBlockError::kOk, 0},
      {"KC and KP that match",
       'B',
       "B0000P0TE00E0300KC0C" + kc_good + "KP10" + kp_good + "PB0C00000000",
       {},
       KeyBlockError::kOk,
       0},
      {"key length not whole bytes", 'B', "B0000P0TE00E0000", payload_of(129, 24),
       KeyBlockError::kBadKeyLength, 16},
      {"key length beyond the payload", 'B', "B0000P0TE00E0000", payload_of(176, 24),
       KeyBlockError::kBadKeyLength, 16},
      {"key length of no Triple-DES key", 'B', "B0000P0TE00E0000", payload_of(160, 24),
       KeyBlockError::kBadKeyLength, 16},
      {"key length zero", 'A', "A0000P0HE00E0000", payload_of(0, 24), KeyBlockError::kBadKeyLength,
       16},
      {"KC of another key",
       'B',
       "B0000P0TE00E0200KC0C00" + Hex(bad_kc) + "PB04",
       {},
       KeyBlockError::kKeyCheckValueMismatch,
       16},
      {"KP of another KBPK",
       'C',
       "C0000P0TE00E0300KS0600KP10" + kp_bad + "PB0A000000",
       {},
       KeyBlockError::kKbpkCheckValueMismatch,
       22},
      {"KC on an HMAC key",
       'A',
       "A0000M7HC00E0200KC0C" + kc_good + "PB04",
       {},
       KeyBlockError::kKeyCheckValueMismatch,
       16},
      {"extended length on a short block",
       'B',
       "B0000P0TE00E0200LB00020AabPB0600",
       {},
       KeyBlockError::kOk,
       0},
      {"optional blocks off the cipher block",
       'B',
       "B0000P0TE00E0100LB07abc",
       {},
       KeyBlockError::kBadOptionalBlocks,
       16},
      {"version D header off the AES block", 'D', "D0000P0TE00E0100LB0Cabcdefgh",
       payload_of(128, 32), KeyBlockError::kBadOptionalBlocks, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& kbpk = c.version == 'D' ? kbpk32 : kbpk16;
    // Rows without a payload of their own wrap the real key, so their KC and KP are compared with
    // real values.
    const Bytes payload = c.payload.empty() ? ref::Payload(key, zeros) : c.payload;
    const std::string block = ReferenceBlock(c.version, kbpk, c.header, payload);
    const UnwrapResult unwrapped = UnwrapKeyBlock(kbpk, block);
    EXPECT_EQ(c.error, unwrapped.status.error) << KeyBlockErrorName(unwrapped.status.error);
    if (c.error == KeyBlockError::kOk) {
      EXPECT_EQ(Hex(key), Hex(unwrapped.key.data(), unwrapped.key.size()));
    } else {
      EXPECT_EQ(c.position, unwrapped.status.position);
      EXPECT_TRUE(unwrapped.key.empty());
    }
  }
}

// The clear key's storage is wiped when the result releases it.
TEST(KeyBlockUnwrap, TheKeyIsWipedWhenReleased) {
  // Collects the address and length of each wipe reported. Record is static to fit a plain
  // function pointer and gets its object back through the context argument.
  struct Wipes {
    std::vector<std::pair<const void*, std::size_t>> areas;
    static void Record(const void* data, std::size_t length, void* context) {
      static_cast<Wipes*>(context)->areas.emplace_back(data, length);
    }
  };
  const Sample sample = MakeSample('D');
  Wipes wipes;
  // Taken while the key is alive and later only compared, never read through, because the storage
  // is gone by then.
  const void* key_at = nullptr;
  std::size_t key_size = 0;
  {
    const UnwrapResult unwrapped = UnwrapKeyBlock(sample.kbpk, sample.block);
    ASSERT_TRUE(unwrapped.status.ok());
    key_at = unwrapped.key.data();
    key_size = unwrapped.key.size();
    // Set only after the unwrap, so wipes of its working buffers are not recorded and what follows
    // comes from the end of this scope. Coming after the ASSERT also means that an early return
    // leaves no observer pointing at the local object.
    test_seam::SetWipeObserver(&Wipes::Record, &wipes);
  }
  // Must be removed before wipes goes out of scope, since the observer holds its address.
  test_seam::SetWipeObserver(nullptr, nullptr);
  bool wiped = false;
  for (const auto& [data, length] : wipes.areas) {
    // The wipe has to start at the key and cover at least its length; it may be longer, as the
    // storage can be larger than the key.
    wiped = wiped || (data == key_at && length >= key_size);
  }
  EXPECT_TRUE(wiped);
  // With a size of 0 the comparison above could pass without any key byte having been wiped.
  EXPECT_EQ(16u, key_size);
}

}  // namespace
}  // namespace decryptdll
