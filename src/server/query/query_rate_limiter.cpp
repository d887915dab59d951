#include "server/query/query_rate_limiter.h"

bool QueryRateLimiter::QueryRateLimited(uint32_t binaryAddress, NetTime nowMs) {
  if (hasAccepted_) {
    if (binaryAddress == lastAddress_) return false;
    if (MsSince(lastAcceptedMs_, nowMs) <= kPauseMs) return true;
  }
  hasAccepted_ = true;
  lastAddress_ = binaryAddress;
  lastAcceptedMs_ = nowMs;
  return false;
}
