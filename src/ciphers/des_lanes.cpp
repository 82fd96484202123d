// DES lanes (des_lanes.h): groups of blocks under their own keys through
// TdesCipher's rounds in lockstep.
#include "ciphers/des_lanes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame/bytes.h"
#include "frame/secure_bytes.h"

namespace decryptdll {
namespace {

// Which of the three keys each stage of a direction takes: E K1, D K2,
// E K3 to encrypt; D K3, E K2, D K1 to decrypt.
struct Stage {
  int key;          // 0, 1 or 2: K1, K2, K3
  bool decryption;  // the key's rounds in reverse order
};
constexpr Stage kEncryptStages[3] = {{0, false}, {1, true}, {2, false}};
constexpr Stage kDecryptStages[3] = {{2, true}, {1, false}, {0, true}};

// The schedules of kDesLaneWidth Triple-DES keys, each key's in both orders,
// in one block wiped at once.
struct LaneSchedules {
  DesRoundKeys keys[kDesLaneWidth][3][2];  // [block][K1, K2, K3][encryption, decryption order]
};

void CryptLanes(std::span<const TripleDesLaneBlock> blocks, const Stage (&stages)[3]) noexcept {
  LaneSchedules schedules;
  DesHalves halves[kDesLaneWidth];
  for (std::size_t start = 0; start < blocks.size(); start += kDesLaneWidth) {
    const std::span<const TripleDesLaneBlock> group =
        blocks.subspan(start, std::min(kDesLaneWidth, blocks.size() - start));
    // The usable blocks of the group, their keys' halves and where their
    // schedules go, for one expansion of all of them.
    std::size_t lanes[kDesLaneWidth];
    std::size_t used = 0;
    DesHalves key_halves[3 * kDesLaneWidth];
    uint32_t* expanded[3 * kDesLaneWidth];
    std::size_t key_count = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
      const std::size_t size = group[i].key.size();
      if (size != 16 && size != 24) continue;
      for (std::size_t k = 0; k < size / 8; ++k) {
        key_halves[key_count] = DesPermuteIn(group[i].key.data() + 8 * k);
        expanded[key_count++] = schedules.keys[used][k][0].words;
      }
      lanes[used++] = i;
    }
    ExpandDesEncryptKeys({key_halves, key_count}, {expanded, key_count});
    Cleanse(key_halves, sizeof(key_halves));
    for (std::size_t lane = 0; lane < used; ++lane) {
      auto& keys = schedules.keys[lane];
      // Two-key Triple-DES: K3 is K1.
      if (group[lanes[lane]].key.size() == 16) keys[2][0] = keys[0][0];
      for (auto& key : keys) ReverseDesRoundKeys(key[0], key[1]);
      halves[lane] = DesPermuteIn(group[lanes[lane]].in);
    }
    for (const Stage& stage : stages) {
      const uint32_t* stage_keys[kDesLaneWidth];
      for (std::size_t lane = 0; lane < used; ++lane) {
        stage_keys[lane] = schedules.keys[lane][stage.key][stage.decryption ? 1 : 0].words;
      }
      RunDesLanes({halves, used}, {stage_keys, used});
    }
    for (std::size_t lane = 0; lane < used; ++lane) {
      DesPermuteOut(halves[lane], group[lanes[lane]].out);
    }
  }
  Cleanse(&schedules, sizeof(schedules));
  Cleanse(halves, sizeof(halves));
  WipeSpentStack();
}

}  // namespace

void ReverseDesRoundKeys(const DesRoundKeys& keys, DesRoundKeys& reversed) noexcept {
  for (int round = 0; round < 16; ++round) {
    reversed.words[2 * round] = keys.words[30 - 2 * round];
    reversed.words[2 * round + 1] = keys.words[31 - 2 * round];
  }
}

void MaskDesRoundKeys(const DesRoundKeys& keys, const DesKeyMask& mask, bool decryption_order,
                      DesRoundKeys& masked) noexcept {
  for (int round = 0; round < 16; ++round) {
    const int from = decryption_order ? 15 - round : round;
    masked.words[2 * round] = keys.words[2 * round] ^ mask.round_keys[2 * from];
    masked.words[2 * round + 1] = keys.words[2 * round + 1] ^ mask.round_keys[2 * from + 1];
  }
}

void RunDesLanes(std::span<DesHalves> blocks, std::span<const uint32_t* const> keys) noexcept {
  std::size_t done = 0;
  const std::size_t count = blocks.size();
  for (; count - done >= kDesLaneWidth; done += kDesLaneWidth) {
    DesRoundsPermuted<kDesLaneWidth>(&blocks[done], &keys[done]);
  }
  // The remainder, fewer than kDesLaneWidth, in halving groups.
  for (std::size_t width = kDesLaneWidth / 2; width != 0; width /= 2) {
    if (count - done < width) continue;
    if (width == 4) DesRoundsPermuted<4>(&blocks[done], &keys[done]);
    if (width == 2) DesRoundsPermuted<2>(&blocks[done], &keys[done]);
    if (width == 1) DesRoundsPermuted<1>(&blocks[done], &keys[done]);
    done += width;
  }
}

void TripleDesEncryptLanes(std::span<const TripleDesLaneBlock> blocks) noexcept {
  CryptLanes(blocks, kEncryptStages);
}

void TripleDesDecryptLanes(std::span<const TripleDesLaneBlock> blocks) noexcept {
  CryptLanes(blocks, kDecryptStages);
}

}  // namespace decryptdll
