// Makes a good link behave like a bad one, for developers: it delays outgoing datagrams, and loses
// more of them the nearer the bandwidth comes to a given rate. It belongs to one link.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/random.h"

struct SimulatorSettings {
  double maxSendBitsPerSecond = 0;  // 0 for no artificial loss.
  uint32_t extraDelayMs = 0;
  uint32_t delayVarianceMs = 0;

  bool Delays() const { return extraDelayMs != 0 || delayVarianceMs != 0; }
  uint32_t LongestRoundTripMs() const { return 2 * (extraDelayMs + delayVarianceMs); }

  int64_t DrawDelayUs() const {
    const uint32_t varianceMs = delayVarianceMs != 0 ? NextRandom() % delayVarianceMs : 0;
    return (int64_t{extraDelayMs} + varianceMs) * 1000;
  }

  bool DrawLoss(double bitsPerSecond) const {
    return maxSendBitsPerSecond > 0 &&
           NextRandomFloat() < static_cast<float>(bitsPerSecond / maxSendBitsPerSecond);
  }
};

class DelayedDatagrams {
 public:
  void Add(std::span<const uint8_t> datagram, int64_t sendTimeUs) {
    entries_.push_back({{datagram.begin(), datagram.end()}, sendTimeUs});
  }

  // Hands each datagram whose time has passed to `transmit`, in no particular order.
  template <typename Transmit>
  void SendDue(int64_t timeUs, Transmit transmit) {
    for (size_t i = 0; i < entries_.size();) {
      if (entries_[i].sendTimeUs >= timeUs) {
        ++i;
        continue;
      }
      transmit(entries_[i].bytes);
      std::swap(entries_[i], entries_.back());
      entries_.pop_back();
    }
  }

  bool IsEmpty() const { return entries_.empty(); }

 private:
  struct Entry {
    std::vector<uint8_t> bytes;
    int64_t sendTimeUs;
  };

  std::vector<Entry> entries_;
};
