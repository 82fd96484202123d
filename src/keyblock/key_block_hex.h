// The hexadecimal fields of a key block: the encrypted key field and the
// MAC, upper-case digits only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace decryptdll {

// DecodeUpperHex decodes |text| (twice |out|'s size) into |out|; it returns
// the index of the first character that is not 0-9 or A-F, or npos when
// every one is.
std::size_t DecodeUpperHex(std::string_view text, std::span<uint8_t> out) noexcept;

// AppendUpperHex appends the upper-case hexadecimal of |bytes| to |out|.
void AppendUpperHex(std::span<const uint8_t> bytes, std::string& out);

}  // namespace decryptdll
