// SHA-256 (FIPS 180-4) streaming interface and the run-time choice between
// the SHA-NI and the portable compression (frame/cpu.h; the portable one when
// a test forces it, frame/test_seam.h).
#include <openssl/crypto.h>

#include <atomic>
#include <cstring>

#include "frame/bytes.h"
#include "frame/cpu.h"
#include "frame/secure_bytes.h"
#include "frame/test_seam.h"
#include "hash/hash.h"

namespace decryptdll {
namespace {

// FIPS 180-4 5.3.3 initial hash value.
constexpr uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

void Compress(uint32_t state[8], const uint8_t* data, std::size_t blocks) noexcept {
  if (CpuHasShaNi() && !test_seam::hooks.portable_sha256.load(std::memory_order_relaxed)) {
    Sha256CompressShaNi(state, data, blocks);
  } else {
    Sha256CompressPortable(state, data, blocks);
  }
}

}  // namespace

bool CpuHasShaNi() noexcept {
  const CpuFeatures& cpu = Cpu();
  return cpu.sha_ni && cpu.ssse3 && cpu.sse41;
}

void Sha256Init(Sha256Context* ctx) noexcept {
  ctx->bit_count[0] = 0;
  ctx->bit_count[1] = 0;
  std::memcpy(ctx->state, kInitialState, sizeof(kInitialState));
  ctx->buffered = 0;
}

void Sha256Update(Sha256Context* ctx, const uint8_t* data, uint32_t len) noexcept {
  if (len == 0) return;
  // 64-bit bit count kept as two words, low word first.
  const uint32_t low = ctx->bit_count[0] + (len << 3);
  ctx->bit_count[1] += (len >> 29) + (low < ctx->bit_count[0] ? 1u : 0u);
  ctx->bit_count[0] = low;

  if (ctx->buffered != 0) {
    const uint32_t take = len < 64 - ctx->buffered ? len : 64 - ctx->buffered;
    std::memcpy(ctx->block + ctx->buffered, data, take);
    ctx->buffered += take;
    data += take;
    len -= take;
    if (ctx->buffered < 64) return;
    Compress(ctx->state, ctx->block, 1);
    ctx->buffered = 0;
  }
  if (len >= 64) {
    const std::size_t blocks = len / 64;
    Compress(ctx->state, data, blocks);
    data += blocks * 64;
    len -= static_cast<uint32_t>(blocks * 64);
  }
  if (len != 0) {
    std::memcpy(ctx->block, data, len);
    ctx->buffered = len;
  }
}

void Sha256Final(Sha256Context* ctx, uint8_t* out) noexcept {
  // FIPS 180-4 5.1.1: 0x80, zeros up to 56 mod 64, the 64-bit big-endian
  // message length in bits.
  static constexpr uint8_t kPadding[64] = {0x80};
  uint8_t length[8];
  StoreBigEndian32(length, ctx->bit_count[1]);
  StoreBigEndian32(length + 4, ctx->bit_count[0]);
  const uint32_t pad = ctx->buffered < 56 ? 56 - ctx->buffered : 120 - ctx->buffered;
  Sha256Update(ctx, kPadding, pad);
  Sha256Update(ctx, length, sizeof(length));
  if (out == nullptr) return;
  for (int i = 0; i < 8; ++i) StoreBigEndian32(out + 4 * i, ctx->state[i]);
}

void Sha256Digest(const uint8_t* data, uint32_t len, uint8_t out[32]) noexcept {
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, data, len);
  Sha256Final(&ctx, out);
  // The local context holds message bytes.
  Cleanse(&ctx, sizeof(ctx));
}

}  // namespace decryptdll
