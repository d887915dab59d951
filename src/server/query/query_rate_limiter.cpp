#include "server/query/query_rate_limiter.h"

bool QueryRateLimiter::QueryRateLimited(uint32_t binaryAddress, NetTime nowMs) {
  if (IsPaused(binaryAddress, nowMs) || !TakeFromBudget(binaryAddress, nowMs)) return true;
  if (!hasAccepted_ || binaryAddress != lastAddress_) {
    hasAccepted_ = true;
    lastAddress_ = binaryAddress;
    lastAcceptedMs_ = nowMs;
  }
  return false;
}

bool QueryRateLimiter::IsPaused(uint32_t binaryAddress, NetTime nowMs) const {
  if (!hasAccepted_ || binaryAddress == lastAddress_) return false;
  return MsSince(lastAcceptedMs_, nowMs) <= kPauseMs;
}

bool QueryRateLimiter::TakeFromBudget(uint32_t binaryAddress, NetTime nowMs) {
  // An address that is quiet, or has spent some of its budget, is worth keeping over one whose
  // budget has refilled, which is as good as none.
  AddressBudget& budget = budgets_.Claim(
      binaryAddress,
      [nowMs](AddressBudget& held) {
        return held.quietSinceMs ? 2 : held.queries.IsFull(nowMs) ? 0 : 1;
      },
      [](AddressBudget&) {});
  if (budget.quietSinceMs) {
    if (MsSince(*budget.quietSinceMs, nowMs) < kQuietMs) return false;
    budget.quietSinceMs.reset();
  }
  if (budget.queries.Take(1, nowMs)) return true;
  budget.quietSinceMs = nowMs;
  return false;
}
