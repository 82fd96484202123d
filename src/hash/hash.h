// SHA-256 (FIPS 180-4), MGF1-SHA-256 and EMSA-PSS (RFC 8017) for 256-byte
// encoded messages. SHA-NI is used when the processor has it, chosen at run
// time. What other areas include for hashing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace decryptdll {

inline constexpr int kSha256Length = 32;

struct Sha256Context {
  uint32_t bit_count[2];  // low word first
  uint32_t state[8];
  uint32_t buffered;
  uint8_t block[64];
};

void Sha256Init(Sha256Context* ctx) noexcept;
void Sha256Update(Sha256Context* ctx, const uint8_t* data, uint32_t len) noexcept;
// Pads and writes the digest (nothing when |out| is null); the context is
// not reset.
void Sha256Final(Sha256Context* ctx, uint8_t* out) noexcept;
void Sha256Digest(const uint8_t* data, uint32_t len, uint8_t out[32]) noexcept;

// True when the processor has the SHA extensions with the SSSE3 and SSE4.1
// the SHA-NI compression uses (frame/cpu.h). Tests run the portable
// compression instead with test_seam::ForcePortableSha256.
bool CpuHasShaNi() noexcept;

// The compression functions behind Sha256Update: |blocks| consecutive 64-byte
// blocks into |state|. Each overwrites its working storage (message schedule,
// working variables) with zeros before returning. The SHA-NI one may only be
// called when CpuHasShaNi() is true.
void Sha256CompressPortable(uint32_t state[8], const uint8_t* data, std::size_t blocks) noexcept;
void Sha256CompressShaNi(uint32_t state[8], const uint8_t* data, std::size_t blocks) noexcept;

// HmacSha256 writes HMAC-SHA-256 (RFC 2104, FIPS 198-1) of |message| under
// |key| to |out|. A key longer than the 64-byte block is hashed first; any
// key and message length is taken, and the message is read where it lies.
void HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message,
                uint8_t out[32]) noexcept;

// MGF1 with SHA-256: writes |out_len| mask bytes (none for 0 or less).
// |seed_len| is at most 252.
void Mgf1(uint8_t* out, int32_t out_len, const uint8_t* seed, int32_t seed_len,
          int32_t hash_len) noexcept;

// EMSA-PSS encoding of a 32-byte message hash into a 256-byte block; |s_len|
// -1 hash-length salt, -2 maximal salt (222 bytes), else the salt length.
// Returns 0 done, 1 rejected (|em| untouched).
int PssEncode(uint8_t* em, int32_t em_len, const uint8_t* m_hash, int32_t h_len,
              int32_t s_len) noexcept;

// EMSA-PSS verification, deliberately looser than RFC 8017: the leftmost bit
// of maskedDB and the padding bytes before the separator are not checked, the
// salt length follows the separator, an empty salt is rejected. Returns 0
// consistent, 1 otherwise.
int PssVerify(const uint8_t* em, int32_t em_len, const uint8_t* m_hash, int32_t h_len) noexcept;

}  // namespace decryptdll
