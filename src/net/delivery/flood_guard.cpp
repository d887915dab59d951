/*
 * Holds a datagram to limits copied from the host when the guard is built, using a single clock
 * reading throughout. Gaps in numbering and the count of held messages are judged at once, while
 * acknowledgements and messages go through per-second tallies in the link's statistics, which
 * carry on from one datagram to the next. A breach is logged and sets wasFlooded_, which stays set
 * for the life of the guard.
 */
#include "net/delivery/flood_guard.h"

#include <cstdlib>

#include "net/net_host.h"

namespace {

constexpr NetTime kSecondMs = 1000;

}  // namespace

FloodGuard::FloodGuard(LinkContext& link, PlayerID sender)
    : link_(link),
      sender_(sender),
      now_(GetClockMs()),
      holeLimit_(link.host.GetMessageHoleLimit()),
      messagesLimit_(link.host.GetMessagesLimit()),
      acksLimit_(link.host.GetAcksLimit()) {}

bool FloodGuard::AllowsAckSpan(int span) { return span <= holeLimit_ || RefuseHole(1, span); }

bool FloodGuard::AllowsDistance(int distance) {
  return std::abs(distance) <= holeLimit_ || RefuseHole(2, distance);
}

bool FloodGuard::AllowsHolding(int alreadyHeld) {
  if (alreadyHeld <= holeLimit_) return true;
  link_.host.LogFrom(
      sender_,
      "[warning] Too many out-of-order messages from player %s (%d) Limit: %u (messageholelimit)",
      sender_.FormatAddress().c_str(), alreadyHeld, static_cast<unsigned>(holeLimit_));
  wasFlooded_ = true;
  return false;
}

bool FloodGuard::CountAcks(uint32_t count) {
  return Count(link_.statistics.acksPerSecond, count, acksLimit_, "ackslimit");
}

bool FloodGuard::CountMessage() {
  return Count(link_.statistics.messagesPerSecond, 1, messagesLimit_, "messageslimit");
}

bool FloodGuard::Count(PerSecondCount& perSecond, uint32_t count, int limit, const char* setting) {
  perSecond.current += count;
  if (MsSince(perSecond.secondStart, now_) > kSecondMs) {
    // The closing tally includes the count just added. Its verdict stands until the next close:
    // with a limit of 200, a second that closes on 201 refuses this count and those after it until
    // another second closes.
    perSecond = {.secondStart = now_, .current = 0, .lastSecond = perSecond.current};
  }
  // Compared unsigned: operators switch a limit off with -1.
  if (perSecond.lastSecond <= static_cast<uint32_t>(limit)) return true;

  link_.host.LogFrom(sender_, "[warning] client exceeded '%s' %s (%d) Limit: %d/sec", setting,
                     sender_.FormatAddress().c_str(), static_cast<int>(perSecond.lastSecond),
                     limit);
  wasFlooded_ = true;
  return false;
}

bool FloodGuard::RefuseHole(int check, int size) {
  link_.host.LogFrom(sender_, "[warning] client exceeded 'messageholelimit' (%d) %s (%d) Limit: %d",
                     check, sender_.FormatAddress().c_str(), size, holeLimit_);
  wasFlooded_ = true;
  return false;
}
