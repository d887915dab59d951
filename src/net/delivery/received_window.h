// Tells new message numbers from duplicates. Every number below the base is settled; above it, a
// number is either received or a hole that is waited for until its time runs out.
#pragma once

#include <cstdint>

#include "base/containers/ring_queue.h"
#include "net/delivery/internal_packet.h"

class ReceivedWindow {
 public:
  // Negative for a number behind the base.
  int DistanceTo(MessageNumberType number) const { return static_cast<int16_t>(number - base_); }

  // False for a duplicate, and for a message that comes after its hole was given up.
  bool Accept(MessageNumberType number, int64_t timeUs, int64_t holeLifetimeUs);

 private:
  static constexpr int64_t kReceived = INT64_MIN;

  // For each number from the base on, the time at which it counts as settled.
  DataStructures::RingQueue<int64_t> settledAtUs_;
  MessageNumberType base_ = 0;
};
