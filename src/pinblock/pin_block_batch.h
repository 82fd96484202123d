// Many ISO 9564-1 PIN blocks deciphered at once, each under its own key:
// the blocks of a batch of DUKPT transactions, whose working keys differ
// from one block to the next. Several blocks run side by side so that the
// processor overlaps their key schedules and decipherments; each job's
// result is exactly what DecipherPinBlock (iso9564.h) gives for it under a
// handle keyed with its key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pinblock/iso9564.h"

namespace decryptdll {

// The cipher of a job's key.
enum class PinKeyAlgorithm : uint8_t { kTdes, kAes };

// One PIN block: DecipherPinBlock(key, format, block, pan, pin) with |key|
// a TdesKey (16 or 24 bytes) or an AesKey (16, 24 or 32 bytes) keyed with
// |key|'s bytes.
struct PinBlockJob {
  PinKeyAlgorithm algorithm;
  std::span<const uint8_t> key;
  PinBlockFormat format;
  std::span<const uint8_t> block;
  std::string_view pan;
};

// DecipherPinBlocks sets statuses[i] and pins[i] to what the single
// decipherment of jobs[i] gives (a refused job's PIN wiped, its length 0).
// |pins| and |statuses| have the jobs' count. Every key schedule stays in
// wiped memory or in registers that are cleared.
void DecipherPinBlocks(std::span<const PinBlockJob> jobs, std::span<ClearPin> pins,
                       std::span<PinBlockStatus> statuses) noexcept;

// The two halves of DecipherPinBlocks, each taking the jobs of its cipher
// only; DecipherPinBlocks hands each run of consecutive jobs of one cipher
// to its half.
void DecipherAesPinBlocks(std::span<const PinBlockJob> jobs, std::span<ClearPin> pins,
                          std::span<PinBlockStatus> statuses) noexcept;
void DecipherTdesPinBlocks(std::span<const PinBlockJob> jobs, std::span<ClearPin> pins,
                           std::span<PinBlockStatus> statuses) noexcept;

// DecipherPinBlockJob is the single decipherment of |job|, the reference
// the halves give the same results as and the path they take for a job
// their lanes do not serve.
PinBlockStatus DecipherPinBlockJob(const PinBlockJob& job, ClearPin& pin) noexcept;

}  // namespace decryptdll
