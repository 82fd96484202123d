// Many PIN blocks at once (pin_block_batch.h): the runs of one cipher
// handed to their half, and the single decipherment every half agrees with.
#include "pinblock/pin_block_batch.h"

#include <cstddef>

#include "ciphers/aes_key.h"
#include "ciphers/tdes_key.h"

namespace decryptdll {

PinBlockStatus DecipherPinBlockJob(const PinBlockJob& job, ClearPin& pin) noexcept {
  if (job.algorithm == PinKeyAlgorithm::kAes) {
    AesKey key;
    if (!key.SetKey(job.key)) {
      WipeClearPin(pin);
      return PinBlockStatus::kKeyNotUsable;
    }
    return DecipherPinBlock(key, job.format, job.block, job.pan, pin);
  }
  TdesKey key;
  if (!key.SetKey(job.key)) {
    WipeClearPin(pin);
    return PinBlockStatus::kKeyNotUsable;
  }
  return DecipherPinBlock(key, job.format, job.block, job.pan, pin);
}

void DecipherPinBlocks(std::span<const PinBlockJob> jobs, std::span<ClearPin> pins,
                       std::span<PinBlockStatus> statuses) noexcept {
  std::size_t start = 0;
  while (start < jobs.size()) {
    std::size_t end = start + 1;
    while (end < jobs.size() && jobs[end].algorithm == jobs[start].algorithm) ++end;
    const std::size_t count = end - start;
    if (jobs[start].algorithm == PinKeyAlgorithm::kAes) {
      DecipherAesPinBlocks(jobs.subspan(start, count), pins.subspan(start, count),
                           statuses.subspan(start, count));
    } else {
      DecipherTdesPinBlocks(jobs.subspan(start, count), pins.subspan(start, count),
                            statuses.subspan(start, count));
    }
    start = end;
  }
}

}  // namespace decryptdll
