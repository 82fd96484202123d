// AES with the processor's AES instructions (AES-NI). Only this file is
// compiled with -maes -msse4.1 -mssse3; AesCipher calls it only after
// ProcessorHasAesNi() said yes. The modes whose blocks are independent (ECB
// both ways, CBC and CFB decryption) keep eight blocks in flight to cover the
// latency of the round instructions. The key expansion runs on AESENCLAST
// (16-byte keys), AESKEYGENASSIST (longer keys) and AESIMC, so this path makes
// no table lookups at all. Every entry point of the engine table zeroes the
// vector registers before it returns (ThenClearRegisters).
//
// 32-bit x86 has eight XMM registers where x86-64 has sixteen: there the
// modes keep four blocks in flight, which with the round key and the chain
// value fit those eight, where eight blocks would spill to the stack in
// every round.
#include "ciphers/aes_engine.h"

#if defined(__x86_64__) || defined(__i386__)
#define DECRYPTDLL_AES_NI 1
#include <immintrin.h>

#include <type_traits>

#include "frame/vector_registers.h"
#endif

namespace decryptdll::aes_engine {

#if defined(DECRYPTDLL_AES_NI) && defined(__AES__)

namespace {

// Blocks in flight in the modes whose blocks are independent.
constexpr std::size_t kLanes = sizeof(void*) == 4 ? 4 : 8;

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

// The PSHUFB control that fills column c with the column |source|(c),
// rotated: RotWord moves byte 0 of a word to the end, so byte b of the
// result is byte b + |times| of the word.
template <typename Source>
inline __m128i RotationControl(int times, Source source) {
  const auto at = [&](int column, int b) {
    return static_cast<char>(4 * source(column) + (b + times) % 4);
  };
  return _mm_setr_epi8(at(0, 0), at(0, 1), at(0, 2), at(0, 3), at(1, 0), at(1, 1), at(1, 2),
                       at(1, 3), at(2, 0), at(2, 1), at(2, 2), at(2, 3), at(3, 0), at(3, 1),
                       at(3, 2), at(3, 3));
}

// Word |kWord| of |key| in every column, rotated as RotWord^kTimes.
template <int kWord, int kTimes>
inline __m128i Spread(__m128i key) {
  return _mm_shuffle_epi8(key, RotationControl(kTimes, [](int) { return kWord; }));
}
// Every column of |x| rotated as RotWord^kTimes.
template <int kTimes>
inline __m128i Rotate(__m128i x) {
  if constexpr (kTimes == 0) {
    return x;
  } else {
    return _mm_shuffle_epi8(x, RotationControl(kTimes, [](int column) { return column; }));
  }
}

// FIPS-197 5.2 for a 16-byte key, one round key at a time, arranged so that
// a derivation chain waits on one AESENCLAST per round and nothing else.
//
// Let v_i be the last word (w3) of round key i. Each word of round key i + 1
// is the XOR of the words of key i up to it, XORed with T(v_i) =
// RotWord(SubWord(v_i)) XOR Rcon; the XOR of all four words of a round key is
// the last word of the key three rounds back, so
//   v_{i+1} = T(v_i) XOR v_{i-3},
//   round key i = (v_i ^ v_{i-1} ^ v_{i-2} ^ v_{i-3}, v_i ^ v_{i-2}, v_i ^ v_{i-1}, v_i),
// with v_0 = k3, v_-1 = k2 ^ k3, v_-2 = k1 ^ k3, v_-3 = k0 ^ k1 ^ k2 ^ k3 for
// the key's words k0-k3. RotWord commutes with SubWord and with XOR, so
// u_i = RotWord^-i(v_i) needs no rotation at all:
//   u_{i+1} = SubWord(u_i) XOR u_{i-3} XOR RotWord^-(i+1)(Rcon).
// AESENCLAST on a state whose four columns are all u is SubWord(u) in every
// column (ShiftRows moves nothing when the columns are equal), XORed with
// its key operand: one instruction per round, with u_{i-3} XOR the constant
// as the key operand, made long before it is needed. The round keys come
// off that chain by a byte shuffle (RotWord^i), a mask, a shift and two XORs.
// The sums of the key's words the schedule starts from: (k0 ^ k2, k1 ^ k3,
// k2, k3) and (k0 ^ k1 ^ k2 ^ k3, k1 ^ k2 ^ k3, k2 ^ k3, k3).
struct KeySums128 {
  explicit KeySums128(__m128i key)
      : pairs(_mm_xor_si128(key, _mm_srli_si128(key, 8))),
        suffix(_mm_xor_si128(pairs, _mm_srli_si128(pairs, 4))) {}
  // u_{kRound-4} of the first three rounds, which comes from the key's words.
  template <int kRound>
  __m128i OlderU() const {
    static_assert(kRound >= 1 && kRound <= 3);
    if constexpr (kRound == 1) return Spread<0, 3>(suffix);
    if constexpr (kRound == 2) return Spread<1, 2>(pairs);
    return Spread<2, 1>(suffix);
  }
  // The older words of round key 1: (k1 ^ k2 ^ k3, k2 ^ k3, k3, 0).
  __m128i FirstOlderWords() const { return _mm_srli_si128(suffix, 4); }

  __m128i pairs;
  __m128i suffix;
};

// u_kRound from u_{kRound-1} and u_{kRound-4}: one AESENCLAST.
template <int kRound>
inline __m128i NextU(__m128i u, __m128i older_u) {
  static_assert(kRound >= 1 && kRound <= 10);
  constexpr int kRcon[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
  // RotWord^-kRound moves the Rcon byte from byte 0 up kRound places.
  const __m128i constant = _mm_set1_epi32(kRcon[kRound - 1] << (8 * (kRound % 4)));
  if constexpr (kRound == 1) {
    // The key operand needs all four key words; SubWord starts without it.
    return _mm_xor_si128(_mm_aesenclast_si128(u, _mm_setzero_si128()),
                         _mm_xor_si128(older_u, constant));
  }
  return _mm_aesenclast_si128(u, _mm_xor_si128(older_u, constant));
}

// The older words of round key |kRound| from 2 on, (v_{i-1} ^ v_{i-2} ^
// v_{i-3}, v_{i-2}, v_{i-1}, 0): round key i - 2 shifted down two words is
// (v_{i-2} ^ v_{i-3}, v_{i-2}, 0, 0), so one mask, one shift and one XOR
// with v_{i-1} in all four columns.
inline __m128i OlderWords(__m128i last_v, __m128i key_before_last) {
  return _mm_xor_si128(_mm_and_si128(last_v, _mm_set_epi32(0, -1, 0, -1)),
                       _mm_srli_si128(key_before_last, 8));
}

class KeySchedule128 {
 public:
  explicit KeySchedule128(__m128i key) : keys_{key, key} {
    const KeySums128 sums(key);
    u_[0] = sums.OlderU<1>();
    u_[1] = sums.OlderU<2>();
    u_[2] = sums.OlderU<3>();
    u_[3] = _mm_shuffle_epi32(key, 0xFF);
    last_v_ = u_[3];
    first_older_ = sums.FirstOlderWords();
  }

  // Round key |kRound|, 1 to 10, called in order.
  template <int kRound>
  __m128i Next() {
    const __m128i u = NextU<kRound>(u_[3], u_[0]);
    const __m128i v = Rotate<kRound % 4>(u);
    __m128i older = first_older_;
    if constexpr (kRound > 1) older = OlderWords(last_v_, keys_[0]);
    const __m128i key = _mm_xor_si128(v, older);
    u_[0] = u_[1];
    u_[1] = u_[2];
    u_[2] = u_[3];
    u_[3] = u;
    last_v_ = v;
    if constexpr (kRound > 1) keys_[0] = keys_[1];
    keys_[1] = key;
    return key;
  }

 private:
  // Before round key i is made: u_{i-4} to u_{i-1} and v_{i-1}, each in all
  // four columns, and round keys i - 2 and i - 1 (the key itself for both
  // before the second).
  __m128i u_[4];
  __m128i last_v_;
  __m128i keys_[2];
  __m128i first_older_;  // (k1 ^ k2 ^ k3, k2 ^ k3, k3, 0)
};

// Round key |kRound| of a schedule whose earlier round keys are all kept in
// |k|: the older words and the AESENCLAST key operand come from those keys
// rather than from state carried beside them (see KeySchedule128), so the
// whole schedule is the eleven keys and the chain value |u|.
template <int kRound>
[[gnu::always_inline]] inline void KeptRound(__m128i (&k)[11], __m128i& u, const KeySums128& sums) {
  // u_{i-4}: for the first three rounds from the key's words, then
  // RotWord^-(i-4) of the last word of round key i - 4.
  __m128i older_u;
  if constexpr (kRound <= 3) {
    older_u = sums.OlderU<kRound>();
  } else {
    older_u = Spread<3, (16 - kRound) % 4>(k[kRound - 4]);
  }
  u = NextU<kRound>(u, older_u);
  __m128i older;
  if constexpr (kRound == 1) {
    older = sums.FirstOlderWords();
  } else {
    older = OlderWords(_mm_shuffle_epi32(k[kRound - 1], 0xFF), k[kRound - 2]);
  }
  k[kRound] = _mm_xor_si128(Rotate<kRound % 4>(u), older);
}

// Round keys 1 to 10 of the key in |k[0]|, into |k|.
[[gnu::always_inline]] inline void KeepRoundKeys128(__m128i (&k)[11]) {
  const KeySums128 sums(k[0]);
  __m128i u = _mm_shuffle_epi32(k[0], 0xFF);
  KeptRound<1>(k, u, sums);
  KeptRound<2>(k, u, sums);
  KeptRound<3>(k, u, sums);
  KeptRound<4>(k, u, sums);
  KeptRound<5>(k, u, sums);
  KeptRound<6>(k, u, sums);
  KeptRound<7>(k, u, sums);
  KeptRound<8>(k, u, sums);
  KeptRound<9>(k, u, sums);
  KeptRound<10>(k, u, sums);
}

void ExpandEncryptKey128(const uint8_t* key, __m128i (&round_keys)[11]) {
  round_keys[0] = LoadBlock(key);
  KeepRoundKeys128(round_keys);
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
  block = _mm_aesenc_si128(block, schedule.Next<1>());
  block = _mm_aesenc_si128(block, schedule.Next<2>());
  block = _mm_aesenc_si128(block, schedule.Next<3>());
  block = _mm_aesenc_si128(block, schedule.Next<4>());
  block = _mm_aesenc_si128(block, schedule.Next<5>());
  block = _mm_aesenc_si128(block, schedule.Next<6>());
  block = _mm_aesenc_si128(block, schedule.Next<7>());
  block = _mm_aesenc_si128(block, schedule.Next<8>());
  block = _mm_aesenc_si128(block, schedule.Next<9>());
  return _mm_aesenclast_si128(block, schedule.Next<10>());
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

[[gnu::always_inline]] inline RoundKeys128 MakeRoundKeys128(__m128i key) {
  __m128i k[11];
  k[0] = key;
  KeepRoundKeys128(k);
  return {k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10]};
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
  const RoundKeys128 keys = MakeRoundKeys128(LoadBlock(key));
  StoreBlock(out, DecryptUnder128(keys, LoadBlock(in)));
}

// Each key of the chain goes from one step to the next in a register, and
// the last is returned in one. The loop is a function of its own so that its
// registers are allocated for it alone.
[[gnu::noinline]] __m128i RunChain128(__m128i key, const uint8_t* data, std::size_t steps) {
  for (; steps > 0; --steps, data += 16) key = EncryptUnder128(key, LoadBlock(data));
  return key;
}

void EncryptChain128(const uint8_t key[16], const uint8_t* data, std::size_t steps,
                     uint8_t out[16]) {
  StoreBlock(out, RunChain128(LoadBlock(key), data, steps));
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

// An entry point of the table: |kStep|, then the vector registers zeroed,
// so that none of the keys, round keys and blocks the step held there
// outlives the call. Each step has this one caller and is inlined into it.
template <auto kStep>
struct ThenClearRegisters;

template <typename Result, typename... Args, Result (*kStep)(Args...)>
struct ThenClearRegisters<kStep> {
  static Result Run(Args... args) noexcept {
    if constexpr (std::is_void_v<Result>) {
      kStep(args...);
      ClearVectorRegisters();
    } else {
      const Result result = kStep(args...);
      ClearVectorRegisters();
      return result;
    }
  }
};

template <auto kStep>
constexpr auto kCleared = &ThenClearRegisters<kStep>::Run;

constexpr Engine kAesNiEngine = {
    kCleared<ExpandKey>,       kCleared<EncryptBlock128>, kCleared<DecryptBlock128>,
    kCleared<EncryptChain128>, kCleared<EncryptEcb>,      kCleared<DecryptEcb>,
    kCleared<EncryptCbc>,      kCleared<DecryptCbc>,      kCleared<EncryptCfb>,
    kCleared<DecryptCfb>,      kCleared<CryptOfb>};

}  // namespace

const Engine* AesNiEngine() noexcept { return &kAesNiEngine; }

#else

const Engine* AesNiEngine() noexcept { return nullptr; }

#endif

}  // namespace decryptdll::aes_engine
