// Portable AES (FIPS-197): key expansion and the table-driven round
// functions. The tables are computed at compile time from the field
// arithmetic of FIPS-197 section 4.
//
// This engine is NOT constant-time: its S-box and round tables are indexed
// by key and data bytes, so cache timing can reveal them to code sharing the
// processor. AesCipher uses it, key expansion and rounds, only where the
// processor has no AES instructions; on every processor with AES-NI the
// AES-NI engine does both.

#include <array>
#include <bit>
#include <cstring>

#include "ciphers/aes_engine.h"
#include "frame/secure_bytes.h"

namespace decryptdll::aes_engine {
namespace {

// Builds the S-boxes and round tables from byte arithmetic in GF(2^8), then runs AES blocks
// through them behind one table of function pointers. Key expansion turns a key into column words;
// a mode function loads each 16 bytes into four such words, passes them through the rounds and
// stores the result. CBC, CFB and OFB carry the chaining block in a local state and write it back
// at the end, so a message may be split between calls. Round keys must be expanded before a mode
// call; the AES-128 block functions expand and clear their own.
constexpr uint8_t Times2(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80u) != 0 ? 0x1Bu : 0u));
}

// Shift-and-add multiplication: each set bit of b adds (XORs) a times that power of two.
// Multiply(0x57, 3) is 0x57 ^ 0xAE = 0xF9.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if ((b & 1u) != 0) product ^= a;
    a = Times2(a);
    b >>= 1;
  }
  return product;
}

// FIPS-197 5.1.1: multiplicative inverse in GF(2^8) followed by the affine
// transformation. The inverse comes from the powers of the generator 3:
// x = 3^k has the inverse 3^(255-k).
constexpr std::array<uint8_t, 256> MakeSBox() {
  std::array<uint8_t, 256> power{};
  std::array<uint8_t, 256> logarithm{};
  uint8_t value = 1;
  // The powers of 3 run through all 255 nonzero bytes before repeating, so each gets its
  // logarithm; logarithm[0] is never set.
  for (int k = 0; k < 255; ++k) {
    power[k] = value;
    logarithm[value] = static_cast<uint8_t>(k);
    value = static_cast<uint8_t>(Times2(value) ^ value);  // value * 3
  }
  std::array<uint8_t, 256> box{};
  for (int x = 0; x < 256; ++x) {
    // Zero has no inverse and stands for itself. The modulus matters for x = 1: its logarithm 0
    // gives index 255, which must wrap to power[0] = 1, as power[255] is left at 0.
    const uint8_t inverse = x == 0 ? 0 : power[(255 - logarithm[x]) % 255];
    uint8_t s = inverse;
    for (int shift = 1; shift <= 4; ++shift) {
      // The two shifts form a left rotation within the byte. For inverse 1 the five terms give
      // 0x1F, and 0x1F ^ 0x63 = 0x7C is the entry for x = 1.
      s ^= static_cast<uint8_t>((inverse << shift) | (inverse >> (8 - shift)));
    }
    box[x] = static_cast<uint8_t>(s ^ 0x63u);
  }
  return box;
}
constexpr auto kSBox = MakeSBox();
static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED, "FIPS-197 5.1.1 examples");

constexpr std::array<uint8_t, 256> MakeInverseSBox() {
  std::array<uint8_t, 256> box{};
  // The S-box is a permutation, so this fills every entry exactly once; box[0x63] becomes 0.
  for (int x = 0; x < 256; ++x) box[kSBox[x]] = static_cast<uint8_t>(x);
  return box;
}
constexpr auto kInverseSBox = MakeInverseSBox();

// Puts row 0 in the lowest byte, the layout Load gives: Column(1, 2, 3, 4) is 0x04030201 on either
// byte order.
constexpr uint32_t Column(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t{b0} | (uint32_t{b1} << 8) | (uint32_t{b2} << 16) | (uint32_t{b3} << 24);
}

// Round tables for a byte in row r: the MixColumns (or InvMixColumns)
// column of its substituted value, rotated to row r.
using Tables = std::array<std::array<uint32_t, 256>, 4>;

constexpr Tables MakeEncryptTables() {
  Tables tables{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = kSBox[x];
    // A byte in row 0 adds 2s to row 0, s to rows 1 and 2 and 3s to row 3. For x = 0, s is 0x63
    // and the word is 0xA56363C6.
    const uint32_t column = Column(Multiply(s, 2), s, s, Multiply(s, 3));
    // The MixColumns matrix is circulant, so row r needs the same word rotated by r bytes; row 1
    // for x = 0 is 0x6363C6A5.
    for (int r = 0; r < 4; ++r) tables[r][x] = std::rotl(column, 8 * r);
  }
  return tables;
}
constexpr Tables kEncryptTables = MakeEncryptTables();

constexpr Tables MakeDecryptTables() {
  Tables tables{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = kInverseSBox[x];
    const uint32_t column =
        Column(Multiply(s, 14), Multiply(s, 9), Multiply(s, 13), Multiply(s, 11));
    for (int r = 0; r < 4; ++r) tables[r][x] = std::rotl(column, 8 * r);
  }
  return tables;
}
constexpr Tables kDecryptTables = MakeDecryptTables();

constexpr uint8_t Byte(uint32_t word, int index) {
  return static_cast<uint8_t>(word >> (8 * index));
}

uint32_t SubWord(uint32_t word) {
  return Column(kSBox[Byte(word, 0)], kSBox[Byte(word, 1)], kSBox[Byte(word, 2)],
                kSBox[Byte(word, 3)]);
}

// InvMixColumns on a bare key word. The decryption tables cannot serve here, since they also apply
// the inverse S-box. The word 1 becomes 0x0B0D090E.
uint32_t InverseMixColumn(uint32_t word) {
  const uint8_t a0 = Byte(word, 0), a1 = Byte(word, 1), a2 = Byte(word, 2), a3 = Byte(word, 3);
  return Column(Multiply(a0, 14) ^ Multiply(a1, 11) ^ Multiply(a2, 13) ^ Multiply(a3, 9),
                Multiply(a0, 9) ^ Multiply(a1, 14) ^ Multiply(a2, 11) ^ Multiply(a3, 13),
                Multiply(a0, 13) ^ Multiply(a1, 9) ^ Multiply(a2, 14) ^ Multiply(a3, 11),
                Multiply(a0, 11) ^ Multiply(a1, 13) ^ Multiply(a2, 9) ^ Multiply(a3, 14));
}

inline uint32_t Load(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline void Store(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The AES state as four columns: c[j] is column j, with row r in bits 8r to 8r+7.
struct State {
  uint32_t c[4];
};

inline State LoadState(const uint8_t* p) {
  return {{Load(p), Load(p + 4), Load(p + 8), Load(p + 12)}};
}

inline void StoreState(uint8_t* p, const State& s) {
  for (int i = 0; i < 4; ++i) Store(p + 4 * i, s.c[i]);
}

inline State Xor(const State& a, const State& b) {
  return {{a.c[0] ^ b.c[0], a.c[1] ^ b.c[1], a.c[2] ^ b.c[2], a.c[3] ^ b.c[3]}};
}

// FIPS-197 5.1: SubBytes, ShiftRows and MixColumns through the tables.
State EncryptState(const RoundKeys& keys, State s) {
  const uint32_t* rk = keys.encrypt;
  for (int i = 0; i < 4; ++i) s.c[i] ^= rk[i];
  const auto& t = kEncryptTables;
  for (int round = 1; round < keys.rounds; ++round) {
    rk += 4;
    // A separate state is needed because each new column reads bytes from all four old ones.
    State n;
    for (int j = 0; j < 4; ++j) {
      // ShiftRows is folded into the column index: row r of column j comes from column j + r,
      // wrapping at 4. For j = 3, row 2 is read from column 1.
      n.c[j] = t[0][Byte(s.c[j], 0)] ^ t[1][Byte(s.c[(j + 1) & 3], 1)] ^
               t[2][Byte(s.c[(j + 2) & 3], 2)] ^ t[3][Byte(s.c[(j + 3) & 3], 3)] ^ rk[j];
    }
    s = n;
  }
  rk += 4;
  State n;
  for (int j = 0; j < 4; ++j) {
    // The last round has no MixColumns, so it takes plain S-box bytes instead of table words.
    n.c[j] = Column(kSBox[Byte(s.c[j], 0)], kSBox[Byte(s.c[(j + 1) & 3], 1)],
                    kSBox[Byte(s.c[(j + 2) & 3], 2)], kSBox[Byte(s.c[(j + 3) & 3], 3)]) ^
             rk[j];
  }
  return n;
}

// FIPS-197 5.3.5 equivalent inverse cipher.
State DecryptState(const RoundKeys& keys, State s) {
  // These keys are already in reverse order, so the walk goes forward just as in EncryptState.
  const uint32_t* rk = keys.decrypt;
  for (int i = 0; i < 4; ++i) s.c[i] ^= rk[i];
  const auto& t = kDecryptTables;
  for (int round = 1; round < keys.rounds; ++round) {
    rk += 4;
    State n;
    for (int j = 0; j < 4; ++j) {
      // InvShiftRows moves the rows the other way: row 1 comes from column j - 1, written (j + 3)
      // & 3 to stay in range.
      n.c[j] = t[0][Byte(s.c[j], 0)] ^ t[1][Byte(s.c[(j + 3) & 3], 1)] ^
               t[2][Byte(s.c[(j + 2) & 3], 2)] ^ t[3][Byte(s.c[(j + 1) & 3], 3)] ^ rk[j];
    }
    s = n;
  }
  rk += 4;
  State n;
  for (int j = 0; j < 4; ++j) {
    n.c[j] =
        Column(kInverseSBox[Byte(s.c[j], 0)], kInverseSBox[Byte(s.c[(j + 3) & 3], 1)],
               kInverseSBox[Byte(s.c[(j + 2) & 3], 2)], kInverseSBox[Byte(s.c[(j + 1) & 3], 3)]) ^
        rk[j];
  }
  return n;
}

// Each block is loaded whole before its output is stored, which is what allows |in| to equal
// |out|.
void EncryptEcb(const RoundKeys& keys, const uint8_t* in, uint8_t* out, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
    StoreState(out, EncryptState(keys, LoadState(in)));
  }
}

void DecryptEcb(const RoundKeys& keys, const uint8_t* in, uint8_t* out, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
    StoreState(out, DecryptState(keys, LoadState(in)));
  }
}

void EncryptCbc(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                std::size_t blocks) {
  State c = LoadState(chain);
  for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
    c = EncryptState(keys, Xor(LoadState(in), c));
    StoreState(out, c);
  }
  // The last ciphertext block becomes the next call's IV; with zero blocks the chain keeps its
  // value.
  StoreState(chain, c);
}

void DecryptCbc(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                std::size_t blocks) {
  State previous = LoadState(chain);
  for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
    // The ciphertext is kept before the store, since in-place decryption overwrites it and the
    // next block still needs it.
    const State cipher = LoadState(in);
    StoreState(out, Xor(DecryptState(keys, cipher), previous));
    previous = cipher;
  }
  StoreState(chain, previous);
}

void EncryptCfb(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                std::size_t blocks) {
  State c = LoadState(chain);
  for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
    // Full-block CFB: the cipher runs on the previous ciphertext, and its output masks the
    // plaintext.
    c = Xor(LoadState(in), EncryptState(keys, c));
    StoreState(out, c);
  }
  StoreState(chain, c);
}

void DecryptCfb(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                std::size_t blocks) {
  State previous = LoadState(chain);
  for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
    const State cipher = LoadState(in);
    // CFB decryption also runs the cipher forward, so only the encryption round keys are read.
    StoreState(out, Xor(cipher, EncryptState(keys, previous)));
    previous = cipher;
  }
  StoreState(chain, previous);
}

// One function serves both directions, because the keystream does not depend on the data. The
// chain is left holding the last keystream block, not ciphertext.
void CryptOfb(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
              std::size_t blocks) {
  State o = LoadState(chain);
  for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
    o = EncryptState(keys, o);
    StoreState(out, Xor(LoadState(in), o));
  }
  StoreState(chain, o);
}

// FIPS-197 5.2: the encryption round keys alone; returns the rounds.
int ExpandEncryptKey(const uint8_t* key, int length, uint32_t encrypt[60]) noexcept {
  // The length is not checked here and must be 16, 24 or 32: these give 10, 12 or 14 rounds and
  // 44, 52 or 60 words, the last filling the array.
  const int key_words = length / 4;
  const int rounds = key_words + 6;
  const int total = 4 * (rounds + 1);
  for (int i = 0; i < key_words; ++i) encrypt[i] = Load(key + 4 * i);
  uint8_t round_constant = 1;
  for (int i = key_words; i < total; ++i) {
    uint32_t temp = encrypt[i - 1];
    if (i % key_words == 0) {
      // RotWord moves byte 0 to the end: a right rotation of the column word.
      temp = SubWord(std::rotr(temp, 8)) ^ round_constant;
      // Doubling in the field yields 1, 2, 4 and so on to 0x80, then 0x1B and 0x36 for the ten
      // uses of AES-128.
      round_constant = Times2(round_constant);
    } else if (key_words > 6 && i % key_words == 4) {
      // Only 32-byte keys have this extra substitution, midway between two rotated words: at i =
      // 12, 20 and so on.
      temp = SubWord(temp);
    }
    encrypt[i] = encrypt[i - key_words] ^ temp;
  }
  return rounds;
}

int ExpandKey(const uint8_t* key, int length, uint32_t encrypt[60], uint32_t decrypt[60]) {
  const int rounds = ExpandEncryptKey(key, length, encrypt);
  for (int round = 0; round <= rounds; ++round) {
    for (int j = 0; j < 4; ++j) {
      // With 10 rounds, decryption round 0 takes words 40 to 43 and round 10 takes words 0 to 3.
      const uint32_t word = encrypt[4 * (rounds - round) + j];
      decrypt[4 * round + j] = (round == 0 || round == rounds) ? word : InverseMixColumn(word);
    }
  }
  return rounds;
}

void EncryptBlock128(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
  uint32_t encrypt[44];
  const int rounds = ExpandEncryptKey(key, 16, encrypt);
  // EncryptState never reads the decryption keys, so null is enough and their expansion is saved.
  StoreState(out, EncryptState({encrypt, nullptr, rounds}, LoadState(in)));
  Cleanse(encrypt, sizeof(encrypt));
}

void DecryptBlock128(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
  uint32_t encrypt[60];
  uint32_t decrypt[60];
  // Decryption starts from the last round key, so the whole schedule must exist before the first
  // round.
  const int rounds = ExpandKey(key, 16, encrypt, decrypt);
  StoreState(out, DecryptState({encrypt, decrypt, rounds}, LoadState(in)));
  Cleanse(encrypt, sizeof(encrypt));
  Cleanse(decrypt, sizeof(decrypt));
}

void EncryptChain128(const uint8_t key[16], const uint8_t* data, std::size_t steps,
                     uint8_t out[16]) {
  uint8_t chained[16];
  std::memcpy(chained, key, sizeof(chained));
  // The block is both key and output: EncryptBlock128 expands the key before it writes the result
  // over it.
  for (; steps > 0; --steps, data += 16) EncryptBlock128(chained, data, chained);
  std::memcpy(out, chained, sizeof(chained));
  Cleanse(chained, sizeof(chained));
}

// The entries are matched to Engine's members by position. The CBC, CFB and OFB functions share
// one signature, so a swapped pair would still compile.
constexpr Engine kPortableEngine = {ExpandKey,  EncryptBlock128, DecryptBlock128, EncryptChain128,
                                    EncryptEcb, DecryptEcb,      EncryptCbc,      DecryptCbc,
                                    EncryptCfb, DecryptCfb,      CryptOfb};

}  // namespace

const Engine& PortableEngine() noexcept { return kPortableEngine; }

}  // namespace decryptdll::aes_engine
