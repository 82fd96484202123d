// Optional blocks: identifiers, the two length forms and the content formats
// of the blocks the library reads (ANSI X9.143 optional blocks KS, IK, KC,
// KP, TS and PB).
#include "keyblock/optional_block.h"

#include <cstdint>

#include "frame/hex_codec.h"

namespace decryptdll {
namespace {

bool IsPrintable(char c) noexcept { return c >= 0x20 && c <= 0x7E; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsUpperHexDigit(char c) noexcept { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

bool IsUpperHex(std::string_view text) noexcept {
  for (char c : text) {
    if (!IsUpperHexDigit(c)) return false;
  }
  return true;
}

// The value of |count| decimal digits at |text|, or -1.
int Decimal(std::string_view text) noexcept {
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The value of upper-case hex digits, or -1.
long UpperHex(std::string_view text) noexcept {
  long value = 0;
  for (char c : text) {
    if (!IsUpperHexDigit(c)) return -1;
    value = value * 16 + HexDigitValue(c);
  }
  return value;
}

int DaysInMonth(int year, int month) noexcept {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// TS: the date and time of day in ISO 8601 basic (YYYYMMDDhhmmss) or
// extended (YYYY-MM-DDThh:mm:ss) form, an optional decimal fraction of the
// second, and the UTC designator Z.
bool IsUtcTimeStamp(std::string_view text) noexcept {
  if (text.empty() || text.back() != 'Z') return false;
  text.remove_suffix(1);
  const bool extended = text.size() >= 19 && text[4] == '-';
  const std::size_t length = extended ? 19 : 14;
  if (text.size() < length) return false;
  std::string_view fraction = text.substr(length);
  if (!fraction.empty()) {
    if (fraction.size() < 2 || fraction[0] != '.' || Decimal(fraction.substr(1)) < 0) return false;
  }
  int year, month, day, hour, minute, second;
  if (extended) {
    if (text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return false;
    year = Decimal(text.substr(0, 4));
    month = Decimal(text.substr(5, 2));
    day = Decimal(text.substr(8, 2));
    hour = Decimal(text.substr(11, 2));
    minute = Decimal(text.substr(14, 2));
    second = Decimal(text.substr(17, 2));
  } else {
    year = Decimal(text.substr(0, 4));
    month = Decimal(text.substr(4, 2));
    day = Decimal(text.substr(6, 2));
    hour = Decimal(text.substr(8, 2));
    minute = Decimal(text.substr(10, 2));
    second = Decimal(text.substr(12, 2));
  }
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || minute < 0 || second < 0) {
    return false;
  }
  // Second 60: a leap second.
  return day <= DaysInMonth(year, month) && hour <= 23 && minute <= 59 && second <= 60;
}

// KC and KP: the KCV algorithm, 00 (legacy: the key's encryption of a zero
// block) or 01 (CMAC of a zero block), then 2 to 16 bytes of check value.
bool IsCheckValueBlock(std::string_view text) noexcept {
  if (text.size() < 2 + 4 || text.size() > 2 + 32 || text.size() % 2 != 0) return false;
  const std::string_view algorithm = text.substr(0, 2);
  return (algorithm == "00" || algorithm == "01") && IsUpperHex(text.substr(2));
}

}  // namespace

bool IsOptionalBlockId(std::string_view id) noexcept {
  if (id.size() != 2) return false;
  for (char c : id) {
    if (!IsDigit(c) && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

KeyBlockError CheckOptionalBlockValue(const OptionalBlock& block) noexcept {
  for (char c : block.value) {
    if (!IsPrintable(c)) return KeyBlockError::kBadOptionalBlockValue;
  }
  const std::string_view id = block.id;
  const std::string_view value = block.value;
  bool valid = true;
  if (id == "KS") {
    valid = !value.empty() && IsUpperHex(value);
  } else if (id == "IK") {
    valid = value.size() == 16 && IsUpperHex(value);
  } else if (id == "KC" || id == "KP") {
    valid = IsCheckValueBlock(value);
  } else if (id == "TS") {
    valid = IsUtcTimeStamp(value);
  }
  return valid ? KeyBlockError::kOk : KeyBlockError::kBadOptionalBlockValue;
}

std::size_t OptionalBlockLength(const OptionalBlock& block) noexcept {
  const std::size_t short_length = kOptionalBlockOverhead + block.value.size();
  if (short_length <= kMaxShortOptionalBlockLength) return short_length;
  // Identifier, "00", "04" and four length digits.
  const std::size_t extended_length = 10 + block.value.size();
  return extended_length <= 0xFFFF ? extended_length : 0;
}

void AppendOptionalBlock(const OptionalBlock& block, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::size_t length = OptionalBlockLength(block);
  out += block.id;
  if (length <= kMaxShortOptionalBlockLength) {
    out += kDigits[length >> 4];
    out += kDigits[length & 0xF];
  } else {
    out += "0004";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(length >> shift) & 0xF];
  }
  out += block.value;
}

KeyBlockStatus ReadOptionalBlock(std::string_view text, std::size_t& at, OptionalBlock& block) {
  const std::size_t start = at;
  const auto refuse = [](std::size_t position) {
    return KeyBlockStatus{KeyBlockError::kBadOptionalBlocks, position};
  };
  if (text.size() < start + kOptionalBlockOverhead) return refuse(start);
  const std::string_view id = text.substr(start, 2);
  if (!IsOptionalBlockId(id)) return refuse(start);
  long length = UpperHex(text.substr(start + 2, 2));
  std::size_t overhead = kOptionalBlockOverhead;
  if (length == 0) {
    // The extended form: the count of length digits, then the length.
    if (text.size() < start + 6) return refuse(start + 4);
    const long digits = UpperHex(text.substr(start + 4, 2));
    if (digits < 1 || digits > 4) return refuse(start + 4);
    overhead = 6 + static_cast<std::size_t>(digits);
    if (text.size() < start + overhead) return refuse(start + 6);
    length = UpperHex(text.substr(start + 6, static_cast<std::size_t>(digits)));
    if (length < 0 || static_cast<std::size_t>(length) < overhead) return refuse(start + 6);
  } else if (length < 0 || static_cast<std::size_t>(length) < overhead) {
    return refuse(start + 2);
  }
  const auto total = static_cast<std::size_t>(length);
  if (text.size() - start < total) return refuse(start + 2);
  block.id.assign(id);
  block.value.assign(text.substr(start + overhead, total - overhead));
  at = start + total;
  return {};
}

}  // namespace decryptdll
