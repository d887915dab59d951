#include "net/peer/link_crew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

namespace {

TEST(LinkCrewTest, RunsEachLinkOnceARoundAlwaysOnTheThreadOfItsSlot) {
  constexpr size_t kMembers = 3;
  constexpr int kRounds = 300;
  LinkCrew crew(kMembers);
  ASSERT_EQ(crew.Members(), kMembers);
  const std::array<uint16_t, 8> slots{0, 1, 2, 4, 5, 7, 9, 10};
  // Written only by the slot's own member, and read by the caller between rounds.
  std::array<std::thread::id, 11> threadOf{};
  std::array<int, 11> turns{};
  std::array<bool, 11> isElsewhere{};
  for (int round = 0; round < kRounds; ++round) {
    auto turn = [&](uint16_t slot) {
      // A turn sees the count that the last round left, so rounds never overlap.
      if (turns[slot] != round) isElsewhere[slot] = true;
      const std::thread::id self = std::this_thread::get_id();
      if (threadOf[slot] == std::thread::id{}) threadOf[slot] = self;
      if (threadOf[slot] != self) isElsewhere[slot] = true;
      ++turns[slot];
    };
    crew.Run(slots, turn);
  }
  std::vector<std::thread::id> memberThreads(kMembers);
  for (const uint16_t slot : slots) {
    EXPECT_EQ(turns[slot], kRounds) << slot;
    EXPECT_FALSE(isElsewhere[slot]) << slot;
    std::thread::id& member = memberThreads[slot % kMembers];
    if (member == std::thread::id{}) member = threadOf[slot];
    EXPECT_EQ(threadOf[slot], member) << slot;
  }
  EXPECT_EQ(memberThreads[0], std::this_thread::get_id());
  EXPECT_NE(memberThreads[1], memberThreads[2]);
  EXPECT_NE(memberThreads[1], std::this_thread::get_id());
}

TEST(LinkCrewTest, ACrewOfOneTakesEveryTurnOnTheCallerInSlotOrder) {
  LinkCrew crew(1);
  const std::array<uint16_t, 3> slots{0, 1, 2};
  std::vector<uint16_t> seen;
  auto turn = [&](uint16_t slot) { seen.push_back(slot); };
  crew.Run(slots, turn);
  EXPECT_EQ(seen, (std::vector<uint16_t>{0, 1, 2}));
}

// Only the members in use take turns, each on the same thread as before a change, and a member
// out of use is not called at all.
TEST(LinkCrewTest, TakesTurnsOnlyOnTheMembersInUse) {
  LinkCrew crew(4);
  const std::array<uint16_t, 8> slots{0, 1, 2, 3, 4, 5, 6, 7};
  std::array<std::thread::id, 4> threadOfMember{};
  for (const size_t count : {4, 2, 1, 3, 9, 0}) {
    crew.Use(count);
    ASSERT_EQ(crew.Members(), std::clamp<size_t>(count, 1, 4));
    std::array<std::thread::id, 8> threadOf{};
    std::array<int, 4> callsOfMember{};
    auto work = [&](size_t member) { ++callsOfMember[member]; };
    crew.Each(work);
    auto turn = [&](uint16_t slot) { threadOf[slot] = std::this_thread::get_id(); };
    crew.Run(slots, turn);
    for (size_t member = 0; member < 4; ++member) {
      EXPECT_EQ(callsOfMember[member], member < crew.Members() ? 1 : 0) << count;
    }
    for (const uint16_t slot : slots) {
      const size_t member = slot % crew.Members();
      if (threadOfMember[member] == std::thread::id{}) threadOfMember[member] = threadOf[slot];
      EXPECT_EQ(threadOf[slot], threadOfMember[member]) << count << " " << slot;
    }
  }
  EXPECT_EQ(threadOfMember[0], std::this_thread::get_id());
}

}  // namespace
