// The lanes of aes_lanes.h: the argument rules, the choice of lane engine
// (AES-NI when the processor has it, as for AesCipher) and the wipe of the
// stack each lane call ran on.
#include "ciphers/aes_lanes.h"

#include <algorithm>

#include "ciphers/aes_lane_engine.h"
#include "ciphers/aes_lanes_chains.h"
#include "frame/secure_bytes.h"

namespace decryptdll {
namespace {

bool UseAesNi(AesImplementation implementation) noexcept {
  return implementation != AesImplementation::kPortable &&
         aes_engine::AesNiLaneEngine() != nullptr && AesCipher::CpuHasAesNi();
}

const aes_engine::LaneEngine& LaneEngineFor(bool aes_ni) noexcept {
  if (aes_ni) return *aes_engine::AesNiLaneEngine();
  return aes_engine::PortableLaneEngine();
}

// The engine for |implementation|; the automatic one is chosen on the first
// call (the compiler's static guard) and then read, as a derivation chain
// makes a lane call per step.
const aes_engine::LaneEngine& LaneEngineOf(AesImplementation implementation) noexcept {
  if (implementation == AesImplementation::kAuto) {
    static const aes_engine::LaneEngine& automatic = LaneEngineFor(UseAesNi(implementation));
    return automatic;
  }
  return LaneEngineFor(UseAesNi(implementation));
}

// The portable engine's frames run deeper than WipeSpentStack reaches (its
// block state and schedule locals lie below the lane engine's own): this
// zeroes 2 KiB below its caller, 16 bytes at a time, as WipeSpentStack does.
[[gnu::noinline]] void WipePortableStack() noexcept {
  using Line = unsigned char __attribute__((vector_size(16)));
  Line area[128];
  volatile Line* lines = area;
  for (std::size_t i = 0; i < sizeof(area) / sizeof(Line); ++i) lines[i] = Line{};
}

bool IsAesKeyLength(std::size_t length) noexcept {
  return length == 16 || length == 24 || length == 32;
}

}  // namespace

bool EncryptAesLanes(std::span<const AesLane> lanes, std::size_t key_length, std::size_t blocks,
                     AesImplementation implementation) noexcept {
  if (!IsAesKeyLength(key_length) || blocks == 0 || blocks > kAesLaneBlocks) return false;
  const aes_engine::LaneEngine& engine = LaneEngineOf(implementation);
  if (lanes.size() <= kAesLanes) {
    // One engine call: every step of a derivation chain.
    if (!lanes.empty()) engine.encrypt(lanes.data(), lanes.size(), key_length, blocks);
  } else {
    for (std::size_t at = 0; at < lanes.size(); at += kAesLanes) {
      const std::size_t count = std::min(kAesLanes, lanes.size() - at);
      engine.encrypt(lanes.data() + at, count, key_length, blocks);
    }
  }
  // Round keys the engine could not keep in registers were spilled below.
  WipeSpentStack();
  return true;
}

bool EncryptAesLaneChains(std::span<const AesChainLane> lanes, std::size_t steps,
                          AesImplementation implementation) noexcept {
  if (steps == 0) return false;
  if (lanes.empty()) return true;
  static const aes_engine::LaneChainEncrypt automatic =
      UseAesNi(AesImplementation::kAuto) ? aes_engine::AesNiLaneChains() : nullptr;
  const aes_engine::LaneChainEncrypt chains = implementation == AesImplementation::kAuto ? automatic
                                              : UseAesNi(implementation)
                                                  ? aes_engine::AesNiLaneChains()
                                                  : nullptr;
  if (chains != nullptr) {
    chains(lanes.data(), lanes.size(), steps);
    // Round keys the engine could not keep in registers were spilled below.
    WipeSpentStack();
    return true;
  }
  // The portable engine: a lane call a step, each key between held in the
  // lane's |out| until the next step overwrites it.
  const aes_engine::LaneEngine& engine = aes_engine::PortableLaneEngine();
  for (std::size_t at = 0; at < lanes.size(); at += kAesLanes) {
    const std::size_t count = std::min(kAesLanes, lanes.size() - at);
    AesLane step[kAesLanes];
    for (std::size_t s = 0; s < steps; ++s) {
      for (std::size_t i = 0; i < count; ++i) {
        const AesChainLane& lane = lanes[at + i];
        step[i] = {s == 0 ? lane.key : lane.out, lane.data + 16 * s, lane.out};
      }
      engine.encrypt(step, count, 16, 1);
    }
  }
  WipePortableStack();
  return true;
}

AesDecryptLanes::AesDecryptLanes(AesImplementation implementation) noexcept
    : aes_ni_(UseAesNi(implementation)) {}

// The schedules held, as one area: every row but the last whole (the
// words past a row's rounds were wiped or never written), the last as far
// as its round keys go.
AesDecryptLanes::~AesDecryptLanes() {
  if (lanes_ == 0) return;
  const std::size_t last = 4 * static_cast<std::size_t>(rounds_ + 1) * sizeof(uint32_t);
  Cleanse(schedules_, (lanes_ - 1) * sizeof(schedules_[0]) + last);
}

void AesDecryptLanes::WipeBeyond(std::size_t lanes, int rounds) noexcept {
  const std::size_t used = 4 * static_cast<std::size_t>(rounds_ + 1);
  const std::size_t kept = 4 * static_cast<std::size_t>(rounds + 1);
  for (std::size_t i = 0; i < lanes_; ++i) {
    const std::size_t from = i < lanes ? kept : 0;
    if (from < used) Cleanse(schedules_[i] + from, (used - from) * sizeof(uint32_t));
  }
  lanes_ = 0;
  rounds_ = 0;
}

bool AesDecryptLanes::UsesAesNi() const noexcept { return aes_ni_; }

bool AesDecryptLanes::SetKeys(std::span<const uint8_t* const> keys,
                              std::size_t key_length) noexcept {
  if (keys.empty() || keys.size() > kAesLanes || !IsAesKeyLength(key_length)) {
    WipeBeyond(0, 0);
    return false;
  }
  // The new schedules overwrite the old where they lie; the rest is wiped.
  const int rounds = static_cast<int>(key_length / 4 + 6);
  WipeBeyond(keys.size(), rounds);
  rounds_ = LaneEngineFor(aes_ni_).expand_decrypt(keys.data(), keys.size(), key_length, schedules_);
  lanes_ = keys.size();
  WipeSpentStack();
  return true;
}

void AesDecryptLanes::DecryptBlocks(std::span<uint8_t* const> blocks) const noexcept {
  if (lanes_ == 0 || blocks.size() != lanes_) return;
  LaneEngineFor(aes_ni_).decrypt(schedules_, rounds_, blocks.data(), lanes_);
  WipeSpentStack();
}

}  // namespace decryptdll
