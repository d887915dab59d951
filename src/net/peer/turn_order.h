// The order in which the links take their turns in a network cycle. The send lanes are handed the
// datagrams of a cycle in this order, and a way out that is full refuses what comes last: were the
// turns always in slot order, the links of the last slots would lose every datagram that a full
// uplink drops, cycle after cycle, while the first never lost one. So each cycle begins at another
// link, far from the last cycle's start, and in as many cycles as there are links each begins once.
// The network thread's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TurnOrder {
 public:
  // Fills `order` with `slots`, begun at this cycle's start and wrapped round.
  void Next(std::span<const uint16_t> slots, std::vector<uint16_t>& order);

 private:
  size_t start_ = 0;
};
