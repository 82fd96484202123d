// PIN blocks under Triple-DES keys, many at once (pin_block_batch.h). A
// block that passes every check DecipherPinBlock makes before its
// decipherment (a two- or three-key Triple-DES key, an ISO 9564-1 format 0-3
// block of 8 bytes, a PAN with its check digit for formats 0 and 3) is
// deciphered on the DES lanes (ciphers/des_lanes.h), whose key schedules run
// together, and its field is then checked in full by DecodePinBlock, as the
// single path checks it. Any other job is the single path's: it answers the
// refusal. Where the processor has AVX2 and enough blocks pass, they are
// deciphered 256 at a time on bitsliced DES (ciphers/des_bitslice.h)
// instead, every key and block transposed into planes once.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/des_bitslice.h"
#include "ciphers/des_lanes.h"
#include "frame/secure_bytes.h"
#include "frame/vector_registers.h"
#include "pinblock/iso9564.h"
#include "pinblock/pin_block_batch.h"

namespace decryptdll {
namespace {

// The blocks deciphered together: several lane groups, so that the lanes'
// call is made once for them.
constexpr std::size_t kGroup = 4 * kDesLaneWidth;

// True when |job| passes DecipherPinBlock's checks before the decipherment.
bool GoesOnLanes(const PinBlockJob& job) noexcept {
  if (job.algorithm != PinKeyAlgorithm::kTdes) return false;
  if (job.key.size() != 16 && job.key.size() != 24) return false;
  if (PinBlockSize(job.format) != 8 || job.block.size() != 8) return false;
  return !IsPanBound(job.format) || IsPanWithCheckDigit(job.pan);
}

// Runs of fewer blocks than this stay on the lanes: below it the fixed cost
// of the planes' 256 lanes is more than the lanes' cost per block
// (bench/tdes_lanes_bench.cpp, BM_TdesPinBlocks).
constexpr std::size_t kBitsliceMinBlocks = 48;

// The planes of one pass and its byte buffer, wiped when the batch is done.
struct Planes {
  uint8_t bytes[8 * kDesBitsliceLanes];
  DesPlanes key1, key2, key3, blocks;
};

// The |count| jobs |lanes| (each GoesOnLanes) deciphered on the planes: D K3,
// E K2, D K1, then decoded.
void DecipherBitsliced(std::span<const PinBlockJob> jobs, const std::size_t* lanes,
                       std::size_t count, std::span<ClearPin> pins,
                       std::span<PinBlockStatus> statuses, Planes& w) noexcept {
  const auto load = [&](std::size_t part, DesPlanes& planes) {
    for (std::size_t j = 0; j < count; ++j) {
      const PinBlockJob& job = jobs[lanes[j]];
      // K3 is K1 for a two-key key; part 3 is the block.
      const uint8_t* source = part == 3   ? job.block.data()
                              : part == 2 ? job.key.data() + (job.key.size() == 24 ? 16 : 0)
                                          : job.key.data() + 8 * part;
      for (int b = 0; b < 8; ++b) w.bytes[8 * j + b] = source[b];
    }
    DesPlanesFromBlocks(w.bytes, count, planes);
  };
  load(0, w.key1);
  load(1, w.key2);
  load(2, w.key3);
  load(3, w.blocks);
  DesBitsliceDecrypt(w.key3, w.blocks, w.blocks);
  DesBitsliceEncrypt(w.key2, w.blocks, w.blocks);
  DesBitsliceDecrypt(w.key1, w.blocks, w.blocks);
  DesPlanesToBlocks(w.blocks, count, w.bytes);
  for (std::size_t j = 0; j < count; ++j) {
    const PinBlockJob& job = jobs[lanes[j]];
    WipeClearPin(pins[lanes[j]]);
    statuses[lanes[j]] = DecodePinBlock(job.format, std::span<const uint8_t>(w.bytes + 8 * j, 8),
                                        job.pan, pins[lanes[j]]);
  }
}

// The jobs on the DES lanes, every one a GoesOnLanes job or the single
// path's.
void DecipherOnLanes(std::span<const PinBlockJob> jobs, std::span<ClearPin> pins,
                     std::span<PinBlockStatus> statuses) noexcept {
  // The deciphered fields of a group, in wiped memory.
  SecureBytes<8 * kGroup> fields;
  TripleDesLaneBlock group[kGroup];
  std::size_t group_jobs[kGroup];
  std::size_t used = 0;
  const auto decipher_group = [&] {
    TripleDesDecryptLanes({group, used});
    for (std::size_t k = 0; k < used; ++k) {
      const PinBlockJob& job = jobs[group_jobs[k]];
      statuses[group_jobs[k]] = DecodePinBlock(
          job.format, std::span<const uint8_t>(group[k].out, 8), job.pan, pins[group_jobs[k]]);
    }
    used = 0;
  };
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!GoesOnLanes(jobs[i])) {
      statuses[i] = DecipherPinBlockJob(jobs[i], pins[i]);
      continue;
    }
    WipeClearPin(pins[i]);
    group[used] = {jobs[i].key, jobs[i].block.data(), fields.data() + 8 * used};
    group_jobs[used++] = i;
    if (used == kGroup) decipher_group();
  }
  if (used != 0) decipher_group();
}

// The blocks of |jobs| in passes, on the planes where a pass has enough of
// them; true when one did. Not inlined: its frame and its callees' lie
// below DecipherTdesPinBlocks's, where WipeDeepStack reaches them.
[[gnu::noinline]] bool DecipherInPasses(std::span<const PinBlockJob> jobs, std::span<ClearPin> pins,
                                        std::span<PinBlockStatus> statuses) noexcept {
  Planes planes{};
  std::size_t lanes[kDesBitsliceLanes];
  std::size_t used = 0;
  std::size_t run_start = 0;  // the first job not yet given a pass
  bool bitsliced = false;
  const auto run = [&](std::size_t end) {
    if (used >= kBitsliceMinBlocks) {
      // The refused jobs among these are the single path's.
      for (std::size_t i = run_start; i < end; ++i) {
        if (!GoesOnLanes(jobs[i])) statuses[i] = DecipherPinBlockJob(jobs[i], pins[i]);
      }
      DecipherBitsliced(jobs, lanes, used, pins, statuses, planes);
      bitsliced = true;
    } else {
      DecipherOnLanes(jobs.subspan(run_start, end - run_start),
                      pins.subspan(run_start, end - run_start),
                      statuses.subspan(run_start, end - run_start));
    }
    used = 0;
    run_start = end;
  };
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (GoesOnLanes(jobs[i])) lanes[used++] = i;
    if (used == kDesBitsliceLanes) run(i + 1);
  }
  if (run_start < jobs.size()) run(jobs.size());
  Cleanse(&planes, sizeof(planes));
  return bitsliced;
}

}  // namespace

void DecipherTdesPinBlocks(std::span<const PinBlockJob> jobs, std::span<ClearPin> pins,
                           std::span<PinBlockStatus> statuses) noexcept {
  if (jobs.size() == 1) {
    statuses[0] = DecipherPinBlockJob(jobs[0], pins[0]);
    return;
  }
  if (!DesBitsliceAvailable() || jobs.size() < kBitsliceMinBlocks) {
    DecipherOnLanes(jobs, pins, statuses);
    return;
  }
  if (DecipherInPasses(jobs, pins, statuses)) {
    // The keys and PIN fields went through vector registers on the way in
    // and out of the planes, and the passes' frames below this one.
    ClearVectorRegisters();
    WipeDeepStack();
  }
}

}  // namespace decryptdll
