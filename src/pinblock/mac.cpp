// MAC computation: HMAC-SHA-256 under a Triple-DES DUKPT MAC key (20-digit
// KSN) or an AES DUKPT message-authentication key (24-digit KSN).
#include "pinblock/mac.h"

#include <cstring>

#include "dukpt/dukpt.h"
#include "frame/hex_codec.h"
#include "frame/secure_bytes.h"
#include "hash/hash.h"

namespace decryptdll {
namespace {

constexpr std::size_t kBdkDigits = 32;
constexpr std::size_t kTdesKsnDigits = 20;
constexpr std::size_t kAesKsnDigits = 24;

// A text with its spaces removed and its letters in upper case, held in a
// fixed buffer; |fits| is false when the compacted text exceeds it. The
// buffer is wiped when it goes out of scope, since the BDK text is key
// material.
template <std::size_t Capacity>
struct CompactText {
  CompactText(const CompactText&) = delete;
  CompactText& operator=(const CompactText&) = delete;
  ~CompactText() { Cleanse(chars, length); }

  explicit CompactText(std::string_view text) noexcept {
    for (const char c : text) {
      if (c == ' ') continue;
      if (length == Capacity) {
        fits = false;
        return;
      }
      chars[length++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  std::string_view view() const noexcept { return std::string_view(chars, length); }

  char chars[Capacity];
  std::size_t length = 0;
  bool fits = true;
};

// Decodes validated hex digits (no separators) into exactly |size| bytes.
bool DecodeExactly(std::string_view digits, uint8_t* out, uint32_t size) noexcept {
  uint32_t written = 0;
  return ParseHexText(digits, out, written) == kParseHexOk && written == size;
}

}  // namespace

bool IsHexText(std::string_view text) noexcept {
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == ' ') continue;
    if (HexDigitValue(c) < 0) return false;
    ++digits;
  }
  return digits != 0 && digits % 2 == 0;
}

int32_t ComputeDukptMac(std::string_view ksn_text, std::string_view bdk_text,
                        std::string_view message_text, uint8_t mac[32],
                        uint32_t* mac_length) noexcept {
  // Spaces are dropped and letters raised; a text too long for its buffer
  // cannot pass the checks below anyway.
  const CompactText<2 * kMacMaxMessage> message(message_text);
  const CompactText<kBdkDigits> bdk(bdk_text);
  const CompactText<kAesKsnDigits> ksn(ksn_text);

  // Every check comes before any key is derived.
  if (!message.fits || !IsHexText(message.view())) return 0;
  if (!bdk.fits || !IsHexText(bdk.view()) || bdk.length != kBdkDigits) return 0;
  if (!ksn.fits || !IsHexText(ksn.view()) ||
      (ksn.length != kTdesKsnDigits && ksn.length != kAesKsnDigits)) {
    return 0;
  }

  Key16 bdk_bytes;
  uint8_t ksn_bytes[kAesKsnDigits / 2] = {};
  const uint32_t ksn_size = static_cast<uint32_t>(ksn.length / 2);
  if (!DecodeExactly(bdk.view(), bdk_bytes.data(), 16) ||
      !DecodeExactly(ksn.view(), ksn_bytes, ksn_size)) {
    return 0;
  }

  Key16 key;
  if (ksn.length == kTdesKsnDigits) {
    // ANSI X9.24-1: the transaction key of the counter with the MAC variant.
    // A zero counter names no transaction key; it is refused.
    if (KsnCounter(ksn_bytes) == 0) return 0;
    if (!DeriveDukptKey(bdk_bytes.data(), ksn_bytes, kDukptMac, key.data(), nullptr)) return 0;
  } else {
    // ANSI X9.24-3: AES-128 working key for message authentication both ways.
    if (!AesDukptDeriver::DeriveWorkingKey(bdk_bytes.data(), kAesKey128, kUsageMacBoth, kAesKey128,
                                           ksn_bytes, AesKsnCounter(ksn_bytes), key.data())) {
      return 0;
    }
  }

  uint8_t message_bytes[kMacMaxMessage];
  uint32_t message_size = 0;
  if (ParseHexText(message.view(), message_bytes, message_size) != kParseHexOk) return 0;

  uint8_t result[kMacLength];
  HmacSha256(key.span(), std::span<const uint8_t>(message_bytes, message_size), result);
  *mac_length = kMacLength;
  std::memcpy(mac, result, kMacLength);
  Cleanse(result, sizeof(result));
  return 1;
}

}  // namespace decryptdll
