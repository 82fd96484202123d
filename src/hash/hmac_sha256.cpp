// HMAC-SHA-256 (RFC 2104, FIPS 198-1) on the library's SHA-256.
#include <algorithm>
#include <cstring>

#include "frame/secure_bytes.h"
#include "hash/hash.h"

namespace decryptdll {
namespace {

constexpr std::size_t kHmacBlock = 64;

// Sha256Update takes 32-bit lengths; a longer message goes in parts.
void UpdateWhole(Sha256Context* context, std::span<const uint8_t> data) noexcept {
  constexpr std::size_t kPart = std::size_t{1} << 30;
  while (!data.empty()) {
    const std::size_t part = std::min(data.size(), kPart);
    Sha256Update(context, data.data(), static_cast<uint32_t>(part));
    data = data.subspan(part);
  }
}

}  // namespace

void HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message,
                uint8_t out[32]) noexcept {
  // K0: the key padded with zeros to the block, or its digest when longer.
  SecureBytes<kHmacBlock> k0;
  Sha256Context context;
  if (key.size() > kHmacBlock) {
    Sha256Init(&context);
    UpdateWhole(&context, key);
    Sha256Final(&context, k0.data());
  } else if (!key.empty()) {
    std::memcpy(k0.data(), key.data(), key.size());
  }

  // The padded key block and then the message (or the inner digest) are
  // hashed in turn, so the message is read where it lies rather than copied
  // behind the pad into a work area.
  SecureBytes<kHmacBlock> pad;
  SecureBytes<kSha256Length> inner;
  for (std::size_t i = 0; i < kHmacBlock; ++i) pad[i] = k0[i] ^ 0x36;
  Sha256Init(&context);
  Sha256Update(&context, pad.data(), kHmacBlock);
  UpdateWhole(&context, message);
  Sha256Final(&context, inner.data());

  for (std::size_t i = 0; i < kHmacBlock; ++i) pad[i] = k0[i] ^ 0x5C;
  Sha256Init(&context);
  Sha256Update(&context, pad.data(), kHmacBlock);
  Sha256Update(&context, inner.data(), kSha256Length);
  Sha256Final(&context, out);
  // The context's state and block buffer held key-derived and message bytes.
  Cleanse(&context, sizeof(context));
}

}  // namespace decryptdll
