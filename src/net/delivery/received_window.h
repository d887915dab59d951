// Tells new message numbers from duplicates. Every number below the base is settled; above it, a
// number is either received or a hole that is waited for until its time runs out.
//
// A hole that is given up is still remembered behind the base: its sender was or will be told
// that the message arrived, so when it still comes it is taken in once. What lies behind the base
// is kept only while anything given up is waiting there, and only as far back as the numbers can
// tell apart; the flood guard refuses numbers farther behind than its hole limit before they get
// here.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/containers/ring_queue.h"
#include "net/delivery/internal_packet.h"

class ReceivedWindow {
 public:
  // Negative for a number behind the base.
  int DistanceTo(MessageNumberType number) const { return static_cast<int16_t>(number - base_); }

  // False for a duplicate.
  bool Accept(MessageNumberType number, int64_t timeUs, int64_t holeLifetimeUs);

 private:
  static constexpr int64_t kReceived = INT64_MIN;
  static constexpr size_t kNumberCount = size_t{1} << (8 * sizeof(MessageNumberType));

  void SettleBase(bool wasReceived);
  bool AcceptGivenUp(MessageNumberType number);

  // For each number from the base on, the time at which it counts as settled.
  DataStructures::RingQueue<int64_t> settledAtUs_;
  MessageNumberType base_ = 0;
  // Behind the base, the numbers whose holes were given up and that have not come since; held only
  // while `givenUpCount_` is not 0.
  std::unique_ptr<std::bitset<kNumberCount>> givenUp_;
  size_t givenUpCount_ = 0;
};
