// The DUKPT batches of the decryptdll_ interface: many working keys, PIN
// blocks or data records in one call. Each range of items (one per thread,
// batch_threads.h) runs chunk after chunk; in a chunk every item's key is
// planned as its single call plans it, all of them are derived together
// (batch_derivations.h), and the PIN blocks are then deciphered together,
// the records one after another, each through the single call's own checks.
#include <cstring>
#include <memory>
#include <span>

#include "api/api.h"
#include "api/batch_derivations.h"
#include "api/batch_threads.h"
#include "api/data_cipher.h"
#include "api/pin_decipherment.h"
#include "api/wiped_array.h"
#include "pinblock/pin_block_batch.h"

using decryptdll::ClearPin;
using decryptdll::PinBlockFormat;
using decryptdll::PinBlockJob;
using decryptdll::PinBlockStatus;
using decryptdll::api::BatchDerivations;
using decryptdll::api::Guard;
using decryptdll::api::kBatchChunk;
using decryptdll::api::Key;
using decryptdll::api::Status;

namespace {

// RunRanges with workspaces of N items: each range of |items| gets a
// workspace of its own, made on the calling thread before any item is
// touched (so a failed allocation leaves every item as it was), and
// |chunk|(workspace, items) runs over each range N items at a time.
// Items [begin, end) on |space|, N at a time.
template <std::size_t N, template <std::size_t> class Workspace, typename Item, typename Chunk>
void RunRange(Workspace<N>& space, Item* items, std::size_t begin, std::size_t end,
              Chunk& chunk) noexcept {
  for (std::size_t at = begin; at < end; at += N) {
    const std::size_t n = end - at < N ? end - at : N;
    chunk(space, std::span<Item>(items + at, n));
  }
}

template <std::size_t N, template <std::size_t> class Workspace, typename Item, typename Chunk>
void RunChunks(Item* items, std::size_t count, std::size_t threads, std::size_t ranges,
               Chunk chunk) {
  if constexpr (N <= decryptdll::api::kSmallBatchChunks[0]) {
    // A few items on the calling thread: the workspace of the smallest
    // chunk lies on its stack, and no range is handed out.
    if (ranges == 1) {
      Workspace<N> space;
      RunRange<N, Workspace>(space, items, 0, count, chunk);
      return;
    }
  }
  // Default-initialised: each workspace's members set what they read.
  const auto spaces = std::make_unique_for_overwrite<Workspace<N>[]>(ranges);
  auto range_body = [&](std::size_t range, std::size_t begin, std::size_t end) noexcept {
    RunRange<N, Workspace>(spaces[range], items, begin, end, chunk);
  };
  decryptdll::api::RunRanges(count, threads, range_body);
}

// RunBatch runs the batch on the smallest workspace its longest range fits.
template <template <std::size_t> class Workspace, typename Item, typename Chunk>
Status RunBatch(Item* items, std::size_t count, std::size_t threads, Chunk chunk) {
  if (items == nullptr && count != 0) return Status::kBadArgument;
  const std::size_t ranges = decryptdll::api::BatchRanges(count, threads);
  if (ranges == 0) return Status::kOk;
  const std::size_t longest = (count + ranges - 1) / ranges;
  constexpr std::size_t kSmall = decryptdll::api::kSmallBatchChunks[0];
  constexpr std::size_t kMedium = decryptdll::api::kSmallBatchChunks[1];
  if (longest <= kSmall) {
    RunChunks<kSmall, Workspace>(items, count, threads, ranges, chunk);
  } else if (longest <= kMedium) {
    RunChunks<kMedium, Workspace>(items, count, threads, ranges, chunk);
  } else {
    RunChunks<kBatchChunk, Workspace>(items, count, threads, ranges, chunk);
  }
  return Status::kOk;
}

// ---- Working keys ---------------------------------------------------------

template <std::size_t N>
struct KeyWorkspace {
  BatchDerivations<N> derivations;
};

template <std::size_t N>
void KeyChunk(KeyWorkspace<N>& space, std::span<decryptdll_dukpt_key_item> items) noexcept {
  BatchDerivations<N>& d = space.derivations;
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].working_key = nullptr;
    d.Add(i, items[i].request, items[i].request.key);
  }
  d.Run();
  for (std::size_t i = 0; i < items.size(); ++i) {
    Status status = d.status(i);
    if (status == Status::kOk) {
      try {
        status = decryptdll::api::NewKey(d.algorithm(i), d.usage(i), d.key(i).bytes(),
                                         &items[i].working_key);
      } catch (...) {
        // The single call's guard answers the same for a handle that
        // cannot be allocated.
        items[i].working_key = nullptr;
        status = Status::kInternal;
      }
    }
    items[i].status = static_cast<int>(status);
  }
  d.Clear();
}

// ---- PIN blocks -------------------------------------------------------------

template <std::size_t N>
struct PinWorkspace {
  // The derived keys, which the jobs point into until the chunk is done.
  BatchDerivations<N> derivations;
  PinBlockJob jobs[N];
  std::size_t job_at[N];
  // The PINs, wiped as one area after each chunk and when the workspace
  // goes.
  decryptdll::api::WipedArray<ClearPin, N> pins;
  PinBlockStatus statuses[N];
};

// The key selector of an item's PIN key: the Triple-DES PIN variant or the
// AES DUKPT PIN encryption key.
int PinKeyOf(const decryptdll_dukpt_key_request& request) noexcept {
  return request.ksn_len == 10 ? DECRYPTDLL_TDES_DUKPT_PIN : DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION;
}

decryptdll::api::PinDecipherCall PinCallOf(decryptdll_dukpt_pin_item& item) noexcept {
  return {item.format, item.pan, item.pan_len, item.block, item.block_len, item.pin, &item.pin_len};
}

template <std::size_t N>
void PinChunk(PinWorkspace<N>& space, std::span<decryptdll_dukpt_pin_item> items) noexcept {
  BatchDerivations<N>& d = space.derivations;
  for (std::size_t i = 0; i < items.size(); ++i) {
    d.Add(i, items[i].request, PinKeyOf(items[i].request));
  }
  d.Run();
  // The handle the single call would make of an item's key, its bytes
  // aside: the job is checked against its algorithm and usage and reads the
  // bytes where they were derived.
  Key shape;
  std::size_t jobs = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    decryptdll_dukpt_pin_item& item = items[i];
    // The single call's PIN buffer is the item's.
    item.pin_len = sizeof item.pin;
    Status status = d.status(i);
    const decryptdll::api::PinDecipherCall call = PinCallOf(item);
    PinBlockFormat format{};
    if (status == Status::kOk) status = decryptdll::api::CheckPinDecipherCall(call, format);
    if (status == Status::kOk) {
      shape.algorithm = d.algorithm(i);
      shape.usage = d.usage(i);
      status = decryptdll::api::PinDecipherJobOf(shape, d.key(i).bytes(), format, call,
                                                 space.jobs[jobs]);
      if (status == Status::kOk) space.job_at[jobs++] = i;
    }
    item.status = static_cast<int>(status);
  }
  decryptdll::DecipherPinBlocks(std::span(space.jobs, jobs), std::span(space.pins.Use(jobs), jobs),
                                std::span(space.statuses, jobs));
  d.Clear();
  for (std::size_t j = 0; j < jobs; ++j) {
    decryptdll_dukpt_pin_item& item = items[space.job_at[j]];
    Status status = decryptdll::api::StatusOf(space.statuses[j]);
    if (status == Status::kOk)
      status = decryptdll::api::WriteClearPin(space.pins[j], PinCallOf(item));
    item.status = static_cast<int>(status);
  }
  // The chunk's PINs, one area.
  space.pins.Renew(jobs);
  for (decryptdll_dukpt_pin_item& item : items) {
    if (item.status == DECRYPTDLL_OK) continue;
    decryptdll::Cleanse(item.pin, sizeof item.pin);
    item.pin_len = 0;
  }
}

// ---- Data records -------------------------------------------------------------

template <std::size_t N>
struct DataWorkspace {
  BatchDerivations<N> derivations;
  Key key;
};

template <std::size_t N>
void DataChunk(DataWorkspace<N>& space, std::span<decryptdll_dukpt_data_item> items) noexcept {
  BatchDerivations<N>& d = space.derivations;
  for (std::size_t i = 0; i < items.size(); ++i) d.Add(i, items[i].request, items[i].request.key);
  d.Run();
  for (std::size_t i = 0; i < items.size(); ++i) {
    decryptdll_dukpt_data_item& item = items[i];
    Status status = d.status(i);
    const decryptdll::api::DataCall call{item.mode,   item.iv,  item.iv_len,  item.in,
                                         item.in_len, item.out, &item.out_len};
    if (status == Status::kOk) status = decryptdll::api::CheckDataCall(call);
    if (status == Status::kOk) {
      decryptdll::api::AssignKey(space.key, d.algorithm(i), d.usage(i), d.key(i).bytes());
      status =
          decryptdll::api::RunDataCall(space.key, decryptdll::api::DataDirection::kDecipher, call);
    }
    item.status = static_cast<int>(status);
  }
  space.key.bytes.Wipe();
  d.Clear();
}

// The chunk functions of each kind, for RunBatch to pick the size from.
struct KeyChunks {
  template <std::size_t N>
  void operator()(KeyWorkspace<N>& space,
                  std::span<decryptdll_dukpt_key_item> items) const noexcept {
    KeyChunk(space, items);
  }
};
struct PinChunks {
  template <std::size_t N>
  void operator()(PinWorkspace<N>& space,
                  std::span<decryptdll_dukpt_pin_item> items) const noexcept {
    PinChunk(space, items);
  }
};
struct DataChunks {
  template <std::size_t N>
  void operator()(DataWorkspace<N>& space,
                  std::span<decryptdll_dukpt_data_item> items) const noexcept {
    DataChunk(space, items);
  }
};

}  // namespace

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_dukpt_key_batch(decryptdll_dukpt_key_item* items, size_t count, size_t threads) {
  return Guard([&] { return RunBatch<KeyWorkspace>(items, count, threads, KeyChunks{}); });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_pin_decipher_batch(
    decryptdll_dukpt_pin_item* items, size_t count, size_t threads) {
  return Guard([&] { return RunBatch<PinWorkspace>(items, count, threads, PinChunks{}); });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_dukpt_data_decipher_batch(
    decryptdll_dukpt_data_item* items, size_t count, size_t threads) {
  return Guard([&] { return RunBatch<DataWorkspace>(items, count, threads, DataChunks{}); });
}
