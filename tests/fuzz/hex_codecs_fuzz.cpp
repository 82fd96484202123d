// The hex converters on arbitrary text: no overrun, and the strict decoders
// agree with one another and with BytesToHex on what they accept.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/hex_codec.h"
#include "fuzz_input.h"

using namespace decryptdll;
using namespace decryptdll::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const int max_bytes = input.Small(0, 40);
  const auto rest = input.Rest();
  Text text(std::string(rest.begin(), rest.end()));
  const std::string_view view(text.c_str(), static_cast<std::size_t>(text.length()));

  // HexToBytes writes at most |max_bytes| bytes.
  Buffer bounded(static_cast<std::size_t>(max_bytes));
  const int written = HexToBytes(view, bounded.data(), max_bytes);
  FUZZ_CHECK(written >= -1 && written <= max_bytes);

  // ParseHexText needs half the text; on success its bytes print back as the
  // text without separators, in upper case.
  Buffer parsed(view.size() / 2);
  uint32_t parsed_length = 0;
  const int parse = ParseHexText(view, parsed.data(), parsed_length);
  FUZZ_CHECK(parsed_length <= view.size() / 2);
  if (parse == kParseHexOk) {
    std::string digits;
    for (char c : view) {
      if (c == ' ' || c == ':' || c == '-') continue;
      digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    Buffer printed(2 * parsed_length);
    BytesToHex(parsed.data(), printed.chars(), parsed_length);
    FUZZ_CHECK(std::string(printed.chars(), printed.size()) == digits);
    // Separator-free even text: the strict bounded decoder agrees.
    if (digits.size() == view.size() && digits.size() >= 2) {
      Buffer strict(digits.size() / 2);
      FUZZ_CHECK(HexToBytes(view, strict.data(), static_cast<int>(strict.size())) ==
                 static_cast<int>(strict.size()));
      FUZZ_CHECK(std::memcmp(strict.data(), parsed.data(), strict.size()) == 0);
    }
  }

  // The lenient decoders never fail and stay within their output.
  Buffer pairs(view.size() / 2);
  DecodeHexPairs(text.c_str(), pairs.data(), text.length());
  for (std::size_t i = 0; i + 1 < view.size(); i += 2) (void)HexPairToByte(view[i], view[i + 1]);
  if (rest.size() >= 3) FUZZ_CHECK(KcvToHex(rest.data()).size() == 6);
  return 0;
}
