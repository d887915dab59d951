#include "support/net/client_link.h"

namespace {

constexpr NetTime kResendDelayMs = 1000;
// As many as surely fit a datagram.
constexpr size_t kMaxAckRanges = 120;

bool IsBefore(uint16_t a, uint16_t b) { return static_cast<int16_t>(a - b) < 0; }

}  // namespace

void ClientLink::Send(const MessageView& message) {
  const uint16_t number = TakeMessageNumber();
  uint16_t index = 0;
  if (HasOrdering(message.reliability)) {
    auto& next = IsSequenced(message.reliability) ? nextSequencedOut_ : nextOrderedOut_;
    index = next.at(message.channel)++;
  }
  if (IsReliable(message.reliability)) {
    unacknowledged_[number] = {index, ClientMessage(message), GetClockMs() + kResendDelayMs};
  }
  SendRecord(number, index, message);
}

void ClientLink::SendRecord(uint16_t number, uint16_t orderingIndex, const MessageView& message) {
  // The server reads 576 bytes of a datagram, so only few acknowledgements join a short message.
  constexpr size_t kMaxSharedRanges = 8;
  constexpr size_t kMaxSharingBytes = 500;
  if (acksOut_.size() > kMaxSharedRanges || message.bytes.size() > kMaxSharingBytes) SendAcks();

  net::BitStream datagram;
  WriteWireAcks(datagram, acksOut_);
  acksOut_.clear();
  WriteWireRecord(datagram, {.number = number,
                             .reliability = message.reliability,
                             .channel = message.channel,
                             .orderingIndex = orderingIndex,
                             .bytes = message.bytes,
                             .bitCount = message.bitCount});
  transmit_(datagram.Bytes());
}

void ClientLink::SendAcks() {
  if (acksOut_.empty()) return;
  net::BitStream datagram;
  WriteWireAcks(datagram, acksOut_);
  acksOut_.clear();
  transmit_(datagram.Bytes());
}

void ClientLink::Flush() {
  SendAcks();
  if (unacknowledged_.empty()) return;
  const NetTime now = GetClockMs();
  for (auto& [number, waiting] : unacknowledged_) {
    if (!IsDue(waiting.resendTime, now)) continue;
    waiting.resendTime = now + kResendDelayMs;
    SendRecord(number, waiting.orderingIndex, waiting.message.View());
  }
}

void ClientLink::HandleDatagram(std::span<const uint8_t> datagram) {
  net::BitStream stream(const_cast<uint8_t*>(datagram.data()),
                        static_cast<unsigned>(datagram.size()), /*copy=*/false);
  if (!ReadWireAcks(stream, acksIn_)) return;
  for (const auto [lowest, highest] : acksIn_) {
    if (lowest > highest) return;
    unacknowledged_.erase(unacknowledged_.lower_bound(lowest),
                          unacknowledged_.upper_bound(highest));
  }

  while (const std::optional<WireRecord> record = ReadWireRecord(stream)) {
    if (IsReliable(record->reliability) && isAcknowledging_) Acknowledge(record->number);
    if (!IsNew(record->number)) continue;
    if (record->split) {
      Join(*record);
    } else {
      Order({record->bytes, record->bitCount, record->reliability, record->channel},
            record->orderingIndex);
    }
  }
}

void ClientLink::Acknowledge(uint16_t number) {
  // Far below the span that the server takes for a flood.
  constexpr int kMaxSpan = 1000;
  if (!acksOut_.empty() && number == acksOut_.back().highest + 1 &&
      number - acksOut_.back().lowest <= kMaxSpan) {
    acksOut_.back().highest = number;
    return;
  }
  if (acksOut_.size() == kMaxAckRanges) SendAcks();
  acksOut_.push_back({number, number});
}

bool ClientLink::IsNew(uint16_t number) {
  // What is known of a number is forgotten when the numbers come round to it again.
  while (IsBefore(highestSeen_, number)) seen_[++highestSeen_] = false;
  if (seen_[number]) return false;
  seen_[number] = true;
  return true;
}

void ClientLink::Join(const WireRecord& part) {
  const auto [index, count] = std::pair(part.split->index, part.split->count);
  auto [found, isFirst] = splits_.try_emplace(part.split->id, count);
  SplitMessage& split = found->second;
  // Such a part cannot belong to the message, and would complete it wrongly.
  if (index >= count || count != split.count) {
    if (isFirst) splits_.erase(found);
    return;
  }
  split.parts.emplace(index, MessageView{part.bytes, part.bitCount});
  if (split.parts.size() < count) return;

  ClientMessage whole({{}, 0, part.reliability, part.channel});
  for (const auto& [partIndex, piece] : split.parts) {
    whole.bytes.insert(whole.bytes.end(), piece.bytes.begin(), piece.bytes.end());
    whole.bitCount += piece.bitCount;
  }
  splits_.erase(found);
  Order(whole.View(), part.orderingIndex);
}

void ClientLink::Order(const MessageView& message, uint16_t index) {
  if (IsSequenced(message.reliability)) {
    uint16_t& next = nextSequencedIn_[message.channel];
    if (IsBefore(index, next)) return;
    next = static_cast<uint16_t>(index + 1);
  }
  if (message.reliability != PacketReliability::ReliableOrdered) return deliver_(message);

  uint16_t& next = nextOrderedIn_[message.channel];
  // A resent message that comes after its number was forgotten has had its turn already.
  if (IsBefore(index, next)) return;
  if (index != next) {
    early_.emplace(std::pair(message.channel, index), message);
    return;
  }
  deliver_(message);
  while (const auto held = early_.extract({message.channel, ++next})) {
    deliver_(held.mapped().View());
  }
}
