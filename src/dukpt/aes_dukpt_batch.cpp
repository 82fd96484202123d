// AES DUKPT derivations of many jobs (dukpt_batch.h). Every job is checked
// as the single request checks it (aes_dukpt_check.h); then the jobs run as
// chains of ANSI X9.24-3 steps (the initial key under the BDK when the BDK
// is the source, one intermediate derivation key per counter one-bit from
// bit 31 down, the working key) on the AES lanes of ciphers/aes_lanes.h, a
// lane whose chain has ended taking the next job, so that the lanes stay
// full however the chains' lengths differ. The jobs whose every step is one
// AES-128 block (an AES-128 BDK, a working key of one block) run on
// EncryptAesLaneChains, as many steps a lane call as every busy lane has
// left, their keys kept in registers between the steps; the others run one
// step of every busy chain a lane call (EncryptAesLanes), each key held
// between steps in its lane's wiped buffer. A group of jobs with only one
// takes the single request.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ciphers/aes_lanes.h"
#include "dukpt/aes_dukpt.h"
#include "dukpt/aes_dukpt_check.h"
#include "dukpt/dukpt_batch.h"
#include "dukpt/dukpt_request.h"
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
// data, one block per block of the key it derives (the second block is
// written only for a step of two). The data of one counter step differs
// from the one before only in the counter bytes, and the working key's
// from the last counter step's only in its first eight bytes. The keys of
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

// The first eight bytes of ANSI X9.24-3 derivation data (version, key block
// counter, usage, algorithm, length) of a derived key of one usage and
// type, as BuildDerivationData writes them.
struct DataHead {
  AesKeyUsage usage{};
  AesKeyType type{};
  bool made = false;
  uint8_t bytes[8] = {};
  // The size of a key of |type|.
  std::size_t key_bytes = 0;

  // Made for |usage| and |type| unless it already holds theirs.
  void MakeFor(AesKeyUsage for_usage, AesKeyType for_type) noexcept {
    if (made && usage == for_usage && type == for_type) return;
    constexpr uint8_t kNoKsn[12] = {};
    uint8_t data[16];
    aes_dukpt::BuildDerivationData(aes_dukpt::kDerivedKey, for_usage, for_type, kNoKsn, 0, data);
    std::memcpy(bytes, data, sizeof(bytes));
    KeyTypeInfo info{};
    aes_dukpt::LookUpKeyType(for_type, &info);
    key_bytes = KeyBytes(info);
    usage = for_usage;
    type = for_type;
    made = true;
  }
};

// True for a job whose every step encrypts one block under an AES-128 key:
// an AES-128 BDK and a working key of one block (AES-128, 2TDEA).
bool IsOneBlockChain(const AesDukptRequest& request) noexcept {
  KeyTypeInfo working{};
  return request.bdk_type == kAesKey128 &&
         aes_dukpt::LookUpKeyType(request.working_type, &working) && working.blocks == 1;
}

// The steps of a chain: the initial key, at most one a counter bit, the
// working key.
constexpr std::size_t kMostChainSteps = 1 + 32 + 1;

// The jobs IsOneBlockChain takes, on EncryptAesLaneChains: every step's
// derivation data is written when the job takes its lane, and each lane call
// runs as many steps as every busy lane has left, its keys kept in
// registers between them. A lane whose chain has ended takes the next job.
class OneBlockChains {
 public:
  OneBlockChains(std::span<const AesDukptJob> jobs, std::span<DukptKey> keys,
                 std::span<DukptStatus> statuses) noexcept
      : jobs_(jobs), keys_(keys), statuses_(statuses) {
    aes_dukpt::LookUpKeyType(kAesKey128, &bdk_);
    counter_head_.MakeFor(kUsageKeyDerivation, kAesKey128);
  }
  ~OneBlockChains() { Cleanse(chain_keys_, sizeof(chain_keys_)); }
  // The lane calls' arguments point into the object.
  OneBlockChains(const OneBlockChains&) = delete;
  OneBlockChains& operator=(const OneBlockChains&) = delete;

  void Run() noexcept {
    std::size_t busy = 0;
    while (busy < kAesLanes && Start(busy)) ++busy;
    while (busy > 0) {
      std::size_t steps = lanes_[0].steps - lanes_[0].at;
      for (std::size_t i = 1; i < busy; ++i) {
        steps = std::min(steps, lanes_[i].steps - lanes_[i].at);
      }
      EncryptAesLaneChains({calls_, busy}, steps);
      for (std::size_t i = 0; i < busy;) {
        Lane& lane = lanes_[i];
        lane.at += steps;
        if (lane.at < lane.steps) {
          calls_[i].data = lane.data[lane.at];
          ++i;
          continue;
        }
        keys_[lane.job].Assign(std::span<const uint8_t>(chain_keys_[i], lane.key_bytes));
        if (Start(i)) {
          ++i;
          continue;
        }
        // No job left for this lane: the last busy lane takes its place.
        --busy;
        if (i != busy) {
          lane = lanes_[busy];
          std::memcpy(chain_keys_[i], chain_keys_[busy], sizeof(chain_keys_[i]));
          calls_[i] = {chain_keys_[i], lane.data[lane.at], chain_keys_[i]};
        }
      }
    }
  }

 private:
  // A lane: its job, its chain's steps (each step's derivation data) and
  // the next step to run. The key lies in chain_keys_, at the lane's place.
  struct Lane {
    std::size_t job = 0;
    std::size_t steps = 0;
    std::size_t at = 0;
    std::size_t key_bytes = 0;
    uint8_t data[kMostChainSteps][16];
  };

  // Puts the next job IsOneBlockChain takes that passed the checks on lane
  // |slot|: its key, its steps' data and the lane call's arguments; false
  // when there is none.
  bool Start(std::size_t slot) noexcept {
    for (; next_ < jobs_.size(); ++next_) {
      const AesDukptJob& job = jobs_[next_];
      if (statuses_[next_] != DukptStatus::kOk || !OneBlock(job.request)) continue;
      Lane& lane = lanes_[slot];
      lane.job = next_++;
      std::memcpy(chain_keys_[slot], job.base_key.data(), 16);
      std::size_t n = 0;
      if (job.request.source == DukptKeySource::kBdk) {
        aes_dukpt::InitialKeyData(kAesKey128, bdk_, job.request.derivation, job.ksn.data(),
                                  lane.data[n++]);
      }
      // The intermediate derivation keys, one a counter one-bit from bit 31
      // down: the data field KSN bytes 4-7 and the bits walked so far. The
      // checks refuse counter 0.
      uint8_t head[12];
      std::memcpy(head, counter_head_.bytes, 8);
      std::memcpy(head + 8, job.ksn.data() + 4, 4);
      const uint32_t counter = AesKsnCounter(job.ksn.data());
      uint32_t rest = counter;
      uint32_t taken = 0;
      while (rest != 0) {
        taken |= uint32_t{0x80000000u} >> std::countl_zero(rest);
        rest = counter & ~taken;
        std::memcpy(lane.data[n], head, 12);
        StoreBigEndian32(lane.data[n] + 12, taken);
        ++n;
      }
      // The working key: its own head, the same data field.
      working_head_.MakeFor(job.request.usage, job.request.working_type);
      std::memcpy(lane.data[n], working_head_.bytes, 8);
      std::memcpy(lane.data[n] + 8, head + 8, 4);
      StoreBigEndian32(lane.data[n] + 12, counter);
      ++n;
      lane.key_bytes = working_head_.key_bytes;
      lane.steps = n;
      lane.at = 0;
      calls_[slot] = {chain_keys_[slot], lane.data[0], chain_keys_[slot]};
      return true;
    }
    return false;
  }

  // IsOneBlockChain, the working type's answer kept from the job before.
  bool OneBlock(const AesDukptRequest& request) noexcept {
    if (request.bdk_type != kAesKey128) return false;
    if (!one_block_known_ || request.working_type != one_block_type_) {
      one_block_ = IsOneBlockChain(request);
      one_block_type_ = request.working_type;
      one_block_known_ = true;
    }
    return one_block_;
  }

  std::span<const AesDukptJob> jobs_;
  std::span<DukptKey> keys_;
  std::span<DukptStatus> statuses_;
  KeyTypeInfo bdk_{};
  std::size_t next_ = 0;
  bool one_block_known_ = false;
  bool one_block_ = false;
  AesKeyType one_block_type_{};
  DataHead counter_head_;
  DataHead working_head_;
  Lane lanes_[kAesLanes];
  // Each lane's key between lane calls, wiped when the chains end.
  uint8_t chain_keys_[kAesLanes][16] = {};
  // The lane calls' arguments: each lane's key, next data and result, the
  // result over the key.
  AesChainLane calls_[kAesLanes] = {};
};

class Chains {
 public:
  // |bdk_type|'s jobs, but for those OneBlockChains runs.
  Chains(std::span<const AesDukptJob> jobs, std::span<DukptKey> keys,
         std::span<DukptStatus> statuses, AesKeyType bdk_type) noexcept
      : jobs_(jobs), keys_(keys), statuses_(statuses), bdk_type_(bdk_type) {
    aes_dukpt::LookUpKeyType(bdk_type, &bdk_);
    // The intermediate derivation keys: key usage 0x8000, the BDK's type.
    counter_head_.MakeFor(kUsageKeyDerivation, bdk_type);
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
      // Two blocks a lane while any lane's step takes two.
      EncryptAesLanes({steps_, busy}, KeyBytes(bdk_), wide_ > 0 ? 2 : 1);
      for (std::size_t i = 0; i < busy;) {
        Lane& lane = lanes_[i];
        // Most steps walk the next one-bit of the counter.
        if (lane.step == Step::kCounterBit && lane.rest != 0) {
          PutCounterBit(lane);
          ++i;
        } else if (Advance(lane) || Start(lane)) {
          ++i;
        } else {
          // No job left for this lane: the last busy lane takes its place.
          SetBlocks(lane, 1);
          --busy;
          if (i != busy) lane = lanes_[busy];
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
      if (statuses_[next_] != DukptStatus::kOk || job.request.bdk_type != bdk_type_ ||
          IsOneBlockChain(job.request)) {
        continue;
      }
      lane.job = next_++;
      lane.rest = AesKsnCounter(job.ksn.data());
      lane.taken = 0;
      if (!working_made_ || job.request.working_type != working_type_) {
        aes_dukpt::LookUpKeyType(job.request.working_type, &working_);
        working_type_ = job.request.working_type;
        working_made_ = true;
      }
      lane.working = working_;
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
        // The counter's last one-bit has been walked.
        StartWorkingKey(lane);
        return true;
      case Step::kWorkingKey:
        break;
    }
    keys_[lane.job].Assign(std::span<const uint8_t>(lane.key, KeyBytes(lane.working)));
    return false;
  }

  // The intermediate derivation keys: the head made for them, KSN bytes 4-7
  // and the counter field. The checks refuse counter 0, so there is a first
  // one-bit to walk.
  void StartCounterSteps(Lane& lane) noexcept {
    lane.step = Step::kCounterBit;
    std::memcpy(lane.data[0], counter_head_.bytes, 8);
    std::memcpy(lane.data[0] + 8, jobs_[lane.job].ksn.data() + 4, 4);
    PutSecondBlock(lane, bdk_.blocks);
    PutCounterBit(lane);
  }

  // The counter field of the next step: the bits walked so far and the
  // highest one-bit of the counter below them.
  void PutCounterBit(Lane& lane) const noexcept {
    const uint32_t bit = uint32_t{0x80000000u} >> std::countl_zero(lane.rest);
    lane.rest ^= bit;
    lane.taken |= bit;
    StoreBigEndian32(lane.data[0] + 12, lane.taken);
    if (bdk_.blocks == 2) StoreBigEndian32(lane.data[1] + 12, lane.taken);
  }

  // The working key's data: its own head over the last counter step's,
  // whose KSN bytes and counter (the whole of the KSN's) it shares.
  void StartWorkingKey(Lane& lane) noexcept {
    const AesDukptJob& job = jobs_[lane.job];
    lane.step = Step::kWorkingKey;
    working_head_.MakeFor(job.request.usage, job.request.working_type);
    std::memcpy(lane.data[0], working_head_.bytes, 8);
    PutSecondBlock(lane, lane.working.blocks);
  }

  // A step of two blocks: the second is the first with key block counter 2.
  // A lane whose step takes one block runs two when another lane's step
  // takes two, and leaves the second unread.
  void PutSecondBlock(Lane& lane, std::size_t blocks) noexcept {
    SetBlocks(lane, blocks);
    if (blocks == 2) {
      std::memcpy(lane.data[1], lane.data[0], 16);
      lane.data[1][1] = 2;
    }
  }

  // |lane|'s step takes |blocks| blocks; wide_ counts the lanes whose step
  // takes two.
  void SetBlocks(Lane& lane, std::size_t blocks) noexcept {
    wide_ = wide_ - (lane.blocks == 2 ? 1 : 0) + (blocks == 2 ? 1 : 0);
    lane.blocks = blocks;
  }

  std::span<const AesDukptJob> jobs_;
  std::span<DukptKey> keys_;
  std::span<DukptStatus> statuses_;
  AesKeyType bdk_type_;
  KeyTypeInfo bdk_{};
  std::size_t next_ = 0;
  std::size_t wide_ = 0;
  // The table row of the last working-key type looked up.
  bool working_made_ = false;
  AesKeyType working_type_{};
  KeyTypeInfo working_{};
  DataHead counter_head_;
  DataHead working_head_;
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
  // A lone job is the single request, its checks included.
  if (jobs.size() == 1) {
    statuses[0] = DeriveAesDukptKey(jobs[0].request, jobs[0].base_key, jobs[0].ksn, keys[0]);
    return;
  }
  // Every job's status is its checks' answer; a job that passed them is
  // derived below and its status stays kOk. The jobs fall in four groups:
  // those IsOneBlockChain takes, then the other jobs of each BDK type. Only
  // the groups that have such a job run; a group with one only derives it
  // as the single request does, on the single-key chain, which leaves
  // nothing for lanes to overlap.
  std::size_t present[4] = {};
  std::size_t last[4] = {};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    KeyTypeInfo bdk;
    KeyTypeInfo working;
    uint32_t counter = 0;
    statuses[i] = aes_dukpt::CheckWorkingKeyRequest(jobs[i].request, jobs[i].base_key, jobs[i].ksn,
                                                    bdk, working, counter);
    if (statuses[i] != DukptStatus::kOk) continue;
    const bool one_block = jobs[i].request.bdk_type == kAesKey128 && working.blocks == 1;
    const std::size_t group = one_block ? 0 : 1 + BdkTypeIndex(jobs[i].request.bdk_type);
    ++present[group];
    last[group] = i;
  }
  for (std::size_t group = 0; group < 4; ++group) {
    if (present[group] == 1) {
      const std::size_t i = last[group];
      statuses[i] = DeriveAesDukptKey(jobs[i].request, jobs[i].base_key, jobs[i].ksn, keys[i]);
    } else if (present[group] > 1) {
      if (group == 0) {
        OneBlockChains(jobs, keys, statuses).Run();
      } else {
        Chains(jobs, keys, statuses, kAesBdkTypes[group - 1]).Run();
      }
    }
  }
}

}  // namespace decryptdll
