// The text frame of the initial-key load packets, as a device reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "support/test_util.h"

namespace decryptdll::test {

// Checks the text frame (STX, "FF", Base64, CR LF, ETX, LRC over everything
// after STX) and returns the decoded inner message; fails the test and
// returns nothing when a part is wrong.
std::optional<Bytes> DecodeTextPacket(const uint8_t* packet, std::size_t length);

}  // namespace decryptdll::test
