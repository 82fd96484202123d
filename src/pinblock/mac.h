// Message authentication: HMAC-SHA-256 of a message under a DUKPT working
// key (the ANSI X9.24-1 MAC variant, or the ANSI X9.24-3 AES DUKPT key for
// message authentication both ways). What the MAC export calls.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace decryptdll {

// The largest message MacDataAlgrithm accepts, in bytes, and the MAC length.
inline constexpr uint32_t kMacMaxMessage = 4032;
inline constexpr uint32_t kMacLength = 32;

// IsHexText answers whether |text|, with every space removed, is a non-empty,
// even-length run of the digits 0-9, A-F and a-f.
bool IsHexText(std::string_view text) noexcept;

// Body of MacDataAlgrithm on texts already cut to their counts. Returns 1
// with the MAC and its length written, or 0 with nothing written for a
// refused input: a message that is not hex text or longer than
// kMacMaxMessage bytes, a BDK that is not 32 hex digits, a KSN that is not 20
// or 24 hex digits, or a 20-digit KSN whose transaction counter is zero.
int32_t ComputeDukptMac(std::string_view ksn_text, std::string_view bdk_text,
                        std::string_view message_text, uint8_t mac[32],
                        uint32_t* mac_length) noexcept;

}  // namespace decryptdll
