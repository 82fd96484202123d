// The threads of a batch: a batch's items split into contiguous ranges, one
// per thread, the calling thread running one of them, every thread joined
// before the call returns.
#pragma once

#include <cstddef>

namespace decryptdll::api {

// The most threads one batch runs on, the calling thread among them.
inline constexpr std::size_t kMaxBatchThreads = 64;

// How many ranges |count| items are split into for |threads|: 1 for 0 or 1
// threads, never more than the items or kMaxBatchThreads.
std::size_t BatchRanges(std::size_t count, std::size_t threads) noexcept;

// The task of one range: items [begin, end) of the batch, as range |range|
// of BatchRanges(count, threads). It must not throw.
using RangeTask = void (*)(void* context, std::size_t range, std::size_t begin,
                           std::size_t end) noexcept;

// RunRanges runs |task| over the BatchRanges(count, threads) ranges of
// [0, count): the first on the calling thread, each other on a thread of
// its own. A range whose thread cannot be started runs on the calling thread
// after its own, so a batch never fails for want of threads.
void RunRanges(std::size_t count, std::size_t threads, RangeTask task, void* context) noexcept;

// RunRanges over a callable |body|(range, begin, end), which must not throw.
template <typename Body>
void RunRanges(std::size_t count, std::size_t threads, Body& body) noexcept {
  RunRanges(
      count, threads,
      [](void* context, std::size_t range, std::size_t begin, std::size_t end) noexcept {
        (*static_cast<Body*>(context))(range, begin, end);
      },
      &body);
}

}  // namespace decryptdll::api
