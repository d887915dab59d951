// The internet between one simulated player and the server, played in the driver: each datagram
// either way may be lost, is held for the link's one-way delay give or take its jitter, and now and
// then comes twice or behind a later one. The kernel of a test machine has no such device of its
// own, so the driver holds what its client sends until it is due out, and what the server sent
// until it is due in. One thread at a time: the worker that pumps the client.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

// What a run's links are like; every client draws his own round trip from the range.
struct LinkConditions {
  std::string name;  // Empty on bare loopback, where nothing is simulated.
  double minRoundTripMs = 0;
  double maxRoundTripMs = 0;
  // Each one-way delay varies by up to half of this either way, so that a round trip varies by
  // up to all of it. A datagram is never let through ahead of one sent before it on this account.
  double jitterMs = 0;
  double lossEachWay = 0;     // The share lost, in each direction apart.
  double duplicateShare = 0;  // The share that arrives twice.
  double reorderShare = 0;    // The share held back behind later ones.
  // A lasting change of every round trip to `riseToMs`, so many seconds into the measuring window.
  std::optional<double> riseAfterSeconds;
  double riseToMs = 0;

  bool IsSimulated() const { return !name.empty(); }
};

// Of the datagrams that a simulator let through in one direction.
struct LegFigures {
  uint64_t passed = 0;
  uint64_t lost = 0;
  uint64_t duplicated = 0;
  uint64_t reordered = 0;

  void Add(const LegFigures& other) {
    passed += other.passed;
    lost += other.lost;
    duplicated += other.duplicated;
    reordered += other.reordered;
  }
};

class LinkSimulator {
 public:
  enum Direction { kOut, kIn };  // Out from the client to the server, and in.

  // For client `number`; `windowStartUs` is the run's, from which the rise counts.
  LinkSimulator(const LinkConditions& conditions, int number,
                const std::atomic<int64_t>& windowStartUs);

  // The round trip that client `number`'s link has at `nowUs`, jitter left out: any client may
  // work out another's.
  static int64_t BaseRoundTripUs(const LinkConditions& conditions, int number, int64_t nowUs,
                                 int64_t windowStartUs);
  int64_t BaseRoundTripUs(int64_t nowUs) const {
    return BaseRoundTripUs(conditions_, number_, nowUs,
                           windowStartUs_.load(std::memory_order_relaxed));
  }

  // Takes a datagram into the link; when it will come out of the far end, or nothing when lost.
  std::optional<int64_t> Take(Direction direction, int64_t nowUs, std::span<const uint8_t> bytes);
  // Hands on each datagram that is due, in the order of its time, and gives the time at which the
  // next one is due, or INT64_MAX.
  template <typename Deliver>
  int64_t Release(Direction direction, int64_t nowUs, const Deliver& deliver);

  const LegFigures& Figures(Direction direction) const { return legs_[direction].figures; }
  // The mean one-way delay that the datagrams let through in the direction were held, since the
  // last call, in microseconds; nothing when none went.
  std::optional<double> TakeMeanDelayUs(Direction direction);

 private:
  struct Held {
    int64_t dueUs;
    std::vector<uint8_t> bytes;
  };

  struct Leg {
    // Due in the order taken, and those held back or doubled, which may come out of that order.
    std::deque<Held> inOrder;
    std::multimap<int64_t, std::vector<uint8_t>> outOfOrder;
    int64_t lastInOrderDueUs = 0;
    LegFigures figures;
    double delaySumUs = 0;
    uint64_t delayCount = 0;
    std::vector<std::vector<uint8_t>> spare;  // Buffers to reuse.
  };

  double Draw() { return std::uniform_real_distribution<double>(0, 1)(random_); }
  std::vector<uint8_t> Copy(Leg& leg, std::span<const uint8_t> bytes);

  const LinkConditions conditions_;
  const int number_;
  const std::atomic<int64_t>& windowStartUs_;
  std::minstd_rand random_;
  Leg legs_[2];
};

template <typename Deliver>
int64_t LinkSimulator::Release(Direction direction, int64_t nowUs, const Deliver& deliver) {
  Leg& leg = legs_[direction];
  for (;;) {
    const int64_t inOrderUs = leg.inOrder.empty() ? INT64_MAX : leg.inOrder.front().dueUs;
    const int64_t outOfOrderUs = leg.outOfOrder.empty() ? INT64_MAX : leg.outOfOrder.begin()->first;
    const int64_t nextUs = std::min(inOrderUs, outOfOrderUs);
    if (nextUs == INT64_MAX || nextUs > nowUs) return nextUs;
    std::vector<uint8_t> bytes;
    if (inOrderUs <= outOfOrderUs) {
      bytes = std::move(leg.inOrder.front().bytes);
      leg.inOrder.pop_front();
    } else {
      bytes = std::move(leg.outOfOrder.begin()->second);
      leg.outOfOrder.erase(leg.outOfOrder.begin());
    }
    deliver(std::span<const uint8_t>(bytes));
    bytes.clear();
    leg.spare.push_back(std::move(bytes));
  }
}

// The named cases of the load benchmark; nothing for a name it does not know.
std::optional<LinkConditions> NamedConditions(const std::string& name);
