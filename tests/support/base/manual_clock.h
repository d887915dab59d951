// Stops the process's clock for as long as it lives; time then passes only by `Advance...`.
// Other threads may read the clock meanwhile.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/clock.h"

class ManualClock {
 public:
  explicit ManualClock(int64_t startUs = 1'000'000) {
    nowUs_ = startUs;
    SetClockSource([] { return nowUs_.load(); });
  }
  ~ManualClock() { SetClockSource(nullptr); }

  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void AdvanceUs(int64_t microseconds) { nowUs_ += microseconds; }
  void AdvanceMs(int64_t milliseconds) { AdvanceUs(milliseconds * 1000); }

 private:
  static inline std::atomic<int64_t> nowUs_;
};
