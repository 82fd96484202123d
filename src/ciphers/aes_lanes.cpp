// The lanes of aes_lanes.h: the argument rules, the choice of lane engine
// (AES-NI when the processor has it, as for AesCipher) and the wipe of the
// stack each lane call ran on.
#include "ciphers/aes_lanes.h"

#include <algorithm>

#include "ciphers/aes_lane_engine.h"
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

bool IsAesKeyLength(std::size_t length) noexcept {
  return length == 16 || length == 24 || length == 32;
}

}  // namespace

bool EncryptAesLanes(std::span<const AesLane> lanes, std::size_t key_length, std::size_t blocks,
                     AesImplementation implementation) noexcept {
  if (!IsAesKeyLength(key_length) || blocks == 0 || blocks > kAesLaneBlocks) return false;
  const aes_engine::LaneEngine& engine = LaneEngineOf(implementation);
  for (std::size_t at = 0; at < lanes.size(); at += kAesLanes) {
    const std::size_t count = std::min(kAesLanes, lanes.size() - at);
    engine.encrypt(lanes.data() + at, count, key_length, blocks);
  }
  // Round keys the engine could not keep in registers were spilled below.
  WipeSpentStack();
  return true;
}

AesDecryptLanes::AesDecryptLanes(AesImplementation implementation) noexcept
    : aes_ni_(UseAesNi(implementation)) {}

AesDecryptLanes::~AesDecryptLanes() { WipeBeyond(0, 0); }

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
