// AES with the processor's AES instructions (AES-NI). Only this file is
// compiled with -maes -msse4.1 -mssse3; AesCipher calls it only after
// ProcessorHasAesNi() said yes. The modes whose blocks are independent (ECB
// both ways, CBC and CFB decryption) keep eight blocks in flight to cover the
// latency of the round instructions. The key expansion runs on
// AESKEYGENASSIST and AESIMC, so this path makes no table lookups at all.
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

// FIPS-197 5.2 for a 16-byte key, one round key at a time. Each word of the
// next round key is the XOR of the words of this one up to it (the prefix P),
// XORed with t = RotWord(SubWord(w3)) XOR Rcon, which AESKEYGENASSIST leaves
// in the top word. A derivation chain is bound by the latency from one t to
// the next, so the loop is arranged to keep that path one XOR and one
// AESKEYGENASSIST long, with nothing else as long beside it:
// - the top word of P XOR assist is already the next w3 (P3 XOR t), so the
//   next AESKEYGENASSIST reads it without waiting for the broadcast of t;
// - the prefix of the next key P XOR (t, t, t, t) is Prefix(P) XOR
//   (t, 0, t, 0), t cancelling in the odd words. Prefix is linear over the
//   words and Prefix(Prefix(x)) is x XOR (x shifted up two words), so the
//   prefix two rounds on is P XOR (P << 2 words) XOR (t, t, 0, 0) XOR
//   (t', 0, t', 0) with t' the next t: each round's prefix comes from the one
//   two rounds back in one shift and three XORs, and the newest t adds only
//   a mask and an XOR, instead of four dependent steps every round.
class KeySchedule128 {
 public:
  // Before the first round the key itself stands in for the prefix two
  // rounds back, with a zero t: key XOR (key << 2 words) is
  // Prefix(Prefix(key)), what the first round needs.
  explicit KeySchedule128(__m128i key)
      : prefix_(Prefix(key)),
        older_(key),
        older_t_(_mm_setzero_si128()),
        assist_(_mm_aeskeygenassist_si128(key, 0x01)),
        even_words_(_mm_set_epi32(0, -1, 0, -1)),
        low_words_(_mm_set_epi32(0, 0, -1, -1)) {}

  // The next round key; |kFollowingRoundConstant| is the Rcon of the one after.
  template <int kFollowingRoundConstant>
  __m128i Next() {
    const __m128i t = _mm_shuffle_epi32(assist_, 0xFF);
    const __m128i key = _mm_xor_si128(prefix_, t);
    assist_ = _mm_aeskeygenassist_si128(_mm_xor_si128(prefix_, assist_), kFollowingRoundConstant);
    const __m128i from_older = _mm_xor_si128(_mm_xor_si128(older_, _mm_slli_si128(older_, 8)),
                                             _mm_and_si128(older_t_, low_words_));
    older_ = prefix_;
    older_t_ = t;
    prefix_ = _mm_xor_si128(from_older, _mm_and_si128(t, even_words_));
    return key;
  }
  // The last round key.
  __m128i Last() const { return _mm_xor_si128(prefix_, LastT()); }
  // Its two parts: AESENCLAST ends in the XOR with the round key, so an
  // encryption can XOR the prefix in there and the broadcast t after it.
  __m128i LastPrefix() const { return prefix_; }
  __m128i LastT() const { return _mm_shuffle_epi32(assist_, 0xFF); }

 private:
  static __m128i Prefix(__m128i key) {
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, _mm_slli_si128(key, 8));
  }

  __m128i prefix_;   // P of the current round key
  __m128i older_;    // P of the one before (the key itself before the first)
  __m128i older_t_;  // broadcast t of the one before (zero before the first)
  __m128i assist_;
  __m128i even_words_;
  __m128i low_words_;
};

void ExpandEncryptKey128(const uint8_t* key, __m128i (&round_keys)[11]) {
  round_keys[0] = LoadBlock(key);
  KeySchedule128 schedule(round_keys[0]);
  round_keys[1] = schedule.Next<0x02>();
  round_keys[2] = schedule.Next<0x04>();
  round_keys[3] = schedule.Next<0x08>();
  round_keys[4] = schedule.Next<0x10>();
  round_keys[5] = schedule.Next<0x20>();
  round_keys[6] = schedule.Next<0x40>();
  round_keys[7] = schedule.Next<0x80>();
  round_keys[8] = schedule.Next<0x1B>();
  round_keys[9] = schedule.Next<0x36>();
  round_keys[10] = schedule.Last();
}

// SubWord of one column word: AESKEYGENASSIST substitutes the word it finds
// in the second column into the first column of its result.
inline uint32_t SubWord(uint32_t word) {
  const __m128i in = _mm_set_epi32(0, 0, static_cast<int>(word), 0);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(in, 0)));
}

inline uint32_t LoadWord(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// FIPS-197 5.2 word by word, for 24- and 32-byte keys.
void ExpandEncryptKeyWords(const uint8_t* key, int key_words, int total, uint32_t* encrypt) {
  for (int i = 0; i < key_words; ++i) encrypt[i] = LoadWord(key + 4 * i);
  uint32_t round_constant = 1;
  for (int i = key_words; i < total; ++i) {
    uint32_t temp = encrypt[i - 1];
    if (i % key_words == 0) {
      // RotWord moves byte 0 to the end: a right rotation of the column word.
      temp = SubWord((temp >> 8) | (temp << 24)) ^ round_constant;
      round_constant = (round_constant << 1) ^ ((round_constant & 0x80u) != 0 ? 0x11Bu : 0u);
    } else if (key_words > 6 && i % key_words == 4) {
      temp = SubWord(temp);
    }
    encrypt[i] = encrypt[i - key_words] ^ temp;
  }
}

int ExpandKey(const uint8_t* key, int length, uint32_t encrypt[60], uint32_t decrypt[60]) {
  const int rounds = length / 4 + 6;
  if (length == 16) {
    __m128i round_keys[11];
    ExpandEncryptKey128(key, round_keys);
    for (int round = 0; round <= 10; ++round) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(encrypt + 4 * round), round_keys[round]);
    }
  } else {
    ExpandEncryptKeyWords(key, length / 4, 4 * (rounds + 1), encrypt);
  }
  // The equivalent inverse cipher: the round keys reversed, InvMixColumns
  // on all but the first and the last.
  for (int round = 0; round <= rounds; ++round) {
    __m128i word = RoundKey(encrypt, rounds - round);
    if (round != 0 && round != rounds) word = _mm_aesimc_si128(word);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(decrypt + 4 * round), word);
  }
  return rounds;
}

// AES-128 encryption of |block| under |key|, each round key used as soon as
// it is made, so none is stored.
inline __m128i EncryptUnder128(__m128i key, __m128i block) {
  KeySchedule128 schedule(key);
  block = _mm_xor_si128(block, key);
  block = _mm_aesenc_si128(block, schedule.Next<0x02>());
  block = _mm_aesenc_si128(block, schedule.Next<0x04>());
  block = _mm_aesenc_si128(block, schedule.Next<0x08>());
  block = _mm_aesenc_si128(block, schedule.Next<0x10>());
  block = _mm_aesenc_si128(block, schedule.Next<0x20>());
  block = _mm_aesenc_si128(block, schedule.Next<0x40>());
  block = _mm_aesenc_si128(block, schedule.Next<0x80>());
  block = _mm_aesenc_si128(block, schedule.Next<0x1B>());
  block = _mm_aesenc_si128(block, schedule.Next<0x36>());
  return _mm_xor_si128(_mm_aesenclast_si128(block, schedule.LastPrefix()), schedule.LastT());
}

void EncryptBlock128(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
  StoreBlock(out, EncryptUnder128(LoadBlock(key), LoadBlock(in)));
}

// The eleven AES-128 round keys as named values rather than an array, so
// that they live in registers: with the block and one inverse round key
// they fit the sixteen XMM registers, and a one-block decryption makes and
// uses its schedule without storing it.
struct RoundKeys128 {
  __m128i k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, k10;
};

[[gnu::always_inline]] inline RoundKeys128 MakeRoundKeys128(const uint8_t key[16]) {
  RoundKeys128 keys;
  keys.k0 = LoadBlock(key);
  KeySchedule128 schedule(keys.k0);
  keys.k1 = schedule.Next<0x02>();
  keys.k2 = schedule.Next<0x04>();
  keys.k3 = schedule.Next<0x08>();
  keys.k4 = schedule.Next<0x10>();
  keys.k5 = schedule.Next<0x20>();
  keys.k6 = schedule.Next<0x40>();
  keys.k7 = schedule.Next<0x80>();
  keys.k8 = schedule.Next<0x1B>();
  keys.k9 = schedule.Next<0x36>();
  keys.k10 = schedule.Last();
  return keys;
}

// The equivalent inverse cipher, each inverse round key made as it is used.
[[gnu::always_inline]] inline __m128i DecryptUnder128(const RoundKeys128& keys, __m128i block) {
  block = _mm_xor_si128(block, keys.k10);
  block = _mm_aesdec_si128(block, _mm_aesimc_si128(keys.k9));
  block = _mm_aesdec_si128(block, _mm_aesimc_si128(keys.k8));
  block = _mm_aesdec_si128(block, _mm_aesimc_si128(keys.k7));
  block = _mm_aesdec_si128(block, _mm_aesimc_si128(keys.k6));
  block = _mm_aesdec_si128(block, _mm_aesimc_si128(keys.k5));
  block = _mm_aesdec_si128(block, _mm_aesimc_si128(keys.k4));
  block = _mm_aesdec_si128(block, _mm_aesimc_si128(keys.k3));
  block = _mm_aesdec_si128(block, _mm_aesimc_si128(keys.k2));
  block = _mm_aesdec_si128(block, _mm_aesimc_si128(keys.k1));
  return _mm_aesdeclast_si128(block, keys.k0);
}

void DecryptBlock128(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
  const RoundKeys128 keys = MakeRoundKeys128(key);
  StoreBlock(out, DecryptUnder128(keys, LoadBlock(in)));
}

// Both decryptions under one schedule; the block in between stays in a
// register.
void DecryptTwice128(const uint8_t key[16], const uint8_t in[16], const uint8_t mask[16],
                     uint8_t out[16]) {
  const RoundKeys128 keys = MakeRoundKeys128(key);
  const __m128i middle = _mm_xor_si128(DecryptUnder128(keys, LoadBlock(in)), LoadBlock(mask));
  StoreBlock(out, DecryptUnder128(keys, middle));
}

// Each key of the chain goes from one step to the next in a register.
void EncryptChain128(const uint8_t key[16], const uint8_t* data, std::size_t steps,
                     uint8_t out[16]) {
  __m128i chained = LoadBlock(key);
  for (; steps > 0; --steps, data += 16) chained = EncryptUnder128(chained, LoadBlock(data));
  StoreBlock(out, chained);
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

constexpr Engine kAesNiEngine = {ExpandKey,       EncryptBlock128, DecryptBlock128, DecryptTwice128,
                                 EncryptChain128, EncryptEcb,      DecryptEcb,      EncryptCbc,
                                 DecryptCbc,      EncryptCfb,      DecryptCfb,      CryptOfb};

}  // namespace

const Engine* AesNiEngine() noexcept { return &kAesNiEngine; }

#else

const Engine* AesNiEngine() noexcept { return nullptr; }

#endif

}  // namespace decryptdll::aes_engine
