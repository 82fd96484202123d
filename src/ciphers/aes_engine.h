// The block-level AES engines behind AesCipher: a portable table-driven one
// and an AES-NI one, with the same key-schedule layout and mode entry points.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decryptdll::aes_engine {

// Round keys as 32-bit column words, byte k of a column in bits 8k..8k+7, so
// that on a little-endian processor a round key is the 16 bytes in FIPS-197
// order. The decryption keys are those of the equivalent inverse cipher
// (FIPS-197 5.3.5): the encryption keys in reverse order with InvMixColumns
// applied to all but the first and the last.
struct RoundKeys {
  const uint32_t* encrypt;
  const uint32_t* decrypt;
  int rounds;
};

// Key expansion and whole-block mode operations; |in| may equal |out|.
// |chain| holds the IV on entry and is advanced; ECB ignores it.
struct Engine {
  // FIPS-197 5.2 key expansion of a 16-, 24- or 32-byte key into (rounds + 1)
  // round keys of each kind; returns the number of rounds.
  int (*expand_key)(const uint8_t* key, int length, uint32_t encrypt[60], uint32_t decrypt[60]);
  // AES-128 encryption of one block under |key| with only the encryption
  // round keys expanded, none of them kept; |out| may alias |key| or |in|.
  void (*encrypt_block_128)(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]);
  // AES-128 decryption of one block under |key| the same way: no round key
  // is kept (on AES-NI none leaves the registers); |out| may alias |in|.
  void (*decrypt_block_128)(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]);
  // A chain of AES-128 encryptions: each of the |steps| 16-byte blocks of
  // |data| in turn is encrypted under the key before it, starting from |key|,
  // and its result is the next key; |out| receives the last. The keys in
  // between are not stored (on AES-NI they stay in registers). |out| may
  // alias |key|; |steps| 0 copies |key|.
  void (*encrypt_chain_128)(const uint8_t key[16], const uint8_t* data, std::size_t steps,
                            uint8_t out[16]);
  void (*encrypt_ecb)(const RoundKeys& keys, const uint8_t* in, uint8_t* out, std::size_t blocks);
  void (*decrypt_ecb)(const RoundKeys& keys, const uint8_t* in, uint8_t* out, std::size_t blocks);
  void (*encrypt_cbc)(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                      std::size_t blocks);
  void (*decrypt_cbc)(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                      std::size_t blocks);
  void (*encrypt_cfb)(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                      std::size_t blocks);
  void (*decrypt_cfb)(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                      std::size_t blocks);
  void (*crypt_ofb)(const RoundKeys& keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                    std::size_t blocks);
};

const Engine& PortableEngine() noexcept;

// The AES-NI engine, or null when the library was built for a processor
// family without it.
const Engine* AesNiEngine() noexcept;

// True when the processor runs AES-NI (and the SSSE3/SSE4.1 the engine uses).
bool ProcessorHasAesNi() noexcept;

}  // namespace decryptdll::aes_engine
