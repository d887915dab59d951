// A budget of at most `capacity` units at once, refilled at `perSecond` units a second: a burst
// passes whole, and beyond it only the steady rate does. Times come from the caller's clock, and
// the time since the last look is measured with `MsSince`, so the budget holds across both points
// of the clock and after a quiet month. One thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/clock.h"

class TokenBucket {
 public:
  // Full at first.
  constexpr TokenBucket(int64_t capacity, int64_t perSecond)
      : capacityMilli_(capacity * kMilli), perSecond_(perSecond), milliUnits_(capacityMilli_) {}

  // Takes `units` at `nowMs` when that many are left; otherwise takes nothing.
  bool Take(int64_t units, NetTime nowMs) {
    Refill(nowMs);
    if (milliUnits_ < units * kMilli) return false;
    milliUnits_ -= units * kMilli;
    return true;
  }

  // Whether the budget has refilled to its capacity by `nowMs`, so that it holds nothing worth
  // keeping.
  bool IsFull(NetTime nowMs) {
    Refill(nowMs);
    return milliUnits_ == capacityMilli_;
  }

 private:
  // Units are kept in thousandths, so that a refill of a few milliseconds is not lost to rounding.
  static constexpr int64_t kMilli = 1000;

  void Refill(NetTime nowMs) {
    const NetTime elapsedMs = MsSince(lastMs_, nowMs);
    lastMs_ = nowMs;
    milliUnits_ = std::min(capacityMilli_, milliUnits_ + int64_t{elapsedMs} * perSecond_);
  }

  int64_t capacityMilli_;
  int64_t perSecond_;
  int64_t milliUnits_;
  NetTime lastMs_ = 0;
};
