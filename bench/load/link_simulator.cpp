/*
 * Plays a link by giving each datagram a due time and keeping a copy until then. `Take` draws
 * loss, jitter, reordering and doubling, then files the copy either in a queue whose due times
 * never fall or in a map sorted by time; `Release` merges the two by always taking the earlier
 * head. Each direction has its own queues and figures, but both draw from one generator, so the
 * order of calls shapes the outcome. Conditions are in milliseconds, all times in microseconds.
 */
#include "link_simulator.h"

#include <algorithm>
#include <cmath>

namespace {

// A datagram held back behind later ones is held this much longer than its turn.
constexpr double kShortestHoldBackMs = 5;
constexpr double kLongestHoldBackMs = 30;
// The second copy of a doubled datagram comes up to this much after the first.
constexpr double kLongestDuplicateLagMs = 2;
constexpr size_t kMostSpareBuffers = 64;

int64_t Us(double milliseconds) { return std::llround(milliseconds * 1000); }

}  // namespace

LinkSimulator::LinkSimulator(const LinkConditions& conditions, int number,
                             const std::atomic<int64_t>& windowStartUs)
    : conditions_(conditions),
      number_(number),
      windowStartUs_(windowStartUs),
      random_(static_cast<uint32_t>(number) * 2654435761u + 1) {
  // The first draws warm the generator, whose first output follows its seed closely.
  random_.discard(8);
}

int64_t LinkSimulator::BaseRoundTripUs(const LinkConditions& conditions, int number, int64_t nowUs,
                                       int64_t windowStartUs) {
  // INT64_MAX stands for a window not yet begun; testing it first also keeps the sum below from
  // overflowing.
  if (conditions.riseAfterSeconds && windowStartUs != INT64_MAX &&
      nowUs >= windowStartUs + Us(*conditions.riseAfterSeconds * 1000)) {
    return Us(conditions.riseToMs);
  }
  // Spread evenly over the range by a hash of the number that scatters neighbours.
  const uint32_t hash = static_cast<uint32_t>(number) * 2654435761u;
  // From 0 up to but not including 1. Client 0 gets the shortest round trip; client 1 lands at
  // about 0.618, which in a range of 30 to 150 ms gives about 104 ms.
  const double place = static_cast<double>(hash) / 4294967296.0;
  return Us(conditions.minRoundTripMs +
            place * (conditions.maxRoundTripMs - conditions.minRoundTripMs));
}

std::vector<uint8_t> LinkSimulator::Copy(Leg& leg, std::span<const uint8_t> bytes) {
  std::vector<uint8_t> copy;
  if (!leg.spare.empty()) {
    copy = std::move(leg.spare.back());
    leg.spare.pop_back();
  }
  copy.assign(bytes.begin(), bytes.end());
  // `Release` adds buffers without a limit, so the surplus is freed here, at the next copy.
  if (leg.spare.size() > kMostSpareBuffers) leg.spare.resize(kMostSpareBuffers);
  return copy;
}

std::optional<int64_t> LinkSimulator::Take(Direction direction, int64_t nowUs,
                                           std::span<const uint8_t> bytes) {
  Leg& leg = legs_[direction];
  if (Draw() < conditions_.lossEachWay) {
    ++leg.figures.lost;
    return std::nullopt;
  }
  ++leg.figures.passed;
  const double jitterUs = (Draw() - 0.5) * Us(conditions_.jitterMs);
  // With a 30 ms round trip and 10 ms of jitter this is 15 ms give or take 5. The floor of 0 keeps
  // a datagram from being due before it was sent.
  const int64_t delayUs = std::max<int64_t>(BaseRoundTripUs(nowUs) / 2 + std::llround(jitterUs), 0);
  int64_t dueUs = nowUs + delayUs;
  if (Draw() < conditions_.reorderShare) {
    ++leg.figures.reordered;
    // `lastInOrderDueUs` stays as it is, or later datagrams would queue behind this one instead of
    // overtaking it.
    dueUs += Us(kShortestHoldBackMs + Draw() * (kLongestHoldBackMs - kShortestHoldBackMs));
    leg.outOfOrder.emplace(dueUs, Copy(leg, bytes));
  } else {
    // If the one before is due at 120000 and this one at 118000, it waits until 120000. `Release`
    // looks only at the front, so the queue must stay sorted.
    dueUs = std::max(dueUs, leg.lastInOrderDueUs);
    leg.lastInOrderDueUs = dueUs;
    leg.inOrder.push_back({dueUs, Copy(leg, bytes)});
  }
  leg.delaySumUs += static_cast<double>(dueUs - nowUs);
  ++leg.delayCount;
  if (Draw() < conditions_.duplicateShare) {
    ++leg.figures.duplicated;
    // The second copy counts neither as passed nor in the mean delay, and the caller is told only
    // the first one's time.
    leg.outOfOrder.emplace(dueUs + Us(Draw() * kLongestDuplicateLagMs), Copy(leg, bytes));
  }
  return dueUs;
}

std::optional<double> LinkSimulator::TakeMeanDelayUs(Direction direction) {
  Leg& leg = legs_[direction];
  if (leg.delayCount == 0) return std::nullopt;
  const double mean = leg.delaySumUs / static_cast<double>(leg.delayCount);
  leg.delaySumUs = 0;
  leg.delayCount = 0;
  return mean;
}

std::optional<LinkConditions> NamedConditions(const std::string& name) {
  LinkConditions link;
  link.name = name;
  if (name == "internet") {
    link.minRoundTripMs = 30;
    link.maxRoundTripMs = 150;
    link.jitterMs = 10;
    link.lossEachWay = 0.01;
    link.duplicateShare = 0.001;
    link.reorderShare = 0.005;
  } else if (name == "lossy") {
    link.lossEachWay = 0.02;
  } else if (name == "rising") {
    // Equal ends give every client the same 40 ms, whatever its number.
    link.minRoundTripMs = link.maxRoundTripMs = 40;
    link.riseAfterSeconds = 20;
    link.riseToMs = 300;
  } else {
    return std::nullopt;
  }
  return link;
}
