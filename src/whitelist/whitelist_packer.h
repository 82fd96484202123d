// WhiteListPacker turns a clear white list, hex text of 12-digit card number
// ranges, into the DER of a Binblob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace decryptdll {

// Text shown when the clear white list is not made of whole 12-digit records.
inline constexpr const char* kWhiteListInputIssue = "In Put Clear White List Issue!";

// Capacity of the decoded clear white list and of the packed DER.
inline constexpr std::size_t kWhiteListMaxClearBytes = 1024;
inline constexpr std::size_t kWhiteListMaxDerBytes = 1024;

// Digits of one record: six for the low bound, six for the high bound.
inline constexpr std::size_t kWhiteListRecordDigits = 12;

class WhiteListPacker {
 public:
  // Pack removes the spaces from |text|, decodes each 12-digit record into one
  // Bininfo (empty setName, binLow the decimal value of the first six digits,
  // binHigh that of the last six), encodes the Binblob (version 1) as DER and
  // shows the DER to the operator as upper-case hex. A text whose length
  // without spaces is not a multiple of 12 shows kWhiteListInputIssue. The
  // result is empty on any refusal: that length, a record that is not twelve
  // decimal digits, more than 1,024 decoded bytes or more than 1,024 DER bytes.
  std::vector<uint8_t> Pack(std::string_view text) const;
};

}  // namespace decryptdll
