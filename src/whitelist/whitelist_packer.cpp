#include "whitelist/whitelist_packer.h"

#include <array>
#include <string>

#include "frame/hex_codec.h"
#include "frame/platform.h"
#include "whitelist/whitelist_asn1.h"

namespace decryptdll {
namespace {

// Bytes of one decoded record: three for each six-digit bound.
constexpr std::size_t kRecordBytes = kWhiteListRecordDigits / 2;

struct BinRange {
  int32_t low;
  int32_t high;
};

// The value of six decimal digits held two per byte, high digit first, or -1
// when a digit is not decimal.
int32_t DecimalBound(const uint8_t* digits) noexcept {
  int32_t value = 0;
  for (std::size_t i = 0; i < kRecordBytes / 2; ++i) {
    const int high = digits[i] >> 4;
    const int low = digits[i] & 0x0F;
    if (high > 9 || low > 9) return -1;
    value = value * 100 + high * 10 + low;
  }
  return value;
}

// Digits that ParseHexText will decode: it skips colons and hyphens.
std::size_t DecodedDigitCount(std::string_view text) noexcept {
  std::size_t digits = 0;
  for (char c : text) {
    if (c != ':' && c != '-') ++digits;
  }
  return digits;
}

// Decodes the records of |text| (spaces already removed) into |ranges|.
// Answers false for a text the white list cannot hold or a record that is not
// twelve decimal digits.
bool DecodeRecords(const std::string& text, std::vector<BinRange>& ranges) {
  if (DecodedDigitCount(text) > 2 * kWhiteListMaxClearBytes) return false;
  std::array<uint8_t, kWhiteListMaxClearBytes> clear{};
  uint32_t clear_length = 0;
  const int status = ParseHexText(text, clear.data(), clear_length);
  if (status != kParseHexOk && !(status == kParseHexEmpty && text.empty())) return false;
  if (clear_length % kRecordBytes != 0) return false;

  ranges.clear();
  for (uint32_t offset = 0; offset < clear_length; offset += kRecordBytes) {
    const int32_t low = DecimalBound(clear.data() + offset);
    const int32_t high = DecimalBound(clear.data() + offset + kRecordBytes / 2);
    if (low < 0 || high < 0) return false;
    ranges.push_back(BinRange{low, high});
  }
  return true;
}

// Appends one Bininfo with an empty setName and the bounds of |range|.
bool AppendBininfo(STACK_OF(Bininfo) * list, const ASN1_UTF8STRING* empty_name,
                   const BinRange& range) {
  Asn1Ptr<Bininfo> info(Bininfo_new());
  if (!info || Bininfo_set_setName(info.get(), empty_name) != 1) return false;

  Asn1Ptr<ASN1_INTEGER> low(ASN1_INTEGER_new());
  Asn1Ptr<ASN1_INTEGER> high(ASN1_INTEGER_new());
  if (!low || !high || ASN1_INTEGER_set(low.get(), range.low) != 1 ||
      ASN1_INTEGER_set(high.get(), range.high) != 1) {
    return false;
  }
  if (Bininfo_set_binLow(info.get(), low.get()) != 1 ||
      Bininfo_set_binHigh(info.get(), high.get()) != 1) {
    return false;
  }
  if (sk_Bininfo_push(list, info.get()) <= 0) return false;
  info.release();  // now owned by the list
  return true;
}

// Builds the Binblob of |ranges| and encodes it into |der|; answers the DER
// length, or 0 when it cannot be built or does not fit.
std::size_t EncodeBinblob(const std::vector<BinRange>& ranges,
                          std::array<uint8_t, kWhiteListMaxDerBytes>& der) {
  Asn1Ptr<Binblob> blob(Binblob_new());
  if (!blob || Binblob_set_keyblobversion(blob.get(), 1) != 1) return 0;
  if (blob->Keyinfo_keytype == nullptr) {
    blob->Keyinfo_keytype = sk_Bininfo_new_null();
    if (blob->Keyinfo_keytype == nullptr) return 0;
  }
  Asn1Ptr<ASN1_UTF8STRING> empty_name(ASN1_UTF8STRING_new());
  if (!empty_name) return 0;
  for (const BinRange& range : ranges) {
    if (!AppendBininfo(blob->Keyinfo_keytype, empty_name.get(), range)) return 0;
  }

  const int length = i2d_Binblob(blob.get(), nullptr);
  if (length <= 0 || static_cast<std::size_t>(length) > der.size()) return 0;
  unsigned char* cursor = der.data();
  if (i2d_Binblob(blob.get(), &cursor) != length) return 0;
  return static_cast<std::size_t>(length);
}

}  // namespace

std::vector<uint8_t> WhiteListPacker::Pack(std::string_view text) const {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  if (digits.size() % kWhiteListRecordDigits != 0) {
    ShowMessage(kWhiteListInputIssue);
    return {};
  }

  std::vector<BinRange> ranges;
  if (!DecodeRecords(digits, ranges)) return {};

  std::array<uint8_t, kWhiteListMaxDerBytes> der{};
  const std::size_t length = EncodeBinblob(ranges, der);
  if (length == 0) return {};

  std::string shown(2 * length, '0');
  BytesToHex(der.data(), shown.data(), static_cast<uint32_t>(length));
  ShowMessage(shown.c_str());
  return std::vector<uint8_t>(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace decryptdll
