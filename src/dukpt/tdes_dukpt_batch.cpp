// Triple-DES DUKPT derivations of many jobs (dukpt_batch.h): the ANSI
// X9.24-1 IPEK (A.6), the non-reversible key generation once per counter
// one-bit (A.2), the variant mask of ANSI X9.24-1-2009 Annex A and, for the
// one-way data keys, each half of the variant key encrypted under it, for
// several jobs side by side on the DES lanes (ciphers/des_lanes.h).
//
// Each job slot holds one derivation. Every pass of the lanes takes one DES
// of two blocks from every slot: a stage of the IPEK's two Triple-DES
// encryptions, one key generation, or a stage of the one-way step. A slot
// whose job is done takes the next job at once, so that chains of different
// lengths (the counter's one-bits) keep the lanes full. Every value stays
// between the DES permutations from the start of a job to its key; only the
// left half is taken out for its key schedule.
//
// Where the processor has AVX2 and a batch has enough jobs, they run instead
// on bitsliced DES (ciphers/des_bitslice.h), 256 at a time in lockstep: the
// jobs sorted by their count of one-bits, every chain from the BDK (or the
// IPEK) to its key held in planes, each lane's key taken when its own chain
// ends, the variant and the one-way step applied to all lanes at once.
#include <openssl/crypto.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ciphers/des_bitslice.h"
#include "ciphers/des_lanes.h"
#include "ciphers/tdes_cipher.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_batch.h"
#include "dukpt/dukpt_originator.h"
#include "dukpt/key_mask.h"
#include "dukpt/tdes_dukpt_variants.h"
#include "frame/bytes.h"
#include "frame/secure_bytes.h"
#include "frame/vector_registers.h"

namespace decryptdll {
namespace {

using VariantRow = TdesVariantRow;

// Every job slot runs two blocks a pass.
constexpr std::size_t kSlots = kDesLaneWidth / 2;

// What a slot's next pass of the lanes does.
enum class Phase : uint8_t {
  kIdle,
  kIpek1,  // E K1 of the IPEK's two Triple-DES encryptions (BDK, BDK masked)
  kIpek2,  // D K2
  kIpek3,  // E K1
  kChain,  // one non-reversible key generation
  kOneWay1,
  kOneWay2,
  kOneWay3,
};

// One derivation in progress. Held, with every slot, in one block that is
// wiped when the batch is done.
struct Slot {
  Phase phase;
  bool expand_bdk;  // kIpek1 must first make the schedules of |bdk|
  bool has_bdk;     // |bdk| and |ipek_keys| hold a BDK and its schedules
  std::size_t job;
  const VariantRow* variant;
  uint64_t crypto_register;  // KSN bytes 2-9 with the counter bits processed so far
  uint32_t remaining;        // the counter's one-bits still to process
  DesHalves left, right;     // the key L || R, permuted
  DesHalves blocks[2];       // the two blocks of the pass
  uint8_t bdk[16];
  // The IPEK's schedules: K1 and K1 masked (encryption order), K2 and K2
  // masked (decryption order).
  DesRoundKeys ipek_keys[4];
  // The chain's L and L masked; the one-way step's K1 (encryption order) and
  // K2 (decryption order).
  DesRoundKeys step_keys[2];
  DesRoundKeys expanded;  // a key's encryption order before it is reversed
};

// The checks of DeriveTdesDukptKey, in its order: kOk, with the variant's
// row and the counter, when the job can be derived.
DukptStatus CheckJob(const TdesDukptJob& job, const VariantRow*& row, uint32_t& counter) noexcept {
  const VariantRow* const found = FindTdesVariant(job.request.variant);
  if (found == nullptr || (job.request.source != DukptKeySource::kBdk &&
                           job.request.source != DukptKeySource::kInitialKey)) {
    return DukptStatus::kBadArgument;
  }
  if (job.base_key.size() != 16 || job.ksn.size() != 10) return DukptStatus::kBadLength;
  counter = KsnCounter(job.ksn.data());
  if (!IsUsableCounter(kTdesCounterRule, counter)) return DukptStatus::kKsnNotUsable;
  row = found;
  return DukptStatus::kOk;
}

// The 8 bytes of |value| big-endian, permuted in.
DesHalves PermuteInWord(uint64_t value) noexcept {
  uint8_t bytes[8];
  StoreBigEndian64(bytes, value);
  return DesPermuteIn(bytes);
}

// Starts |job| in |slot|: the IPEK's first stage from a BDK, the chain from
// an IPEK.
void StartJob(Slot& slot, std::size_t job_index, const TdesDukptJob& job, const VariantRow& row,
              uint32_t counter) noexcept {
  const uint8_t* ksn = job.ksn.data();
  slot.job = job_index;
  slot.variant = &row;
  slot.remaining = counter;
  slot.crypto_register = LoadBigEndian64(ksn + 2) & ~uint64_t{kDukptCounterMask};
  const uint8_t* base = job.base_key.data();
  if (job.request.source == DukptKeySource::kInitialKey) {
    slot.left = DesPermuteIn(base);
    slot.right = DesPermuteIn(base + 8);
    slot.phase = Phase::kChain;
    return;
  }
  // ANSI X9.24-1 A.6: the KSN's first 8 bytes, counter bits cleared, under
  // the BDK and under the masked BDK. The schedules of the slot's last BDK
  // are kept for the next job of the same BDK.
  slot.expand_bdk = !slot.has_bdk || CRYPTO_memcmp(slot.bdk, base, 16) != 0;
  if (slot.expand_bdk) {
    for (int i = 0; i < 16; ++i) slot.bdk[i] = base[i];
  }
  slot.blocks[0] = PermuteInWord(LoadBigEndian64(ksn) & ~uint64_t{0x1F});
  slot.blocks[1] = slot.blocks[0];
  slot.phase = Phase::kIpek1;
}

// Collects the keys the slot's pass needs expanded into |keys| and |out|.
void CollectExpansions(Slot& slot, DesHalves* keys, uint32_t** out, std::size_t& count) noexcept {
  switch (slot.phase) {
    case Phase::kIpek1:
      if (!slot.expand_bdk) return;
      keys[count] = DesPermuteIn(slot.bdk);
      out[count++] = slot.ipek_keys[0].words;
      keys[count] = DesPermuteIn(slot.bdk + 8);
      out[count++] = slot.expanded.words;
      return;
    case Phase::kChain:
      keys[count] = slot.left;
      out[count++] = slot.step_keys[0].words;
      return;
    case Phase::kOneWay1:
      keys[count] = slot.left;
      out[count++] = slot.step_keys[0].words;
      keys[count] = slot.right;
      out[count++] = slot.expanded.words;
      return;
    default:
      return;
  }
}

// Completes the slot's schedules once its keys are expanded and sets its
// blocks' round keys for the pass.
void PrepareSlot(Slot& slot, const DesKeyMask& mask, DesHalves permuted_mask,
                 const uint32_t** keys) noexcept {
  switch (slot.phase) {
    case Phase::kIpek1:
      if (slot.expand_bdk) {
        MaskDesRoundKeys(slot.ipek_keys[0], mask, false, slot.ipek_keys[1]);
        ReverseDesRoundKeys(slot.expanded, slot.ipek_keys[2]);
        MaskDesRoundKeys(slot.ipek_keys[2], mask, true, slot.ipek_keys[3]);
        slot.expand_bdk = false;
        slot.has_bdk = true;
      }
      [[fallthrough]];
    case Phase::kIpek3:
      keys[0] = slot.ipek_keys[0].words;
      keys[1] = slot.ipek_keys[1].words;
      return;
    case Phase::kIpek2:
      keys[0] = slot.ipek_keys[2].words;
      keys[1] = slot.ipek_keys[3].words;
      return;
    case Phase::kChain: {
      // ANSI X9.24-1 A.2 with the key L || R and the crypto register of the
      // next one-bit:
      //   R' = DES_L(register XOR R) XOR R,
      //   L' = DES_{L XOR m}(register XOR R XOR m) XOR R XOR m.
      // The round keys of L XOR m are L's XOR the mask's.
      MaskDesRoundKeys(slot.step_keys[0], mask, false, slot.step_keys[1]);
      const uint32_t bit = uint32_t{1} << (31 - std::countl_zero(slot.remaining));
      slot.crypto_register |= bit;
      slot.remaining ^= bit;
      slot.blocks[0] = PermuteInWord(slot.crypto_register) ^ slot.right;
      slot.blocks[1] = slot.blocks[0] ^ permuted_mask;
      keys[0] = slot.step_keys[0].words;
      keys[1] = slot.step_keys[1].words;
      return;
    }
    case Phase::kOneWay1:
      ReverseDesRoundKeys(slot.expanded, slot.step_keys[1]);
      [[fallthrough]];
    case Phase::kOneWay3:
      keys[0] = slot.step_keys[0].words;
      keys[1] = slot.step_keys[0].words;
      return;
    case Phase::kOneWay2:
      keys[0] = slot.step_keys[1].words;
      keys[1] = slot.step_keys[1].words;
      return;
    case Phase::kIdle:
      return;
  }
}

// Writes the slot's key L || R to its job and frees the slot.
void FinishJob(Slot& slot, std::span<DukptKey> keys, std::span<DukptStatus> statuses) noexcept {
  Key16 key;
  DesPermuteOut(slot.left, key.data());
  DesPermuteOut(slot.right, key.data() + 8);
  keys[slot.job].Assign(key.span());
  statuses[slot.job] = DukptStatus::kOk;
  slot.phase = Phase::kIdle;
}

// Takes the results of the slot's pass and moves it on.
void AdvanceSlot(Slot& slot, DesHalves permuted_mask, std::span<DukptKey> keys,
                 std::span<DukptStatus> statuses) noexcept {
  switch (slot.phase) {
    case Phase::kIpek1:
      slot.phase = Phase::kIpek2;
      return;
    case Phase::kIpek2:
      slot.phase = Phase::kIpek3;
      return;
    case Phase::kIpek3:
      slot.left = slot.blocks[0];
      slot.right = slot.blocks[1];
      slot.phase = Phase::kChain;
      return;
    case Phase::kChain: {
      slot.left = slot.blocks[1] ^ slot.right ^ permuted_mask;
      slot.right = slot.blocks[0] ^ slot.right;
      if (slot.remaining != 0) return;
      // The transaction key is made: the variant, a mask on both halves.
      const DesHalves variant_mask = DesPermuteIn(slot.variant->half_mask);
      slot.left = slot.left ^ variant_mask;
      slot.right = slot.right ^ variant_mask;
      if (!slot.variant->one_way) {
        FinishJob(slot, keys, statuses);
        return;
      }
      // The one-way step: both halves encrypted under the variant key.
      slot.blocks[0] = slot.left;
      slot.blocks[1] = slot.right;
      slot.phase = Phase::kOneWay1;
      return;
    }
    case Phase::kOneWay1:
      slot.phase = Phase::kOneWay2;
      return;
    case Phase::kOneWay2:
      slot.phase = Phase::kOneWay3;
      return;
    case Phase::kOneWay3:
      slot.left = slot.blocks[0];
      slot.right = slot.blocks[1];
      FinishJob(slot, keys, statuses);
      return;
    case Phase::kIdle:
      return;
  }
}

// The jobs |indices| of |jobs| on the DES lanes.
void DeriveOnLanes(std::span<const TdesDukptJob> jobs, std::span<const std::size_t> indices,
                   std::span<DukptKey> keys, std::span<DukptStatus> statuses) noexcept {
  const DesKeyMask& mask = HalfKeyMaskRounds();
  const DesHalves permuted_mask = DesPermuteIn(mask.bytes);
  Slot slots[kSlots] = {};
  // The keys to expand and the blocks of a pass, wiped with the slots.
  DesHalves expand_keys[2 * kSlots];
  uint32_t* expand_out[2 * kSlots];
  DesHalves blocks[2 * kSlots];
  const uint32_t* block_keys[2 * kSlots];
  std::size_t next = 0;
  for (;;) {
    // Idle slots take the next jobs that pass the checks; a refused job
    // gets its status at once.
    std::size_t active = 0;
    for (Slot& slot : slots) {
      while (slot.phase == Phase::kIdle && next < indices.size()) {
        const VariantRow* row = nullptr;
        uint32_t counter = 0;
        const std::size_t index = indices[next++];
        statuses[index] = CheckJob(jobs[index], row, counter);
        if (statuses[index] == DukptStatus::kOk) StartJob(slot, index, jobs[index], *row, counter);
      }
      if (slot.phase != Phase::kIdle) ++active;
    }
    if (active == 0) break;

    std::size_t expand_count = 0;
    for (Slot& slot : slots) CollectExpansions(slot, expand_keys, expand_out, expand_count);
    ExpandDesEncryptKeys({expand_keys, expand_count}, {expand_out, expand_count});

    std::size_t count = 0;
    for (Slot& slot : slots) {
      if (slot.phase == Phase::kIdle) continue;
      PrepareSlot(slot, mask, permuted_mask, &block_keys[count]);
      blocks[count++] = slot.blocks[0];
      blocks[count++] = slot.blocks[1];
    }
    RunDesLanes({blocks, count}, {block_keys, count});
    count = 0;
    for (Slot& slot : slots) {
      if (slot.phase == Phase::kIdle) continue;
      slot.blocks[0] = blocks[count++];
      slot.blocks[1] = blocks[count++];
      AdvanceSlot(slot, permuted_mask, keys, statuses);
    }
  }
  Cleanse(expand_keys, sizeof(expand_keys));
  Cleanse(blocks, sizeof(blocks));
  Cleanse(slots, sizeof(slots));
  WipeSpentStack();
}

// Batches of fewer jobs than this stay on the lanes: below it the planes'
// fixed cost of 256 lanes is more than the lanes' cost per job
// (bench/tdes_lanes_bench.cpp, BM_TdesDukptKeys).
constexpr std::size_t kBitsliceMinJobs = 48;

// The jobs taken at once: checked, sorted by their counters' one-bits and
// cut into passes of the planes.
constexpr std::size_t kWindow = 2 * kDesBitsliceLanes;

// ANSI X9.24-1 key mask of the non-reversible key generation and the IPEK,
// one half (C0C0C0C000000000).
constexpr uint64_t kHalfKeyMask = 0xC0C0C0C000000000u;

// The bitsliced pass's planes and its byte buffer, wiped when the batch is
// done.
struct Planes {
  uint8_t bytes[2 * 8 * kDesBitsliceLanes];
  DesPlanes key1, key2, left, right, block, spare, final_left, final_right;
};

// Gathers the 8 bytes |at| of |count| byte strings into |w.bytes| and makes
// planes of them; |from(j)| is lane j's first byte or null for zeros.
template <typename From>
void LoadLanes(Planes& w, std::size_t count, From from, DesPlanes& planes) noexcept {
  for (std::size_t j = 0; j < count; ++j) {
    const uint8_t* source = from(j);
    for (int b = 0; b < 8; ++b) w.bytes[8 * j + b] = source == nullptr ? 0 : source[b];
  }
  DesPlanesFromBlocks(w.bytes, count, planes);
}

// out = E K1, D K2, E K1 of |in| on every lane; |out| is neither key.
void TripleDesPlanes(const DesPlanes& k1, const DesPlanes& k2, const DesPlanes& in,
                     DesPlanes& out) noexcept {
  DesBitsliceEncrypt(k1, in, out);
  DesBitsliceDecrypt(k2, out, out);
  DesBitsliceEncrypt(k1, out, out);
}

// One pass of the planes: the jobs |lanes| (at most 256, checked, sorted by
// the one-bits of |counters|) in lanes 0 to count - 1.
void DeriveBitsliced(std::span<const TdesDukptJob> jobs, const std::size_t* lanes,
                     const uint32_t* counters, const VariantRow* const* rows, std::size_t count,
                     std::span<DukptKey> keys, std::span<DukptStatus> statuses,
                     Planes& w) noexcept {
  const auto base = [&](std::size_t j, std::size_t at, bool bdk) -> const uint8_t* {
    const TdesDukptJob& job = jobs[lanes[j]];
    const bool from_bdk = job.request.source == DukptKeySource::kBdk;
    return from_bdk == bdk ? job.base_key.data() + at : nullptr;
  };
  DesPlane bdk_lanes{}, one_way_lanes{};
  for (std::size_t j = 0; j < count; ++j) {
    if (jobs[lanes[j]].request.source == DukptKeySource::kBdk) SetDesLane(bdk_lanes, j);
    if (rows[j]->one_way) SetDesLane(one_way_lanes, j);
  }
  const bool any_bdk =
      (bdk_lanes.words[0] | bdk_lanes.words[1] | bdk_lanes.words[2] | bdk_lanes.words[3]) != 0;
  // The IPEKs given, and in the lanes of a BDK the IPEK made from it (ANSI
  // X9.24-1 A.6): the KSN's first 8 bytes, counter bits cleared, under the
  // BDK and under the BDK masked.
  LoadLanes(
      w, count, [&](std::size_t j) { return base(j, 0, false); }, w.left);
  LoadLanes(
      w, count, [&](std::size_t j) { return base(j, 8, false); }, w.right);
  if (any_bdk) {
    LoadLanes(
        w, count, [&](std::size_t j) { return base(j, 0, true); }, w.key1);
    LoadLanes(
        w, count, [&](std::size_t j) { return base(j, 8, true); }, w.key2);
    for (std::size_t j = 0; j < count; ++j) {
      StoreBigEndian64(w.bytes + 8 * j,
                       LoadBigEndian64(jobs[lanes[j]].ksn.data()) & ~uint64_t{0x1F});
    }
    DesPlanesFromBlocks(w.bytes, count, w.block);
    TripleDesPlanes(w.key1, w.key2, w.block, w.spare);
    SelectDesLanes(w.left, w.spare, bdk_lanes);
    XorDesConstant(w.key1, kHalfKeyMask);
    XorDesConstant(w.key2, kHalfKeyMask);
    TripleDesPlanes(w.key1, w.key2, w.block, w.spare);
    SelectDesLanes(w.right, w.spare, bdk_lanes);
  }
  // The crypto registers: KSN bytes 2-9, counter cleared, in w.bytes' second
  // half; each step sets the next one-bit of its lane's counter.
  uint8_t* registers = w.bytes + 8 * kDesBitsliceLanes;
  for (std::size_t j = 0; j < count; ++j) {
    StoreBigEndian64(registers + 8 * j,
                     LoadBigEndian64(jobs[lanes[j]].ksn.data() + 2) & ~uint64_t{kDukptCounterMask});
  }
  const int steps = std::popcount(counters[count - 1]);
  std::size_t done = 0;  // lanes whose chains have ended
  for (int step = 1; step <= steps; ++step) {
    for (std::size_t j = 0; j < count; ++j) {
      // The highest one-bit of the lane's counter not yet in its register.
      const uint64_t taken = LoadBigEndian64(registers + 8 * j) & kDukptCounterMask;
      const uint32_t left_over = counters[j] & ~static_cast<uint32_t>(taken);
      if (left_over == 0) continue;
      const uint32_t bit = uint32_t{1} << (31 - std::countl_zero(left_over));
      StoreBigEndian64(registers + 8 * j, LoadBigEndian64(registers + 8 * j) | bit);
    }
    // ANSI X9.24-1 A.2 on the key L || R:
    //   R' = DES_L(register XOR R) XOR R,
    //   L' = DES_{L XOR m}(register XOR R XOR m) XOR R XOR m.
    DesPlanesFromBlocks(registers, count, w.block);
    XorDesPlanes(w.block, w.right);
    DesBitsliceEncrypt(w.left, w.block, w.spare);
    XorDesPlanes(w.spare, w.right);  // R'
    XorDesConstant(w.left, kHalfKeyMask);
    XorDesConstant(w.block, kHalfKeyMask);
    DesBitsliceEncrypt(w.left, w.block, w.block);
    XorDesPlanes(w.block, w.right);
    XorDesConstant(w.block, kHalfKeyMask);  // L'
    std::swap(w.left, w.block);
    std::swap(w.right, w.spare);
    // The lanes whose chains end at this step keep their keys.
    std::size_t end = done;
    while (end < count && std::popcount(counters[end]) == step) ++end;
    const DesPlane ending = DesLaneRange(done, end - done);
    SelectDesLanes(w.final_left, w.left, ending);
    SelectDesLanes(w.final_right, w.right, ending);
    done = end;
  }
  // The variants (ANSI X9.24-1-2009 Annex A): each lane's mask on both
  // halves.
  LoadLanes(
      w, count, [&](std::size_t j) { return rows[j]->half_mask; }, w.spare);
  XorDesPlanes(w.final_left, w.spare);
  XorDesPlanes(w.final_right, w.spare);
  if ((one_way_lanes.words[0] | one_way_lanes.words[1] | one_way_lanes.words[2] |
       one_way_lanes.words[3]) != 0) {
    // The one-way step: each half encrypted under the variant key.
    TripleDesPlanes(w.final_left, w.final_right, w.final_left, w.left);
    TripleDesPlanes(w.final_left, w.final_right, w.final_right, w.right);
    SelectDesLanes(w.final_left, w.left, one_way_lanes);
    SelectDesLanes(w.final_right, w.right, one_way_lanes);
  }
  DesPlanesToBlocks(w.final_left, count, w.bytes);
  DesPlanesToBlocks(w.final_right, count, w.bytes + 8 * kDesBitsliceLanes);
  for (std::size_t j = 0; j < count; ++j) {
    Key16 key;
    for (int b = 0; b < 8; ++b) {
      key[static_cast<std::size_t>(b)] = w.bytes[8 * j + b];
      key[static_cast<std::size_t>(8 + b)] = w.bytes[8 * (kDesBitsliceLanes + j) + b];
    }
    keys[lanes[j]].Assign(key.span());
    statuses[lanes[j]] = DukptStatus::kOk;
  }
}

// The jobs of one window: checked, the good ones sorted by their counters'
// one-bits and run on the planes in passes of 256 where a pass has enough
// of them, on the lanes otherwise.
void DeriveWindow(std::span<const TdesDukptJob> jobs, std::size_t first, std::size_t end,
                  std::span<DukptKey> keys, std::span<DukptStatus> statuses, Planes& w) noexcept {
  std::size_t sorted[kWindow];
  uint32_t counters[kWindow];
  const VariantRow* rows[kWindow];
  // Each job's row and counter, as its checks found them.
  const VariantRow* job_rows[kWindow];
  uint32_t job_counters[kWindow];
  std::size_t per_bits[22] = {};
  std::size_t good = 0;
  for (std::size_t i = first; i < end; ++i) {
    job_rows[i - first] = nullptr;
    job_counters[i - first] = 0;
    statuses[i] = CheckJob(jobs[i], job_rows[i - first], job_counters[i - first]);
    if (statuses[i] == DukptStatus::kOk) {
      ++per_bits[std::popcount(job_counters[i - first])];
      ++good;
    }
  }
  // A counting sort by one-bits, keeping the jobs' order within a count.
  std::size_t at[22] = {};
  for (int bits = 1; bits < 22; ++bits) at[bits] = at[bits - 1] + per_bits[bits - 1];
  for (std::size_t i = first; i < end; ++i) {
    if (statuses[i] != DukptStatus::kOk) continue;
    const uint32_t counter = job_counters[i - first];
    const std::size_t slot = at[std::popcount(counter)]++;
    sorted[slot] = i;
    counters[slot] = counter;
    rows[slot] = job_rows[i - first];
  }
  for (std::size_t pass = 0; pass < good; pass += kDesBitsliceLanes) {
    const std::size_t count = std::min(kDesBitsliceLanes, good - pass);
    if (count < kBitsliceMinJobs) {
      DeriveOnLanes(jobs, {sorted + pass, count}, keys, statuses);
    } else {
      DeriveBitsliced(jobs, sorted + pass, counters + pass, rows + pass, count, keys, statuses, w);
    }
  }
}

// Every window of |jobs|, on the planes where a pass has enough jobs. Not
// inlined: its frame and its callees' lie below DeriveTdesDukptKeys's, where
// WipeDeepStack reaches them.
[[gnu::noinline]] void DeriveAllBitsliced(std::span<const TdesDukptJob> jobs,
                                          std::span<DukptKey> keys,
                                          std::span<DukptStatus> statuses) noexcept {
  Planes planes{};
  for (std::size_t first = 0; first < jobs.size(); first += kWindow) {
    DeriveWindow(jobs, first, std::min(jobs.size(), first + kWindow), keys, statuses, planes);
  }
  Cleanse(&planes, sizeof(planes));
}

}  // namespace

void DeriveTdesDukptKeys(std::span<const TdesDukptJob> jobs, std::span<DukptKey> keys,
                         std::span<DukptStatus> statuses) noexcept {
  if (jobs.size() == 1) {
    // One chain has nothing to run beside it: the single request's paired
    // halves are the fastest way.
    statuses[0] = DeriveTdesDukptKey(jobs[0].request, jobs[0].base_key, jobs[0].ksn, keys[0]);
    return;
  }
  if (!DesBitsliceAvailable() || jobs.size() < kBitsliceMinJobs) {
    std::size_t indices[kWindow];
    for (std::size_t first = 0; first < jobs.size(); first += kWindow) {
      const std::size_t count = std::min(kWindow, jobs.size() - first);
      for (std::size_t i = 0; i < count; ++i) indices[i] = first + i;
      DeriveOnLanes(jobs, {indices, count}, keys, statuses);
    }
    return;
  }
  DeriveAllBitsliced(jobs, keys, statuses);
  // The keys were copied out of the planes through vector registers, and
  // the windows' frames below this one held them too.
  ClearVectorRegisters();
  WipeDeepStack();
}

}  // namespace decryptdll
