// Keeps one sender's queries from crowding out everyone else's without bookkeeping per sender:
// after a query is accepted, other addresses wait a moment. Network thread only.
#pragma once

#include <cstdint>

#include "base/clock.h"

class QueryRateLimiter {
 public:
  // The pause after an accepted query in which queries from other addresses are refused.
  static constexpr NetTime kPauseMs = 24;

  // False accepts the query from `binaryAddress` at `nowMs`. The address that was accepted last is
  // never refused, and its queries leave the pause where it was.
  bool QueryRateLimited(uint32_t binaryAddress, NetTime nowMs);

 private:
  bool hasAccepted_ = false;
  uint32_t lastAddress_ = 0;
  NetTime lastAcceptedMs_ = 0;
};
