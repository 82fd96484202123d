// Base64 of RFC 4648 (standard alphabet, '=' padding, no line breaks), with
// the decoder's own rules for where a text begins and ends.
#pragma once

#include <cstdint>

namespace decryptdll {

// Base64Encode writes the text of |in_length| bytes and a NUL to |out|, which
// holds 4 * ceil(in_length / 3) + 1 bytes. A length of 0 or less writes the
// NUL only.
void Base64Encode(char* out, const uint8_t* in, int32_t in_length) noexcept;

// Base64Decode decodes the NUL-terminated |in| into at most |max_out| bytes
// (0: no limit). A leading "+ " is skipped; a leading carriage return gives 0;
// decoding ends at a NUL or carriage return after a group, or after a group
// whose fourth character is '='. Returns the bytes written, or -1 for an
// invalid character or an exceeded limit (bytes written before stay).
int Base64Decode(uint8_t* out, const char* in, int32_t max_out) noexcept;

}  // namespace decryptdll
