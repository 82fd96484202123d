// AES with the processor's AES instructions (AES-NI). Only this file is
// compiled with -maes -msse4.1 -mssse3; AesCipher calls it only after
// ProcessorHasAesNi() said yes. The modes whose blocks are independent (ECB
// both ways, CBC and CFB decryption) keep eight blocks in flight to cover the
// latency of the round instructions.
#include "ciphers/aes_engine.h"

#if defined(__x86_64__) || defined(__i386__)
#define DECRYPTDLL_AES_NI 1
#include <immintrin.h>
#endif

namespace decryptdll::aes_engine {

#if defined(DECRYPTDLL_AES_NI) && defined(__AES__)

namespace {

constexpr std::size_t kLanes = 8;

inline __m128i LoadBlock(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void StoreBlock(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Round key |round| of a schedule; the column words are the FIPS-197 bytes in
// memory order on this little-endian processor.
inline __m128i RoundKey(const uint32_t* schedule, int round) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(schedule + 4 * round));
}

inline __m128i EncryptOne(const RoundKeys& keys, __m128i block) {
  block = _mm_xor_si128(block, RoundKey(keys.encrypt, 0));
  for (int round = 1; round < keys.rounds; ++round) {
    block = _mm_aesenc_si128(block, RoundKey(keys.encrypt, round));
  }
  return _mm_aesenclast_si128(block, RoundKey(keys.encrypt, keys.rounds));
}

inline void EncryptLanes(const RoundKeys& keys, __m128i (&blocks)[kLanes]) {
  const __m128i first = RoundKey(keys.encrypt, 0);
#pragma GCC unroll 8
  for (auto& b : blocks) b = _mm_xor_si128(b, first);
  for (int round = 1; round < keys.rounds; ++round) {
    const __m128i key = RoundKey(keys.encrypt, round);
#pragma GCC unroll 8
    for (auto& b : blocks) b = _mm_aesenc_si128(b, key);
  }
  const __m128i last = RoundKey(keys.encrypt, keys.rounds);
#pragma GCC unroll 8
  for (auto& b : blocks) b = _mm_aesenclast_si128(b, last);
}

inline __m128i DecryptOne(const RoundKeys& keys, __m128i block) {
  block = _mm_xor_si128(block, RoundKey(keys.decrypt, 0));
  for (int round = 1; round < keys.rounds; ++round) {
    block = _mm_aesdec_si128(block, RoundKey(keys.decrypt, round));
  }
  return _mm_aesdeclast_si128(block, RoundKey(keys.decrypt, keys.rounds));
}

inline void DecryptLanes(const RoundKeys& keys, __m128i (&blocks)[kLanes]) {
  const __m128i first = RoundKey(keys.decrypt, 0);
#pragma GCC unroll 8
  for (auto& b : blocks) b = _mm_xor_si128(b, first);
  for (int round = 1; round < keys.rounds; ++round) {
    const __m128i key = RoundKey(keys.decrypt, round);
#pragma GCC unroll 8
    for (auto& b : blocks) b = _mm_aesdec_si128(b, key);
  }
  const __m128i last = RoundKey(keys.decrypt, keys.rounds);
#pragma GCC unroll 8
  for (auto& b : blocks) b = _mm_aesdeclast_si128(b, last);
}

void EncryptEcb(const RoundKeys& keys, const uint8_t* in, uint8_t* out, std::size_t blocks) {
  for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
    __m128i lanes[kLanes];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kLanes; ++i) lanes[i] = LoadBlock(in + 16 * i);
    EncryptLanes(keys, lanes);
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kLanes; ++i) StoreBlock(out + 16 * i, lanes[i]);
  }
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    StoreBlock(out, EncryptOne(keys, LoadBlock(in)));
  }
}

void DecryptEcb(const RoundKeys& keys, const uint8_t* in, uint8_t* out, std::size_t blocks) {
  for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
    __m128i lanes[kLanes];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kLanes; ++i) lanes[i] = LoadBlock(in + 16 * i);
    DecryptLanes(keys, lanes);
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kLanes; ++i) StoreBlock(out + 16 * i, lanes[i]);
  }
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    StoreBlock(out, DecryptOne(keys, LoadBlock(in)));
  }
}

void EncryptCbc(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                std::size_t blocks) {
  __m128i c = LoadBlock(chain);
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    c = EncryptOne(keys, _mm_xor_si128(LoadBlock(in), c));
    StoreBlock(out, c);
  }
  StoreBlock(chain, c);
}

void DecryptCbc(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                std::size_t blocks) {
  __m128i previous = LoadBlock(chain);
  for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
    __m128i lanes[kLanes];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kLanes; ++i) lanes[i] = LoadBlock(in + 16 * i);
    DecryptLanes(keys, lanes);
    // Output block i needs ciphertext block i - 1: writing from the last
    // block down reads every ciphertext block before it can be overwritten,
    // so decryption in place is safe, and the ciphertext is re-read from the
    // input rather than held in registers.
    const __m128i last_cipher = LoadBlock(in + 16 * (kLanes - 1));
#pragma GCC unroll 8
    for (std::size_t i = kLanes - 1; i > 0; --i) {
      StoreBlock(out + 16 * i, _mm_xor_si128(lanes[i], LoadBlock(in + 16 * (i - 1))));
    }
    StoreBlock(out, _mm_xor_si128(lanes[0], previous));
    previous = last_cipher;
  }
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    const __m128i cipher = LoadBlock(in);
    StoreBlock(out, _mm_xor_si128(DecryptOne(keys, cipher), previous));
    previous = cipher;
  }
  StoreBlock(chain, previous);
}

void EncryptCfb(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                std::size_t blocks) {
  __m128i c = LoadBlock(chain);
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    c = _mm_xor_si128(LoadBlock(in), EncryptOne(keys, c));
    StoreBlock(out, c);
  }
  StoreBlock(chain, c);
}

void DecryptCfb(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                std::size_t blocks) {
  __m128i previous = LoadBlock(chain);
  for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
    __m128i lanes[kLanes];
    lanes[0] = previous;
#pragma GCC unroll 8
    for (std::size_t i = 1; i < kLanes; ++i) lanes[i] = LoadBlock(in + 16 * (i - 1));
    EncryptLanes(keys, lanes);
// Ciphertext block i is read just before output block i replaces it.
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kLanes; ++i) {
      const __m128i cipher = LoadBlock(in + 16 * i);
      StoreBlock(out + 16 * i, _mm_xor_si128(lanes[i], cipher));
      previous = cipher;
    }
  }
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    const __m128i cipher = LoadBlock(in);
    StoreBlock(out, _mm_xor_si128(cipher, EncryptOne(keys, previous)));
    previous = cipher;
  }
  StoreBlock(chain, previous);
}

void CryptOfb(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
              std::size_t blocks) {
  __m128i o = LoadBlock(chain);
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    o = EncryptOne(keys, o);
    StoreBlock(out, _mm_xor_si128(LoadBlock(in), o));
  }
  StoreBlock(chain, o);
}

constexpr Engine kAesNiEngine = {EncryptEcb, DecryptEcb, EncryptCbc, DecryptCbc,
                                 EncryptCfb, DecryptCfb, CryptOfb};

}  // namespace

const Engine* AesNiEngine() noexcept { return &kAesNiEngine; }

#else

const Engine* AesNiEngine() noexcept { return nullptr; }

#endif

}  // namespace decryptdll::aes_engine
