// Keeps the query port's senders from crowding each other out and from drawing replies without
// bound. Two rules: after a query is accepted, other addresses wait a moment, which costs no
// bookkeeping per sender; and each address has a budget of its own, in which the few queries that
// a browser sends together pass whole, and beyond a small steady rate the address gets no answer
// for a while. Network thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "base/containers/keyed_slots.h"
#include "base/token_bucket.h"

class QueryRateLimiter {
 public:
  // The pause after an accepted query in which queries from other addresses are refused.
  static constexpr NetTime kPauseMs = 24;
  // What one address may ask: a burst of this many queries...
  static constexpr int64_t kBurstQueries = 20;
  // ...and this many a second after it.
  static constexpr int64_t kQueriesPerSecond = 5;
  // An address that has spent its budget is refused for this long, then starts with a full one.
  static constexpr NetTime kQuietMs = 10'000;

  // False accepts the query from `binaryAddress` at `nowMs`. The address that was accepted last is
  // not paused, and its queries leave the pause where it was; a query that the pause refuses costs
  // its address nothing.
  bool QueryRateLimited(uint32_t binaryAddress, NetTime nowMs);

 private:
  struct AddressBudget {
    TokenBucket queries{kBurstQueries, kQueriesPerSecond};
    std::optional<NetTime> quietSinceMs;
  };

  bool IsPaused(uint32_t binaryAddress, NetTime nowMs) const;
  bool TakeFromBudget(uint32_t binaryAddress, NetTime nowMs);

  bool hasAccepted_ = false;
  uint32_t lastAddress_ = 0;
  NetTime lastAcceptedMs_ = 0;
  // 4096 addresses. A flood from forged addresses may push an address out, which then starts with
  // a full budget; the bound on the port's reply bytes holds all the same.
  KeyedSlots<AddressBudget, 1024> budgets_;
};
