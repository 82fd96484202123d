// PIN blocks under AES keys, many at once (pin_block_batch.h). The ISO
// 9564-1 format 4 blocks are deciphered kAesLanes at a time on the AES
// decryption lanes (ciphers/aes_lanes.h), the keys of one length together:
// decipher, exclusive-or the PAN field, decipher again, then the field
// checked and its PIN read as DecipherPinBlock does. Every other job (a
// format 0-3 job under an AES key, a key, block or PAN DecipherPinBlock
// refuses) takes the single decipherment, which gives its refusal.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ciphers/aes_lanes.h"
#include "frame/secure_bytes.h"
#include "pinblock/pin_block.h"
#include "pinblock/pin_block_batch.h"

namespace decryptdll {
namespace {

// The PINs of a run are wiped as one area.
static_assert(std::is_standard_layout_v<ClearPin> &&
              sizeof(ClearPin) == sizeof(ClearPin::chars) + sizeof(ClearPin::length));

bool IsAesKeyLength(std::size_t length) noexcept {
  return length == 16 || length == 24 || length == 32;
}

// True when DecipherPinBlock would decipher |job| rather than refuse it: a
// format 4 block of 16 bytes under an AES key of one of the AES lengths,
// with a PAN that has its check digit (IsPanWithCheckDigit, from one pass
// over the digits).
bool DeciphersOnLanes(const PinBlockJob& job) noexcept {
  return job.algorithm == PinKeyAlgorithm::kAes && IsAesKeyLength(job.key.size()) &&
         job.format == PinBlockFormat::k4 && job.block.size() == PinBlockSize(job.format) &&
         !job.pan.empty() && CheckPan(job.pan).check_digit_passes;
}

// The format 4 jobs waiting for lanes, all with keys of one length; they
// are deciphered when a lane call's worth has gathered, and at the end.
class Format4Lanes {
 public:
  Format4Lanes(std::span<const PinBlockJob> jobs, std::span<ClearPin> pins,
               std::span<PinBlockStatus> statuses, AesDecryptLanes& lanes) noexcept
      : jobs_(jobs), pins_(pins), statuses_(statuses), lanes_(lanes) {}

  void Add(std::size_t job) noexcept {
    waiting_[count_++] = job;
    if (count_ == kAesLanes) Decipher();
  }

  void Decipher() noexcept {
    if (count_ == 0) return;
    const uint8_t* keys[kAesLanes];
    uint8_t* blocks[kAesLanes];
    // The lanes' fields in one area, wiped once below.
    uint8_t fields[kAesLanes][16];
    for (std::size_t i = 0; i < count_; ++i) {
      const PinBlockJob& job = jobs_[waiting_[i]];
      keys[i] = job.key.data();
      std::memcpy(fields[i], job.block.data(), 16);
      blocks[i] = fields[i];
    }
    lanes_.SetKeys({keys, count_}, jobs_[waiting_[0]].key.size());
    // Decipher, exclusive-or the PAN field, decipher again.
    lanes_.DecryptBlocks({blocks, count_});
    for (std::size_t i = 0; i < count_; ++i) {
      XorInto(std::span<uint8_t, 16>(fields[i]), Format4PanField(jobs_[waiting_[i]].pan));
    }
    lanes_.DecryptBlocks({blocks, count_});
    // DecodePinBlock of a format 4 field whose PAN DeciphersOnLanes has
    // checked: the PIN read from the field, or the field refused with the
    // PIN left wiped (DecipherAesPinBlocks wiped every PIN first).
    for (std::size_t i = 0; i < count_; ++i) {
      const std::size_t at = waiting_[i];
      statuses_[at] = PinFromField(std::span<const uint8_t>(fields[i]), pins_[at])
                          ? PinBlockStatus::kDone
                          : PinBlockStatus::kMalformedField;
    }
    Cleanse(fields, sizeof(fields[0]) * count_);
    count_ = 0;
  }

 private:
  std::span<const PinBlockJob> jobs_;
  std::span<ClearPin> pins_;
  std::span<PinBlockStatus> statuses_;
  AesDecryptLanes& lanes_;
  std::size_t waiting_[kAesLanes] = {};
  std::size_t count_ = 0;
};

}  // namespace

void DecipherAesPinBlocks(std::span<const PinBlockJob> jobs, std::span<ClearPin> pins,
                          std::span<PinBlockStatus> statuses) noexcept {
  // Every PIN starts wiped and empty, as DecodePinBlock leaves a refused
  // one; the lanes then write only the PINs they read.
  Cleanse(pins.data(), pins.size_bytes());
  AesDecryptLanes lanes;
  // One queue per key length: 16, 24 and 32 bytes.
  Format4Lanes by_length[3] = {
      {jobs, pins, statuses, lanes}, {jobs, pins, statuses, lanes}, {jobs, pins, statuses, lanes}};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (DeciphersOnLanes(jobs[i])) {
      by_length[(jobs[i].key.size() - 16) / 8].Add(i);
    } else {
      statuses[i] = DecipherPinBlockJob(jobs[i], pins[i]);
    }
  }
  for (Format4Lanes& waiting : by_length) waiting.Decipher();
}

}  // namespace decryptdll
