// Optional blocks of an ANSI X9.143 key block header: an identifier of two
// characters, a length (two hexadecimal digits, or the extended form "00",
// two digits giving the count of length digits, then that many) that counts
// the whole block, and printable content. The formats of the blocks the
// library reads: KS (key set identifier), IK (AES DUKPT initial key
// identifier), KC and KP (check values of the wrapped key and of the KBPK),
// TS (time stamp) and PB (padding); every other block is kept as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "keyblock/key_block_error.h"

namespace decryptdll {

struct OptionalBlock {
  std::string id;     // two characters
  std::string value;  // the content, without identifier and length
};

// The shortest block (identifier and a two-digit length), and the longest
// content of the two-digit form.
inline constexpr std::size_t kOptionalBlockOverhead = 4;
inline constexpr std::size_t kMaxShortOptionalBlockLength = 0xFF;

// IsOptionalBlockId answers whether |id| is two characters 0-9, A-Z, a-z.
bool IsOptionalBlockId(std::string_view id) noexcept;

// CheckOptionalBlockValue answers kOk or kBadOptionalBlockValue: every
// content is printable ASCII; KS is upper-case hex, IK 16 upper-case hex
// digits, KC and KP the KCV algorithm (00 legacy, 01 CMAC) followed by 2 to
// 16 bytes of upper-case hex, TS an ISO 8601 UTC time (basic
// 20200818221218Z or extended 2020-08-18T22:12:18Z, either with a decimal
// fraction of the second), PB any printable characters.
KeyBlockError CheckOptionalBlockValue(const OptionalBlock& block) noexcept;

// OptionalBlockLength is the length of the written block: the two-digit
// form while it fits (at most 255 characters), else the extended form with
// four length digits ("00" "04" "LLLL"); 0 when even that cannot hold it.
std::size_t OptionalBlockLength(const OptionalBlock& block) noexcept;

// AppendOptionalBlock writes |block| in the form OptionalBlockLength counts.
void AppendOptionalBlock(const OptionalBlock& block, std::string& out);

// ReadOptionalBlock reads one block of |text| from |at| (identifier and
// length checked, content not): on success |block| holds it and |at| moves
// past it; otherwise kBadOptionalBlocks with the position of the bad field.
KeyBlockStatus ReadOptionalBlock(std::string_view text, std::size_t& at, OptionalBlock& block);

}  // namespace decryptdll
