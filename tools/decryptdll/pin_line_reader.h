// Recognising the batch lines that the PIN fast path serves: a JSON object
// with "op":"pin", the strings "bdk", "ksn", "pan" and "block" and an
// optional "id", and nothing else. The reader answers only for a line that
// the batch command's own JSON parser reads as that same object; any doubt
// (another member, a value with an escape, a number id of another form, a
// duplicate member, bad JSON) is a line for the normal path, which then
// gives its own answer or error.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace decryptdll_tool {

// The members of a PIN line. The four values are views of the line's own
// characters between the quotes (the simdjson reader, which leaves escapes
// as written: its caller takes only values of hex or decimal digits, which
// an escape never is, and "pin") or of the reader's decoded copy (the
// nlohmann-json reader), valid until the reader's next Read.
struct PinLineText {
  std::string_view bdk;
  std::string_view ksn;
  std::string_view pan;
  std::string_view block;
  // The "id" as the normal path writes it into the answer (its JSON text),
  // or empty when the line has none.
  std::string id;
};

// Bytes past the end of a line that must be readable: simdjson reads up to
// this far beyond its input.
inline constexpr std::size_t kLinePadding = 64;

class PinLineReader {
 public:
  virtual ~PinLineReader() = default;
  // Reads |line|, whose bytes are readable up to kLinePadding beyond its
  // end; true with |text| set for a PIN line.
  virtual bool Read(std::string_view line, PinLineText& text) = 0;
};

// True when the tool was built with simdjson.
bool HaveSimdjson();
// The simdjson reader (pin_line_simdjson.cpp, in a build with simdjson).
std::unique_ptr<PinLineReader> MakeSimdjsonPinLineReader();

// A reader on simdjson when built with it and |simdjson| is true, otherwise
// on nlohmann-json. One per thread.
std::unique_ptr<PinLineReader> MakePinLineReader(bool simdjson);

// Shared by the readers: whether |text| is a plain JSON string token, a
// quote, printable ASCII other than a quote or backslash, a quote (so that
// its characters are its value and the normal path writes it back the same).
bool IsPlainStringToken(std::string_view text) noexcept;

}  // namespace decryptdll_tool
