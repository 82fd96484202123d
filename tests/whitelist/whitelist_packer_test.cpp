#include "whitelist/whitelist_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DecryptDLL.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "whitelist/der_reference.h"
#include "whitelist/whitelist_asn1.h"

namespace decryptdll::test {
namespace {

// A value written between double quotes keeps its spaces.
std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Six decimal digits of |value| (below 1,000,000).
std::string SixDigits(uint32_t value) {
  std::string digits(6, '0');
  for (int i = 5; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  return digits;
}

struct ExportResult {
  int32_t result;
  Bytes out;
  uint32_t out_length;
};

constexpr uint8_t kSentinel = 0xA5;
constexpr uint32_t kLengthSentinel = 0xDEADBEEF;

// Calls the export with a sentinel-filled 1,024-byte buffer and length.
ExportResult CallExport(const char* text, int32_t count) {
  ExportResult r{0, Bytes(1024, kSentinel), kLengthSentinel};
  r.result = PackWhiteListASN_1(text, count, r.out.data(), &r.out_length);
  return r;
}

ExportResult CallExport(const std::string& text) {
  return CallExport(text.c_str(), static_cast<int32_t>(text.size()));
}

// Known answers: Pack and the export give the hand-built DER, and the
// operator sees it as upper-case hex under the application title.
TEST(WhiteListPacker, PacksKnownLists) {
  const auto vectors = LoadTestVectors("whitelist/binblob_der.txt");
  ASSERT_GE(vectors.size(), 10u);
  for (const TestVector& v : vectors) {
    SCOPED_TRACE(v.Where() + " " + v.Get("Name"));
    const std::string text = Unquote(v.Get("Text"));
    const Bytes expected = v.Bytes("Der");

    MessageRecorder recorder;
    EXPECT_EQ(Hex(WhiteListPacker().Pack(text)), Hex(expected));

    const ExportResult r = CallExport(text);
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.out_length, expected.size());
    EXPECT_EQ(Hex(r.out.data(), r.out_length), Hex(expected));
    for (std::size_t i = r.out_length; i < r.out.size(); ++i) ASSERT_EQ(r.out[i], kSentinel) << i;

    ASSERT_EQ(recorder.messages().size(), 2u);
    for (const RecordedMessage& m : recorder.messages()) {
      EXPECT_EQ(m.text, Hex(expected));
      EXPECT_EQ(m.caption, "DecryptDLL");
      EXPECT_EQ(m.type, 0u);  // OK button
    }
  }
}

TEST(WhiteListPacker, ShowsUpperCaseHexPairs) {
  MessageRecorder recorder;
  ASSERT_EQ(CallExport("454757454757").result, 1);
  ASSERT_EQ(recorder.texts(),
            std::vector<std::string>{"3013020101310E300C0C00020306F065020306F065"});
}

// Random lists against the literal reference encoder: the SET OF order is
// the DER order whatever order the records come in.
TEST(WhiteListPacker, MatchesReferenceEncoderOnRandomLists) {
  MessageRecorder recorder;
  for (int round = 0; round < 50; ++round) {
    const Bytes random = RandomBytes(1 + 70 * 8);
    const std::size_t records = 1 + random[0] % 70;  // at most 70 * 14 + 11 DER bytes
    std::vector<ReferenceRange> ranges;
    std::string text;
    for (std::size_t i = 0; i < records; ++i) {
      const uint8_t* r = random.data() + 1 + 8 * i;
      const uint32_t low = (r[0] << 16 | r[1] << 8 | r[2]) % 1000000;
      const uint32_t high = (r[4] << 16 | r[5] << 8 | r[6]) % 1000000;
      ranges.push_back({low, high});
      text += SixDigits(low) + SixDigits(high);
      if (r[3] & 1) text += ' ';
    }
    const Bytes expected = DerBinblob(ranges);
    ASSERT_LE(expected.size(), 1024u);
    const ExportResult r = CallExport(text);
    ASSERT_EQ(r.result, 1) << text;
    EXPECT_EQ(Hex(r.out.data(), r.out_length), Hex(expected)) << text;

    // The packed list decodes back to its records and re-encodes alike.
    const unsigned char* cursor = r.out.data();
    Asn1Ptr<Binblob> blob(d2i_Binblob(nullptr, &cursor, static_cast<long>(r.out_length)));
    ASSERT_TRUE(blob);
    EXPECT_EQ(cursor, r.out.data() + r.out_length);
    EXPECT_EQ(ASN1_INTEGER_get(blob->keyblobversion), 1);
    ASSERT_EQ(static_cast<std::size_t>(sk_Bininfo_num(blob->Keyinfo_keytype)), records);
    std::vector<std::pair<long, long>> decoded, given;
    for (int i = 0; i < sk_Bininfo_num(blob->Keyinfo_keytype); ++i) {
      const Bininfo* info = sk_Bininfo_value(blob->Keyinfo_keytype, i);
      EXPECT_EQ(ASN1_STRING_length(info->setName), 0);
      decoded.emplace_back(ASN1_INTEGER_get(info->binLow), ASN1_INTEGER_get(info->binHigh));
    }
    for (const ReferenceRange& range : ranges) given.emplace_back(range.low, range.high);
    std::sort(decoded.begin(), decoded.end());
    std::sort(given.begin(), given.end());
    EXPECT_EQ(decoded, given);
    const int length = i2d_Binblob(blob.get(), nullptr);
    ASSERT_EQ(length, static_cast<int>(r.out_length));
  }
}

TEST(WhiteListPacker, TwoRecordsInEitherOrderEncodeAlike) {
  MessageRecorder recorder;
  const Bytes forward = WhiteListPacker().Pack("400000499999 510000559999");
  const Bytes backward = WhiteListPacker().Pack("510000559999 400000499999");
  ASSERT_FALSE(forward.empty());
  EXPECT_EQ(Hex(forward), Hex(backward));
  EXPECT_EQ(Hex(forward), Hex(DerBinblob({{400000, 499999}, {510000, 559999}})));
}

// The largest list that fits: 101 records of 10 DER bytes each make a SET OF
// of 1,010 bytes (31 82 03 F2) in a Binblob of 1,017 (30 82 03 F9), 1,021
// bytes in all. One more record needs 1,031 bytes and is refused.
TEST(WhiteListPacker, EncodingLimitIs1024Bytes) {
  MessageRecorder recorder;
  Bytes expected = FromHex("30 82 03 F9 02 01 01 31 82 03 F2");
  for (int i = 0; i < 101; ++i) {
    const Bytes record = FromHex("30 08 0C 00 02 01 00 02 01 00");
    expected.insert(expected.end(), record.begin(), record.end());
  }
  const ExportResult fits = CallExport(Repeat("000000000000", 101));
  ASSERT_EQ(fits.result, 1);
  EXPECT_EQ(fits.out_length, 1021u);
  EXPECT_EQ(Hex(fits.out.data(), fits.out_length), Hex(expected));

  recorder.Clear();
  const ExportResult too_long = CallExport(Repeat("000000000000", 102));
  EXPECT_EQ(too_long.result, 0);
  EXPECT_EQ(too_long.out_length, kLengthSentinel);
  EXPECT_EQ(too_long.out, Bytes(1024, kSentinel));
  EXPECT_TRUE(recorder.messages().empty());
}

struct Refusal {
  const char* name;
  std::string text;
  bool shows_issue;  // the length test fails and the operator is told
};

class WhiteListRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(WhiteListRefusal, ReturnsZeroAndWritesNothing) {
  const Refusal& c = GetParam();
  MessageRecorder recorder;
  EXPECT_TRUE(WhiteListPacker().Pack(c.text).empty());
  const ExportResult r = CallExport(c.text);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.out_length, kLengthSentinel);
  EXPECT_EQ(r.out, Bytes(1024, kSentinel));
  if (c.shows_issue) {
    ASSERT_EQ(recorder.messages().size(), 2u);
    for (const RecordedMessage& m : recorder.messages()) {
      EXPECT_EQ(m.text, "In Put Clear White List Issue!");
      EXPECT_EQ(m.caption, "DecryptDLL");
      EXPECT_EQ(m.type, 0u);
    }
  } else {
    EXPECT_TRUE(recorder.messages().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhiteListRefusal,
    testing::Values(Refusal{"ElevenDigits", "45475745475", true},
                    Refusal{"ThirteenDigits", "4547574547570", true},
                    Refusal{"ElevenDigitsAfterSpaces", "45 47 57 45 47 5", true},
                    Refusal{"ColonsCountTowardsLength", "45:47:57:45:47:57", true},
                    Refusal{"HyphensCountTowardsLength", "454757-454757", true},
                    Refusal{"RecordAndAHalf", "454757454757454757", true},
                    Refusal{"HexLetterInRecord", "45475745475A", false},
                    Refusal{"LowerHexLetterInRecord", "a54757454757", false},
                    Refusal{"SecondRecordNotDecimal", "454757454757F00000000000", false},
                    Refusal{"NotAHexDigit", "4547574547G7", false},
                    Refusal{"OddDigitCount", "454757:45475", false},
                    Refusal{"PartialRecord", "4547-5745-47", false},
                    Refusal{"OverClearCapacity", Repeat("000000000000", 171), false},
                    Refusal{"FarOverClearCapacity", Repeat("123456123456", 1000), false}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(PackWhiteListASN1, UsesOnlyCountCharacters) {
  MessageRecorder recorder;
  const ExportResult cut = CallExport("454757454757999", 12);
  ASSERT_EQ(cut.result, 1);
  EXPECT_EQ(Hex(cut.out.data(), cut.out_length), "3013020101310E300C0C00020306F065020306F065");

  const ExportResult none = CallExport("454757454757", 0);
  ASSERT_EQ(none.result, 1);
  EXPECT_EQ(Hex(none.out.data(), none.out_length), "30050201013100");

  // Thirteen characters: the length test refuses.
  EXPECT_EQ(CallExport("4547574547579", 13).result, 0);
}

TEST(PackWhiteListASN1, StopsAtTheTerminator) {
  MessageRecorder recorder;
  char text[32] = "454757454757";
  std::memset(text + 13, '1', sizeof(text) - 13);  // not NUL-terminated after the text
  const ExportResult r = CallExport(text, static_cast<int32_t>(sizeof(text)));
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(Hex(r.out.data(), r.out_length), "3013020101310E300C0C00020306F065020306F065");
}

TEST(PackWhiteListASN1, RefusesNegativeCount) {
  MessageRecorder recorder;
  const ExportResult r = CallExport("454757454757", -1);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.out_length, kLengthSentinel);
  EXPECT_TRUE(recorder.messages().empty());
}

}  // namespace
}  // namespace decryptdll::test
