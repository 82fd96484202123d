// The PIN-line reader on simdjson's On Demand parser (built when the tool
// finds simdjson). It reads the values as raw tokens, views of the line
// itself: no secret is copied into the parser's buffers, and only values
// whose characters are their value (no escape) are taken.
#include <simdjson.h>

#include <cstdint>
#include <string_view>

#include "pin_line_reader.h"

namespace decryptdll_tool {
namespace {

namespace od = simdjson::ondemand;

// The members a PIN line may have, as bits.
enum Member : unsigned { kOp = 1, kBdk = 2, kKsn = 4, kPan = 8, kBlock = 16, kId = 32 };
constexpr unsigned kRequired = kOp | kBdk | kKsn | kPan | kBlock;

unsigned MemberOf(std::string_view key) noexcept {
  if (key == "op") return kOp;
  if (key == "bdk") return kBdk;
  if (key == "ksn") return kKsn;
  if (key == "pan") return kPan;
  if (key == "block") return kBlock;
  if (key == "id") return kId;
  return 0;
}

// A raw token without the whitespace simdjson keeps after it.
std::string_view Trimmed(std::string_view token) noexcept {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\r' ||
                            token.back() == '\n')) {
    token.remove_suffix(1);
  }
  return token;
}

// An id whose JSON text is the one nlohmann-json writes back for it: a
// plain string, true, false, null, or an integer of at most 18 digits
// without a leading zero (so within both 64-bit ranges) other than -0.
bool IsPlainIdToken(std::string_view token) noexcept {
  if (IsPlainStringToken(token)) return true;
  if (token == "true" || token == "false" || token == "null") return true;
  std::string_view digits = token;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  if (digits.front() == '0') return digits.size() == 1 && token.size() == 1;
  return true;
}

class SimdjsonPinLineReader final : public PinLineReader {
 public:
  bool Read(std::string_view line, PinLineText& text) override {
    od::document document;
    if (parser_.iterate(line.data(), line.size(), line.size() + kLinePadding).get(document)) {
      return false;
    }
    od::object object;
    if (document.get_object().get(object)) return false;
    unsigned seen = 0;
    text.id.clear();
    for (auto member : object) {
      od::field field;
      if (std::move(member).get(field)) return false;
      std::string_view key;
      if (field.unescaped_key().get(key)) return false;
      const unsigned which = MemberOf(key);
      // Another member, or one given twice (the normal path takes the last).
      if (which == 0 || (seen & which) != 0) return false;
      seen |= which;
      const std::string_view token = Trimmed(field.value().raw_json_token());
      if (which == kId) {
        if (!IsPlainIdToken(token)) return false;
        text.id.assign(token);
        continue;
      }
      // A plain string, whose characters are its value: the parser takes a
      // raw token without checking its escapes, so a value with one goes
      // to the normal path, whose parser does. What the characters may be
      // (hex digits, decimal digits, "pin") is checked where each is read.
      if (!IsPlainStringToken(token)) return false;
      const std::string_view value = token.substr(1, token.size() - 2);
      switch (which) {
        case kOp:
          if (value != "pin") return false;
          break;
        case kBdk:
          text.bdk = value;
          break;
        case kKsn:
          text.ksn = value;
          break;
        case kPan:
          text.pan = value;
          break;
        default:
          text.block = value;
          break;
      }
    }
    // Nothing after the object: its end is the end of the document.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return false;
    return (seen & kRequired) == kRequired;
  }

 private:
  od::parser parser_;
};

}  // namespace

std::unique_ptr<PinLineReader> MakeSimdjsonPinLineReader() {
  return std::make_unique<SimdjsonPinLineReader>();
}

}  // namespace decryptdll_tool
