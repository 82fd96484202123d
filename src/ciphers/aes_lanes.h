// AES under many independent keys at once: several lanes, each with its own
// key of one common size, whose key expansions and block operations run side
// by side so that the processor overlaps them. One AES step under a fresh
// key is bound by the latency of its key expansion; lanes hide it. The
// results are those of the single-key engine for every lane.
//
// EncryptAesLanes makes each lane's round keys as it uses them and keeps
// none; AesDecryptLanes keeps the decryption round keys of its lanes, for a
// few blocks under each, in memory it wipes. On AES-NI every call zeroes the
// vector registers before it returns and wipes the stack it ran on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/aes_cipher.h"

namespace decryptdll {

// The lanes one call runs side by side; a call with more runs them this
// many at a time. One AES-128 lane needs two XMM registers (its round key
// and its block), so six lanes and the steps of a round fill the sixteen of
// x86-64; in bench/aes_lanes_bench.cpp six gave the best AES DUKPT batches
// (four were slower on AES-128 and AES-256 BDKs, eight no faster on AES-128
// and slower on AES-256, whose lanes then no longer fit the registers). The
// longer keys and two-block lanes, which need more registers a lane, and
// the 32-bit build, which has eight, run fewer lanes a kernel within a call.
inline constexpr std::size_t kAesLanes = 6;

// The most blocks a lane of EncryptAesLanes encrypts under its key.
inline constexpr std::size_t kAesLaneBlocks = 2;

// One lane of EncryptAesLanes: |blocks| consecutive 16-byte blocks of |in|
// encrypted (ECB) under |key| into |out|. |out| may be |in|, and it may be
// |key|: the key is read before anything is written.
struct AesLane {
  const uint8_t* key;
  const uint8_t* in;
  uint8_t* out;
};

// EncryptAesLanes runs every lane of |lanes|, all of whose keys are
// |key_length| (16, 24 or 32) bytes, with |blocks| (1 to kAesLaneBlocks)
// blocks each. Answers false, writing nothing, for another key length or
// block count. No round key is stored.
bool EncryptAesLanes(std::span<const AesLane> lanes, std::size_t key_length, std::size_t blocks,
                     AesImplementation implementation = AesImplementation::kAuto) noexcept;

// One lane of EncryptAesLaneChains: a chain of AES-128 steps, each
// encrypting the next 16-byte block of |data| under the key the step before
// gave (the first under |key|), the last step's result written to |out|. On
// AES-NI the keys between are never stored; the portable engine holds each
// in |out| until the next step overwrites it. |out| may be |key|.
struct AesChainLane {
  const uint8_t* key;
  const uint8_t* data;
  uint8_t* out;
};

// EncryptAesLaneChains runs |steps| (at least 1) steps of every lane of
// |lanes|: for each lane what AesCipher::EncryptChain gives, the lanes run
// side by side. A derivation chain of AES-128 steps takes one call for as
// many steps as all its lanes have left, instead of one call a step.
// Answers false, writing nothing, for steps 0.
bool EncryptAesLaneChains(std::span<const AesChainLane> lanes, std::size_t steps,
                          AesImplementation implementation = AesImplementation::kAuto) noexcept;

// AesDecryptLanes holds the decryption round keys (FIPS-197 5.3.5, the
// equivalent inverse cipher) of up to kAesLanes keys of one size, made side
// by side, and decrypts one block under each at a time. A re-key
// overwrites the schedules it replaces and wipes what it does not; the
// destructor wipes them all.
class AesDecryptLanes {
 public:
  explicit AesDecryptLanes(AesImplementation implementation = AesImplementation::kAuto) noexcept;
  ~AesDecryptLanes();
  AesDecryptLanes(const AesDecryptLanes&) = delete;
  AesDecryptLanes& operator=(const AesDecryptLanes&) = delete;

  // Replaces the schedules held with those of |keys| (1 to kAesLanes of them,
  // each |key_length| bytes: 16, 24 or 32). Answers false, leaving no lane
  // keyed, for another count or length.
  bool SetKeys(std::span<const uint8_t* const> keys, std::size_t key_length) noexcept;
  // The number of keys set (0 when none).
  std::size_t lanes() const noexcept { return lanes_; }
  bool UsesAesNi() const noexcept;

  // Decrypts blocks[i] (16 bytes, in place) under key i, for as many blocks
  // as there are keys; |blocks| must have lanes() entries, else nothing is
  // done.
  void DecryptBlocks(std::span<uint8_t* const> blocks) const noexcept;

 private:
  // Wipes every word of the schedules held but the first rounds + 1 round
  // keys of the first |lanes|, which a re-key is about to overwrite.
  void WipeBeyond(std::size_t lanes, int rounds) noexcept;

  bool aes_ni_;
  std::size_t lanes_ = 0;
  int rounds_ = 0;
  // Only the rounds + 1 round keys of the first lanes_ rows are read, each
  // after it is written.
  uint32_t schedules_[kAesLanes][60];
};

}  // namespace decryptdll
