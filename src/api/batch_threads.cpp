// Batches split among threads (batch_threads.h).
#include "api/batch_threads.h"

#include <algorithm>
#include <thread>

namespace decryptdll::api {

namespace {

// Range |range| of |ranges| over [0, count): the first count % ranges
// ranges take one item more than the others.
void RangeBounds(std::size_t count, std::size_t ranges, std::size_t range, std::size_t& begin,
                 std::size_t& end) noexcept {
  const std::size_t base = count / ranges;
  const std::size_t longer = count % ranges;
  begin = range * base + std::min(range, longer);
  end = begin + base + (range < longer ? 1 : 0);
}

}  // namespace

std::size_t BatchRanges(std::size_t count, std::size_t threads) noexcept {
  if (count == 0) return 0;
  return std::min({std::max<std::size_t>(threads, 1), count, kMaxBatchThreads});
}

void RunRanges(std::size_t count, std::size_t threads, RangeTask task, void* context) noexcept {
  const std::size_t ranges = BatchRanges(count, threads);
  if (ranges == 0) return;
  std::size_t begin = 0;
  std::size_t end = 0;
  if (ranges == 1) {
    task(context, 0, 0, count);
    return;
  }
  std::thread workers[kMaxBatchThreads];
  bool started[kMaxBatchThreads] = {};
  for (std::size_t range = 1; range < ranges; ++range) {
    RangeBounds(count, ranges, range, begin, end);
    try {
      workers[range] = std::thread(task, context, range, begin, end);
      started[range] = true;
    } catch (...) {
      // std::system_error when the system has no thread to give (or the
      // thread's state could not be allocated): the range runs below.
    }
  }
  RangeBounds(count, ranges, 0, begin, end);
  task(context, 0, begin, end);
  for (std::size_t range = 1; range < ranges; ++range) {
    if (started[range]) continue;
    RangeBounds(count, ranges, range, begin, end);
    task(context, range, begin, end);
  }
  for (std::size_t range = 1; range < ranges; ++range) {
    if (started[range]) workers[range].join();
  }
}

}  // namespace decryptdll::api
