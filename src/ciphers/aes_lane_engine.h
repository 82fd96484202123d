// The lane engines behind aes_lanes.h: the AES-NI one, whose lanes' key
// expansions and rounds are interleaved instruction by instruction, and a
// portable one that runs the lanes one after another on the portable
// single-key engine. Both take at most kAesLanes lanes per call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ciphers/aes_lanes.h"

namespace decryptdll::aes_engine {

struct LaneEngine {
  // |count| (1 to kAesLanes) lanes, keys of |key_length| (16, 24, 32)
  // bytes, |blocks| (1 to kAesLaneBlocks) blocks each; no round key kept.
  void (*encrypt)(const AesLane* lanes, std::size_t count, std::size_t key_length,
                  std::size_t blocks);
  // The decryption round keys of |count| keys into |schedules| (in the
  // layout of aes_engine.h's RoundKeys::decrypt); returns the rounds.
  int (*expand_decrypt)(const uint8_t* const* keys, std::size_t count, std::size_t key_length,
                        uint32_t (*schedules)[60]);
  // Block i of |blocks| (in place) decrypted on schedule i, for |count|.
  void (*decrypt)(const uint32_t (*schedules)[60], int rounds, uint8_t* const* blocks,
                  std::size_t count);
};

const LaneEngine& PortableLaneEngine() noexcept;

// The AES-NI lane engine, or null when the library was built for a
// processor family without it.
const LaneEngine* AesNiLaneEngine() noexcept;

}  // namespace decryptdll::aes_engine
