// The complete incoming messages of one link: those that are ready for the peer, and the ordered
// ones that came before their turn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "base/containers/ring_queue.h"
#include "net/delivery/link_interfaces.h"
#include "net/wire/send_options.h"

// What keeping a message costs, with its share of the container.
inline size_t FootprintBytes(const ReceivedMessage& message) { return message.ByteLength() + 128; }

class Inbox {
 public:
  // The window is two indexes narrower in the upper half of the range, as it is in the clients.
  static bool IsOlderIndex(uint16_t index, uint16_t expected);

  void Deliver(ReceivedMessage message);

  bool IsOutdated(uint8_t channel, uint16_t index) const {
    return IsOlderIndex(index, sequencedReadIndex_[channel]);
  }
  void DeliverSequenced(uint8_t channel, uint16_t index, ReceivedMessage message);

  bool IsNextInOrder(uint8_t channel, uint16_t index) const {
    return index == orderedReadIndex_[channel];
  }
  // Delivers the channel's next message, and the held ones that follow it.
  void DeliverOrdered(uint8_t channel, ReceivedMessage message);
  void HoldOutOfOrder(uint8_t channel, uint16_t index, ReceivedMessage message);
  int HeldCount(uint8_t channel) const { return heldCount_[channel]; }

  ReceivedMessage Take();

  size_t ReadyCount() const { return ready_.Size(); }
  bool IsEmpty() const { return heldBytes_ == 0; }
  size_t HeldBytes() const { return heldBytes_; }

 private:
  using ChannelAndIndex = std::pair<uint8_t, uint16_t>;

  size_t heldBytes_ = 0;
  DataStructures::RingQueue<ReceivedMessage> ready_;
  std::multimap<ChannelAndIndex, ReceivedMessage> early_;
  std::array<uint16_t, kOrderingChannelCount> sequencedReadIndex_{};
  std::array<uint16_t, kOrderingChannelCount> orderedReadIndex_{};
  std::array<int, kOrderingChannelCount> heldCount_{};
};
