/*
 * Queues finished messages for Take, parks early ordered ones in a map until the gap before them
 * fills, and keeps one byte total over both that falls only in Take.
 */
#include "net/delivery/inbox.h"

namespace {

constexpr size_t kMaxIdleQueueCapacity = 512;

}  // namespace

bool Inbox::IsOlderIndex(uint16_t index, uint16_t expected) {
  constexpr int kHalfRange = 32768;
  // The cast wraps: expected 2 less index 65535 gives 3, so that index is older although its value
  // is larger.
  const auto behind = static_cast<uint16_t>(expected - index);
  return behind != 0 && behind <= (expected >= kHalfRange ? kHalfRange - 2 : kHalfRange);
}

void Inbox::Deliver(ReceivedMessage message) {
  heldBytes_ += FootprintBytes(message);
  ready_.Push(std::move(message));
}

void Inbox::DeliverSequenced(uint8_t channel, uint16_t index, ReceivedMessage message) {
  // Delivering index 7 while 5 was expected makes 5 and 6 outdated.
  sequencedReadIndex_[channel] = static_cast<uint16_t>(index + 1);
  Deliver(std::move(message));
}

void Inbox::DeliverOrdered(uint8_t channel, ReceivedMessage message) {
  Deliver(std::move(message));
  for (;;) {
    const ChannelAndIndex next{channel, ++orderedReadIndex_[channel]};
    const auto held = early_.lower_bound(next);
    if (held == early_.end() || held->first != next) return;
    // Pushed directly, since Deliver would add the bytes that HoldOutOfOrder has already counted.
    ready_.Push(std::move(held->second));
    early_.erase(held);
    --heldCount_[channel];
  }
}

void Inbox::HoldOutOfOrder(uint8_t channel, uint16_t index, ReceivedMessage message) {
  heldBytes_ += FootprintBytes(message);
  early_.emplace(ChannelAndIndex{channel, index}, std::move(message));
  ++heldCount_[channel];
}

ReceivedMessage Inbox::Take() {
  if (ready_.IsEmpty()) return {};
  ReceivedMessage message = ready_.Pop();
  heldBytes_ -= FootprintBytes(message);
  if (ready_.IsEmpty() && ready_.Capacity() > kMaxIdleQueueCapacity) ready_.Clear();
  return message;
}
