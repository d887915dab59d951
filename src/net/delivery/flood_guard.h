// Holds one incoming datagram to the host's limits. Each check returns false, and logs a warning,
// when the sender has broken one. It lives as long as its datagram is being read.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "net/delivery/link_context.h"

class FloodGuard {
 public:
  FloodGuard(LinkContext& link, PlayerID sender);

  // `span` is the highest number of an acknowledged range less its lowest.
  bool AllowsAckSpan(int span);
  // `distance` is that of a message number from the oldest one still awaited.
  bool AllowsDistance(int distance);
  bool AllowsHolding(int alreadyHeld);

  // A second is judged when it closes, which is at the first count more than 1000 ms after it
  // began.
  bool CountAcks(uint32_t count);
  bool CountMessage();

  bool WasFlooded() const { return wasFlooded_; }

 private:
  bool Count(PerSecondCount& perSecond, uint32_t count, int limit, const char* setting);
  bool RefuseHole(int check, int size);

  LinkContext& link_;
  const PlayerID sender_;
  const NetTime now_;
  const int holeLimit_;
  const int messagesLimit_;
  const int acksLimit_;
  bool wasFlooded_ = false;
};
