// TdesCipher: the library's own DES (FIPS 46-3) and two-key Triple-DES
// (K1, K2, K1), ECB and CBC, in place on caller buffers, never padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/bytes.h"

namespace decryptdll {

// DesKeyMask holds an 8-byte key mask and its DES round keys. PC-1, the
// rotations and PC-2 only select key bits, so the round keys of a key XOR the
// mask are the key's round keys XOR these: a masked key costs no key
// schedule of its own.
struct DesKeyMask {
  uint8_t bytes[8];
  uint32_t round_keys[32];
};
DesKeyMask MakeDesKeyMask(const uint8_t mask[8]) noexcept;

// DesSchedule holds the round keys of one DES key, encryption and decryption
// order; its owner wipes it (TdesKey does). ExpandDesSchedule makes it from
// an 8-byte key, parity bits ignored.
struct DesSchedule {
  uint32_t encrypt[32];
  uint32_t decrypt[32];
};
void ExpandDesSchedule(const uint8_t key[8], DesSchedule& schedule) noexcept;

// One block of DES under |key|, or of Triple-DES EDE under |k1|, |k2|, |k3|
// (encryption E k1, D k2, E k3; decryption D k3, E k2, D k1), on schedules
// made before. |out| may alias |in|.
void DesEncryptBlock(const DesSchedule& key, const uint8_t in[8], uint8_t out[8]) noexcept;
void DesDecryptBlock(const DesSchedule& key, const uint8_t in[8], uint8_t out[8]) noexcept;
void TripleDesEncryptBlock(const DesSchedule& k1, const DesSchedule& k2, const DesSchedule& k3,
                           const uint8_t in[8], uint8_t out[8]) noexcept;
void TripleDesDecryptBlock(const DesSchedule& k1, const DesSchedule& k2, const DesSchedule& k3,
                           const uint8_t in[8], uint8_t out[8]) noexcept;

// DES between the initial and final permutations. Both are bit
// permutations, so they commute with XOR, and the final one undoes the
// initial one: a construction of XORs around DES encryptions can permute its
// values in once, run the rounds and the XORs on the permuted values, and
// permute out at the end. DesHalves is a block so permuted, its two halves
// as the rounds take them.
struct DesHalves {
  uint32_t left;
  uint32_t right;
};
inline DesHalves operator^(DesHalves a, DesHalves b) noexcept {
  return {a.left ^ b.left, a.right ^ b.right};
}
// The initial permutation of the 8 bytes at |block|, and the final
// permutation of |halves| written to |out|.
DesHalves DesPermuteIn(const uint8_t block[8]) noexcept;
void DesPermuteOut(DesHalves halves, uint8_t out[8]) noexcept;
// The encryption round keys of the DES key held permuted in |key| (parity
// bits ignored); |encrypt| is the caller's, to wipe.
void ExpandDesEncryptKey(DesHalves key, uint32_t encrypt[32]) noexcept;
// DES encryption between the permutations of |first| under the round keys
// |first_keys| and of |second| under |second_keys|: the sixteen rounds and
// the exchange of the halves, the two blocks interleaved.
void DesEncryptPairPermuted(DesHalves& first, const uint32_t first_keys[32], DesHalves& second,
                            const uint32_t second_keys[32]) noexcept;

// For the lanes of des_lanes.h, which run many independent blocks at once.
// DesRoundsPermuted runs the sixteen rounds and the exchange of the halves
// on the |kCount| blocks at |blocks| between the permutations, in place,
// block i under the 32 round-key words |keys[i]| in the order the rounds
// take them (the encryption round keys encrypt, the same in reverse round
// order decrypt), the blocks in lockstep; made for kCount 1, 2, 4 and 8.
template <int kCount>
void DesRoundsPermuted(DesHalves* blocks, const uint32_t* const* keys) noexcept;
// ExpandDesEncryptKeys writes the encryption round keys of the DES key held
// permuted in keys[i] to encrypt[i] (32 words, the caller's to wipe) for
// every i, the table lines of all keys fetched before any is combined.
void ExpandDesEncryptKeys(std::span<const DesHalves> keys,
                          std::span<uint32_t* const> encrypt) noexcept;

class TdesCipher {
 public:
  TdesCipher() noexcept;
  ~TdesCipher();  // wipes the key schedules
  TdesCipher(const TdesCipher&) = delete;
  TdesCipher& operator=(const TdesCipher&) = delete;

  // Single DES ECB over |blocks| 8-byte blocks in place; parity bits ignored.
  void DesEncrypt(uint8_t* data, const uint8_t key[8], uint32_t blocks) noexcept;
  void DesDecrypt(uint8_t* data, const uint8_t key[8], uint32_t blocks) noexcept;

  // Two-key Triple-DES ECB (E K1, D K2, E K1) with K1 = key[0..7],
  // K2 = key[8..15].
  void TdesEncrypt(uint8_t* data, const uint8_t key[16], uint32_t blocks) noexcept;
  void TdesDecrypt(uint8_t* data, const uint8_t key[16], uint32_t blocks) noexcept;

  // DES encryption of the block |first| under |key| and of the block |second|
  // under |key| XOR |mask|, both in place, from one key schedule; the two
  // blocks run interleaved.
  void DesEncryptPair(uint8_t first[8], uint8_t second[8], const uint8_t key[8],
                      const DesKeyMask& mask) noexcept;
  // Two-key Triple-DES encryption likewise: |second| under |key| XOR the
  // mask repeated over both halves.
  void TdesEncryptPair(uint8_t first[8], uint8_t second[8], const uint8_t key[16],
                       const DesKeyMask& mask) noexcept;

  // Two-key Triple-DES CBC in place over |blocks| blocks; |iv| is read,
  // never changed. A count of 0 does nothing.
  void TdesCbcEncrypt(uint8_t* data, const uint8_t key[16], const uint8_t iv[8],
                      uint16_t blocks) noexcept;
  void TdesCbcDecrypt(uint8_t* data, const uint8_t key[16], const uint8_t iv[8],
                      uint16_t blocks) noexcept;
  // Single DES CBC likewise.
  void DesCbcEncrypt(uint8_t* data, const uint8_t key[8], const uint8_t iv[8],
                     uint16_t blocks) noexcept;
  void DesCbcDecrypt(uint8_t* data, const uint8_t key[8], const uint8_t iv[8],
                     uint16_t blocks) noexcept;

 private:
  void SetKey(const uint8_t key[8]) noexcept;
  void Crypt(uint8_t* data, uint32_t blocks, bool decrypt) noexcept;
  // Expands K1 into the first schedule pair and K2 into the second, once per
  // Triple-DES call, so that whole buffers run E K1, D K2, E K1 per block.
  void SetTripleKey(const uint8_t key[16]) noexcept;
  void CryptTriple(uint8_t* data, uint32_t blocks, bool decrypt) noexcept;

  // The schedule of the DES key most recently set: encryption round keys,
  // then decryption round keys, two 32-bit words per round; then the pair of
  // K2 of the most recent Triple-DES key. Kept per object so that concurrent
  // calls on different objects are safe, and in one block so that the
  // destructor wipes it at once. Every operation sets what it reads.
  struct Schedules {
    uint32_t encrypt[32];
    uint32_t decrypt[32];
    uint32_t second_encrypt[32];
    uint32_t second_decrypt[32];
  };
  Schedules schedules_;
};

// Key check value: LegacyKcv (key_check_value.h) of a 16-byte two-key
// Triple-DES or an 8-byte single-DES |key|; other lengths yield 00 00 00.
void ComputeKcv(const uint8_t* key, uint8_t out[3], int key_length) noexcept;

}  // namespace decryptdll
