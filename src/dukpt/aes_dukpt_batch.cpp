// AES DUKPT derivations of many jobs (dukpt_batch.h). Every job is checked
// as the single request checks it (aes_dukpt_check.h); then the jobs of each
// BDK type run as chains of ANSI X9.24-3 steps (the initial key under the
// BDK when the BDK is the source, one intermediate derivation key per
// counter one-bit from bit 31 down, the working key) on the AES lanes of
// ciphers/aes_lanes.h. Each lane call takes one step of every chain in
// flight, and a lane whose chain has ended takes the next job, so that the
// lanes stay full however the chains' lengths differ. Every key of a chain
// is held between steps in its lane's wiped buffer.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ciphers/aes_lanes.h"
#include "dukpt/aes_dukpt.h"
#include "dukpt/aes_dukpt_check.h"
#include "dukpt/dukpt_batch.h"
#include "frame/bytes.h"
#include "frame/secure_bytes.h"

namespace decryptdll {
namespace {

using aes_dukpt::KeyBytes;
using aes_dukpt::KeyTypeInfo;

// The step a chain takes next.
enum class Step : uint8_t { kInitialKey, kCounterBit, kWorkingKey };

// One lane: the job it runs and where its chain is (the next step, the
// counter bits still to walk and those walked), the key the next step runs
// under, replaced by the step's result, and the next step's derivation
// data, one block per block of the key it derives. The data of one counter
// step differs from the one before only in the counter bytes. The keys of
// all lanes are wiped together when the chains end (Chains' destructor), so
// a lane is a plain value to copy.
struct Lane {
  std::size_t job = 0;
  Step step = Step::kInitialKey;
  uint32_t rest = 0;
  uint32_t taken = 0;
  std::size_t blocks = 1;
  KeyTypeInfo working{};
  uint8_t key[32] = {};
  uint8_t data[kAesLaneBlocks][16] = {};
};

class Chains {
 public:
  Chains(std::span<const AesDukptJob> jobs, std::span<DukptKey> keys,
         std::span<DukptStatus> statuses, AesKeyType bdk_type) noexcept
      : jobs_(jobs), keys_(keys), statuses_(statuses), bdk_type_(bdk_type) {
    aes_dukpt::LookUpKeyType(bdk_type, &bdk_);
    for (std::size_t i = 0; i < kAesLanes; ++i) {
      steps_[i] = {lanes_[i].key, lanes_[i].data[0], lanes_[i].key};
    }
  }
  ~Chains() { Cleanse(lanes_, sizeof(lanes_)); }
  // The lane calls' arguments point into the object.
  Chains(const Chains&) = delete;
  Chains& operator=(const Chains&) = delete;

  // Runs every job of this BDK type that passed the checks.
  void Run() noexcept {
    std::size_t busy = 0;
    while (busy < kAesLanes && Start(lanes_[busy])) ++busy;
    while (busy > 0) {
      std::size_t blocks = 1;
      for (std::size_t i = 0; i < busy; ++i) blocks = std::max(blocks, lanes_[i].blocks);
      EncryptAesLanes({steps_, busy}, KeyBytes(bdk_), blocks);
      for (std::size_t i = 0; i < busy;) {
        if (Advance(lanes_[i]) || Start(lanes_[i])) {
          ++i;
        } else {
          // No job left for this lane: the last busy lane takes its place.
          --busy;
          if (i != busy) lanes_[i] = lanes_[busy];
        }
      }
    }
  }

 private:
  // Puts the next job of this BDK type that passed the checks on |lane|,
  // with the data of its first step; false when there is none.
  bool Start(Lane& lane) noexcept {
    for (; next_ < jobs_.size(); ++next_) {
      const AesDukptJob& job = jobs_[next_];
      if (statuses_[next_] != DukptStatus::kOk || job.request.bdk_type != bdk_type_) continue;
      lane.job = next_++;
      lane.rest = AesKsnCounter(job.ksn.data());
      lane.taken = 0;
      aes_dukpt::LookUpKeyType(job.request.working_type, &lane.working);
      std::memcpy(lane.key, job.base_key.data(), KeyBytes(bdk_));
      if (job.request.source == DukptKeySource::kBdk) {
        lane.step = Step::kInitialKey;
        aes_dukpt::InitialKeyData(bdk_type_, bdk_, job.request.derivation, job.ksn.data(),
                                  lane.data[0]);
        PutSecondBlock(lane, bdk_.blocks);
      } else {
        StartCounterSteps(lane);
      }
      return true;
    }
    return false;
  }

  // Moves |lane| past the step just run and puts the data of the next;
  // false when that step gave the working key, which is then handed to the
  // job.
  bool Advance(Lane& lane) noexcept {
    switch (lane.step) {
      case Step::kInitialKey:
        StartCounterSteps(lane);
        return true;
      case Step::kCounterBit:
        if (lane.rest != 0) {
          PutCounterBit(lane);
        } else {
          StartWorkingKey(lane);
        }
        return true;
      case Step::kWorkingKey:
        break;
    }
    keys_[lane.job].Assign(std::span<const uint8_t>(lane.key, KeyBytes(lane.working)));
    return false;
  }

  // The intermediate derivation keys: key usage 0x8000, the BDK's type.
  // The checks refuse counter 0, so there is a first one-bit to walk.
  void StartCounterSteps(Lane& lane) const noexcept {
    lane.step = Step::kCounterBit;
    aes_dukpt::BuildDerivationData(aes_dukpt::kDerivedKey, kUsageKeyDerivation, bdk_type_,
                                   jobs_[lane.job].ksn.data(), 0, lane.data[0]);
    PutSecondBlock(lane, bdk_.blocks);
    PutCounterBit(lane);
  }

  // The counter field of the next step: the bits walked so far and the
  // highest one-bit of the counter below them.
  static void PutCounterBit(Lane& lane) noexcept {
    const uint32_t bit = uint32_t{0x80000000u} >> std::countl_zero(lane.rest);
    lane.rest ^= bit;
    lane.taken |= bit;
    for (std::size_t block = 0; block < lane.blocks; ++block) {
      StoreBigEndian32(lane.data[block] + 12, lane.taken);
    }
  }

  void StartWorkingKey(Lane& lane) const noexcept {
    const AesDukptJob& job = jobs_[lane.job];
    lane.step = Step::kWorkingKey;
    aes_dukpt::BuildDerivationData(aes_dukpt::kDerivedKey, job.request.usage,
                                   job.request.working_type, job.ksn.data(), lane.taken,
                                   lane.data[0]);
    PutSecondBlock(lane, lane.working.blocks);
  }

  // A step of two blocks: the second is the first with key block counter 2.
  // A lane whose step takes one block runs two when another lane's step
  // takes two, and leaves the second unread.
  static void PutSecondBlock(Lane& lane, std::size_t blocks) noexcept {
    lane.blocks = blocks;
    std::memcpy(lane.data[1], lane.data[0], 16);
    lane.data[1][1] = 2;
  }

  std::span<const AesDukptJob> jobs_;
  std::span<DukptKey> keys_;
  std::span<DukptStatus> statuses_;
  AesKeyType bdk_type_;
  KeyTypeInfo bdk_{};
  std::size_t next_ = 0;
  Lane lanes_[kAesLanes];
  // The lane calls' arguments: each lane's key, data and result, the result
  // over the key.
  AesLane steps_[kAesLanes];
};

// The BDK types, in the order their chains run; a job that passed the
// checks has one of them.
constexpr AesKeyType kAesBdkTypes[3] = {kAesKey128, kAesKey192, kAesKey256};

std::size_t BdkTypeIndex(AesKeyType type) noexcept {
  return type == kAesKey128 ? 0 : type == kAesKey192 ? 1 : 2;
}

}  // namespace

void DeriveAesDukptKeys(std::span<const AesDukptJob> jobs, std::span<DukptKey> keys,
                        std::span<DukptStatus> statuses) noexcept {
  // Every job's status is its checks' answer; a job that passed them is
  // derived below and its status stays kOk. Only the BDK types that have
  // such a job run their chains.
  bool present[3] = {};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    KeyTypeInfo bdk;
    KeyTypeInfo working;
    uint32_t counter = 0;
    statuses[i] = aes_dukpt::CheckWorkingKeyRequest(jobs[i].request, jobs[i].base_key, jobs[i].ksn,
                                                    bdk, working, counter);
    if (statuses[i] == DukptStatus::kOk) present[BdkTypeIndex(jobs[i].request.bdk_type)] = true;
  }
  for (const AesKeyType bdk_type : kAesBdkTypes) {
    if (present[BdkTypeIndex(bdk_type)]) Chains(jobs, keys, statuses, bdk_type).Run();
  }
}

}  // namespace decryptdll
