#include "net/peer/turn_order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Each cycle's turns are the active slots wrapped round from a start that moves far each cycle, and
// in as many cycles as there are links every link goes first once and last once: a full way out,
// which refuses what is sent last, cannot pick on the same links.
TEST(TurnOrderTest, LetsEveryLinkGoFirstAndLastInTurn) {
  for (const std::vector<uint16_t>& slots :
       {std::vector<uint16_t>{2, 5, 9}, std::vector<uint16_t>(1000), std::vector<uint16_t>(10)}) {
    std::vector<uint16_t> active = slots;
    if (active.size() > 3) {
      for (size_t i = 0; i < active.size(); ++i) active[i] = static_cast<uint16_t>(i);
    }
    SCOPED_TRACE(active.size());
    TurnOrder order;
    std::vector<uint16_t> turns;
    std::map<uint16_t, int> firsts;
    std::map<uint16_t, int> lasts;
    size_t previousStart = active.size();
    for (size_t cycle = 0; cycle < active.size(); ++cycle) {
      order.Next(active, turns);
      ASSERT_EQ(turns.size(), active.size());
      const auto start = static_cast<size_t>(std::ranges::find(active, turns[0]) - active.begin());
      std::vector<uint16_t> expected = active;
      std::ranges::rotate(expected, expected.begin() + static_cast<std::ptrdiff_t>(start));
      ASSERT_EQ(turns, expected);
      ++firsts[turns.front()];
      ++lasts[turns.back()];
      // Two cycles in a row begin a good way apart.
      if (active.size() >= 10 && previousStart != active.size()) {
        const size_t apart = (start + active.size() - previousStart) % active.size();
        EXPECT_GE(std::min(apart, active.size() - apart), active.size() / 4);
      }
      previousStart = start;
    }
    EXPECT_EQ(firsts.size(), active.size());
    EXPECT_EQ(lasts.size(), active.size());
  }
  TurnOrder order;
  std::vector<uint16_t> turns{1, 2};
  order.Next({}, turns);
  EXPECT_THAT(turns, testing::IsEmpty());
}

}  // namespace
