#include "net/delivery/received_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <set>

namespace {

// The window as a plain queue of every number from the base on, and a set of the given-up ones
// behind it, with no shortcut, to hold the window's in-order fast path to.
class PlainWindow {
 public:
  bool Accept(uint16_t number, int64_t timeUs, int64_t holeLifetimeUs) {
    const size_t ahead = static_cast<uint16_t>(number - base_);
    if (ahead > 32768) return givenUp_.erase(number) != 0;
    while (settledAtUs_.size() <= ahead) settledAtUs_.push_back(timeUs + holeLifetimeUs);
    if (settledAtUs_[ahead] == kReceived) return false;
    settledAtUs_[ahead] = kReceived;
    while (!settledAtUs_.empty() && settledAtUs_.front() < timeUs) {
      if (settledAtUs_.front() != kReceived) givenUp_.insert(base_);
      settledAtUs_.pop_front();
      ++base_;
      givenUp_.erase(static_cast<uint16_t>(base_ + 32768));
    }
    return true;
  }

  int DistanceTo(uint16_t number) const { return static_cast<int16_t>(number - base_); }

 private:
  static constexpr int64_t kReceived = INT64_MIN;
  std::deque<int64_t> settledAtUs_;
  uint16_t base_ = 0;
  std::set<uint16_t> givenUp_;
};

// Mostly in order, as a link's messages come, with duplicates, numbers that come late or early,
// holes that run out and messages that still come for them, long gaps that grow the queue past its
// sparse size, and numbers that wrap.
TEST(ReceivedWindow, AgreesWithAPlainQueue) {
  constexpr int64_t kHoleLifetimeUs = 50'000;
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    ReceivedWindow window;
    PlainWindow plain;
    uint16_t next = 0;
    int64_t timeUs = 0;
    for (int step = 0; step < 200'000; ++step) {
      uint16_t number = next;
      switch (random() % 16) {
        case 0:
          number = static_cast<uint16_t>(next - 1 - random() % 40);
          break;
        case 1:
          number = static_cast<uint16_t>(next + 1 + random() % 40);
          break;
        case 2:
          next = static_cast<uint16_t>(next + random() % 3);
          break;
        case 3:
          if (random() % 500 == 0) next = static_cast<uint16_t>(next + 600 + random() % 2000);
          break;
        default:
          break;
      }
      if (number == next) ++next;
      timeUs += random() % 3 == 0 ? static_cast<int64_t>(random() % 20'000) : 0;
      ASSERT_EQ(window.Accept(number, timeUs, kHoleLifetimeUs),
                plain.Accept(number, timeUs, kHoleLifetimeUs))
          << step << " " << number;
      ASSERT_EQ(window.DistanceTo(next), plain.DistanceTo(next)) << step;
    }
  }
}

}  // namespace
