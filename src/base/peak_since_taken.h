// The largest value noted since the last time it was taken: a thread notes how long its work
// took, and another takes the longest once in a while. Any thread may note or take; noting costs
// a load and, only for a new peak, a compare-and-swap.
#pragma once

#include <atomic>
#include <cstdint>

class PeakSinceTaken {
 public:
  void Note(int64_t value) {
    int64_t peak = peak_.load(std::memory_order_relaxed);
    while (value > peak && !peak_.compare_exchange_weak(peak, value, std::memory_order_relaxed)) {
    }
  }

  // The peak of the values noted since the last call, or 0 when none was above 0.
  int64_t Take() { return peak_.exchange(0, std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> peak_{0};
};
