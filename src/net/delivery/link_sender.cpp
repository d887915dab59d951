#include "net/delivery/link_sender.h"

#include <algorithm>
#include <limits>

#include "net/delivery/record_format.h"

namespace {

constexpr int kUdpOverheadBytes = 28;
constexpr int kCipherOverheadBytes = 8;

constexpr uint32_t kMinPingMs = 30;
constexpr uint32_t kPingMsBeyondTimeout = 500;
constexpr int64_t kPingsUntilResend = 3;

constexpr PacketPriority kPriorities[] = {PacketPriority::System, PacketPriority::High,
                                          PacketPriority::Medium, PacketPriority::Low};

}  // namespace

LinkSender::LinkSender(LinkContext& link, int64_t timeUs, uint32_t pingMs)
    : link_(link), flow_(timeUs, pingMs) {
  SetPingEstimate(FlowControl::kInitialPingMs);
}

bool LinkSender::QueueMessage(const OutgoingMessage& message, int mtu, int64_t timeUs) {
  if (message.IsEmpty()) return false;
  const SendOptions options = message.options;
  const MessageNumberType messageNumber = nextMessageNumber_++;
  uint8_t orderingChannel = 0;
  uint16_t orderingIndex = 0;
  if (HasOrdering(options.reliability)) {
    IndexPerChannel& next =
        IsSequenced(options.reliability) ? sequencedWriteIndex_ : orderedWriteIndex_;
    orderingChannel = static_cast<uint8_t>(options.channel);
    orderingIndex = next[orderingChannel]++;
  }

  if (message.WholeRecordBytes() > PayloadBytes(mtu)) {
    ++link_.statistics.messagesSplit;
    SplitMessage({.messageNumber = messageNumber,
                  .priority = options.priority,
                  .reliability = options.reliability,
                  .orderingChannel = orderingChannel,
                  .orderingIndex = orderingIndex,
                  .creationTimeUs = timeUs,
                  .dataBitLength = message.bitLength,
                  .data = message.data},
                 mtu);
    if (IsReliable(options.reliability)) NoteBacklog();
    return true;
  }
  // The usual case, a message that fits a datagram, goes into its queue without a record between.
  ++link_.statistics.messagesUnsplit;
  queues_.Push(options.priority,
               {.creationTimeUs = timeUs,
                .splitIndex = 0,
                .splitCount = 0,
                .splitId = 0,
                .messageNumber = messageNumber,
                .orderingIndex = orderingIndex,
                .dataBitLength = static_cast<uint16_t>(message.bitLength),
                .reliability = static_cast<uint8_t>(options.reliability),
                .orderingChannel = orderingChannel},
               message.data);
  if (IsReliable(options.reliability)) {
    ++reliableQueued_;
    NoteBacklog();
  }
  return true;
}

void LinkSender::NoteBacklog() {
  if (ReliableBacklog() > kMaxReliableBacklog) {
    link_.dead = true;
    link_.isBacklogOverrun = true;
  }
}

int LinkSender::PayloadBytes(int mtu) const {
  return mtu - kUdpOverheadBytes - (link_.cipher.IsKeySet() ? kCipherOverheadBytes : 0);
}

void LinkSender::SplitMessage(InternalPacket message, int mtu) {
  InternalPacket part = message;
  part.splitId = nextSplitId_++;
  part.splitCount = 1;  // Makes the header count the split fields.
  const auto partBytes = static_cast<uint32_t>(PayloadBytes(mtu) - BitsToBytes(HeaderBits(part)));
  const uint32_t totalBytes = BitsToBytes(message.dataBitLength);
  part.splitCount = (totalBytes - 1) / partBytes + 1;
  link_.statistics.splitPartsMade += part.splitCount;
  if (IsReliable(message.reliability)) reliableQueued_ += part.splitCount;

  for (uint32_t offset = 0; offset < totalBytes; offset += partBytes, ++part.splitIndex) {
    if (offset != 0) part.messageNumber = nextMessageNumber_++;
    part.data = message.data + offset;
    part.dataBitLength =
        totalBytes - offset >= partBytes ? 8 * partBytes : message.dataBitLength - 8 * offset;
    queues_.Push(part);
  }
}

void LinkSender::Tick(const SendRound& round) {
  if (!flow_.Refill(round.timeUs)) return;
  if (!resends_.IsEmpty() && round.timeUs - waitingSinceUs_ > link_.TimeoutUs()) {
    link_.dead = true;
    return;
  }

  uint8_t buffer[kMaxMtu];
  net::BitStream datagram(buffer, sizeof buffer, /*copy=*/false);
  bool hasPassedQueues = false;
  while (flow_.AllowsDatagram(round.mtu)) {
    hasPassedQueues |= BuildDatagram(datagram, round);
    if (datagram.numberOfBitsUsed == 0) break;
    ++datagramsBuilt_;
    if (link_.simulator.Delays()) {
      delayed_.Add(datagram.Bytes(), round.timeUs + link_.simulator.DrawDelayUs());
    } else {
      TransmitDatagram(datagram.Bytes(), round);
    }
    flow_.Spend(datagram.numberOfBitsUsed);
  }
  // Whether or not a datagram could go: a link that has fallen far below what is sent to it holds
  // no more than a lifetime of unreliable messages. Writing new messages passes over the stale
  // ones at the head of each queue just as this does, so only a tick that did not reach the
  // queues has to look at them. Nothing in between depends on what the queues hold.
  if (!hasPassedQueues && link_.unreliableLifetimeUs != 0) {
    queues_.DropUnreliableQueuedBefore(round.timeUs - link_.unreliableLifetimeUs);
  }
  flow_.Update(round.mtu, round.timeUs);

  delayed_.SendDue(round.timeUs,
                   [&](std::span<const uint8_t> bytes) { TransmitDatagram(bytes, round); });
}

bool LinkSender::BuildDatagram(net::BitStream& datagram, const SendRound& round) {
  datagram.Clear();
  // Once every pending acknowledgement has gone out, those that come in the same microsecond wait
  // for a later datagram.
  if (round.timeUs > nextAckTimeUs_) {
    if (HasPendingAcks()) WriteAcknowledgements(datagram, round.mtu);
    if (!HasPendingAcks()) nextAckTimeUs_ = round.timeUs;
  }
  // The link's own messages go ahead of the resends: a ping carries the time it was written, and
  // one held behind a backlog of resends would measure the backlog, its pong would be refused as
  // too late, and the resend delay would never learn a round trip that has risen.
  WriteNewMessages(datagram, PacketPriority::System, round);
  if (!WriteResends(datagram, round)) return false;
  if (queues_.IsEmpty()) return true;
  for (const PacketPriority priority : kPriorities) WriteNewMessages(datagram, priority, round);
  return true;
}

void LinkSender::WriteAcknowledgements(net::BitStream& datagram, int mtu) {
  datagram.WriteBitOne();
  link_.statistics.ackBitsSent += static_cast<uint64_t>(
      pendingAcks_.Serialize(datagram, 8 * (mtu - kUdpOverheadBytes) - 1, /*removeWritten=*/true));
}

// False when a resend found no room: new messages must not overtake it.
bool LinkSender::WriteResends(net::BitStream& datagram, const SendRound& round) {
  ConnectionStatistics& statistics = link_.statistics;
  while (InternalPacket* const record = resends_.NextDue(round.timeUs)) {
    if (!Fits(datagram, *record, 8 * PayloadBytes(round.mtu))) return false;

    statistics.messageTotalBitsResent += AppendRecord(datagram, *record, round);
    statistics.messageDataBitsResent += record->dataBitLength;
    ++statistics.messagesResent;
    ++statistics.packetsWithOnlyAcksAndResends;

    const bool isCountedLoss = flow_.CountResend(record->windowMarker, round.timeUs);
    record->windowMarker = flow_.WindowMarker();
    resends_.ScheduleResend(round.timeUs + resendDelayUs_, round.timeUs, isCountedLoss);
  }
  return true;
}

void LinkSender::WriteNewMessages(net::BitStream& datagram, PacketPriority priority,
                                  const SendRound& round) {
  ConnectionStatistics& statistics = link_.statistics;
  const auto queue = static_cast<size_t>(priority);
  // Without a lifetime nothing is stale.
  const int64_t staleBeforeUs = link_.unreliableLifetimeUs != 0
                                    ? round.timeUs - link_.unreliableLifetimeUs
                                    : std::numeric_limits<int64_t>::min();
  const int payloadBits = 8 * PayloadBytes(round.mtu);
  for (; queues_.Size(priority) != 0; queues_.Pop(priority)) {
    InternalPacket record = queues_.Peek(priority);
    const bool isReliable = IsReliable(record.reliability);
    // A stale message goes unsent only when a newer one follows it: the last may be a farewell,
    // such as the notice that closes the link, which nothing else stands in for.
    if (!isReliable && record.creationTimeUs < staleBeforeUs && queues_.Size(priority) > 1) {
      continue;
    }
    if (!Fits(datagram, record, payloadBits)) return;

    statistics.messageTotalBitsSent[queue] += AppendRecord(datagram, record, round);
    statistics.messageDataBitsSent[queue] += record.dataBitLength;
    ++statistics.messagesSent[queue];
    if (isReliable) {
      ++statistics.reliableMessagesSent[queue];
      --reliableQueued_;
      AwaitAcknowledgement(record, round.timeUs);
    }
  }
}

// An empty datagram takes any record. One that was cut to size before the cipher was switched on
// would otherwise block its queue for good, and it still stays within the MTU.
bool LinkSender::Fits(const net::BitStream& datagram, const InternalPacket& record,
                      int payloadBits) {
  const int recordBits = HeaderBits(record) + static_cast<int>(record.dataBitLength);
  return datagram.numberOfBitsUsed == 0 || datagram.numberOfBitsUsed + recordBits <= payloadBits;
}

int LinkSender::AppendRecord(net::BitStream& datagram, InternalPacket& record,
                             const SendRound& round) {
  record.datagramNumber = datagramsBuilt_;
  ShowRecord(round.observer, record, round.target, round.timeUs, /*sent=*/true);
  if (datagram.numberOfBitsUsed == 0) datagram.WriteBitZero();  // No acknowledgements.
  return WriteRecord(datagram, record);
}

void LinkSender::AwaitAcknowledgement(InternalPacket& record, int64_t timeUs) {
  if (resends_.IsEmpty()) waitingSinceUs_ = timeUs;
  record.nextActionTimeUs = timeUs + resendDelayUs_;
  record.windowMarker = flow_.WindowMarker();
  // The numbers have gone full circle: no acknowledgement could tell the two messages apart.
  if (!resends_.Insert(record, timeUs)) link_.dead = true;
}

void LinkSender::TransmitDatagram(std::span<const uint8_t> datagram, const SendRound& round) {
  if (link_.simulator.DrawLoss(flow_.BitsPerSecond())) return;

  uint8_t encrypted[kMaxMtu];
  if (link_.cipher.IsKeySet()) {
    const size_t length = link_.cipher.Encrypt(datagram, encrypted);
    link_.statistics.encryptionBitsSent += 8 * (length - datagram.size());
    datagram = {encrypted, length};
  }
  ++link_.statistics.packetsSent;
  link_.statistics.totalBitsSent += 8 * datagram.size();
  round.sink.SendDatagram(datagram, round.target);
}

void LinkSender::TakeBackRefused(RefusedTally::Taken refused) {
  flow_.TakeBack(refused.datagrams, refused.bits);
  // The datagrams of a link before this one may still have been on their way: no counter of this
  // one goes below what it counted.
  // (The record is packed, so its fields are read by value.)
  ConnectionStatistics& statistics = link_.statistics;
  const uint32_t packets = statistics.packetsSent;
  const uint64_t bits = statistics.totalBitsSent;
  statistics.packetsSent = packets - std::min(packets, refused.datagrams);
  statistics.totalBitsSent = bits - std::min(bits, refused.bits);
}

void LinkSender::QueueAcknowledgement(MessageNumberType number) {
  ++link_.statistics.acksSent;
  pendingAcks_.Insert(number);
}

void LinkSender::AcknowledgeMessages(DataStructures::RangeList::Range range, int64_t timeUs) {
  const auto acknowledged = resends_.AcknowledgeMessages(range, flow_.WindowMarker(), timeUs);
  flow_.CountAcknowledged(acknowledged.withMarker, acknowledged.needlessResends, timeUs);
  link_.statistics.duplicateAcksReceived += range.highest - range.lowest + 1 - acknowledged.count;
  waitingSinceUs_ = timeUs;
}

void LinkSender::SetPingEstimate(uint32_t pingMs) {
  flow_.SetPingEstimate(
      std::max(pingMs > link_.timeoutMs ? kPingMsBeyondTimeout : pingMs, kMinPingMs));
  AllowForSimulatedDelay();
  resendDelayUs_ = kPingsUntilResend * flow_.PingEstimateMs() * 1000;
}

void LinkSender::AllowForSimulatedDelay() {
  flow_.SetPingEstimate(std::max(flow_.PingEstimateMs(), link_.simulator.LongestRoundTripMs()));
}

bool LinkSender::HasPendingData() const {
  return !queues_.IsEmpty() || HasPendingAcks() || HasUnacknowledgedMessages();
}

int64_t LinkSender::IdleUntilUs() const {
  return HasPendingData() || !delayed_.IsEmpty() ? 0 : flow_.SteadyUntilUs();
}

void LinkSender::RefreshStatistics(bool skipResendCount) {
  ConnectionStatistics& statistics = link_.statistics;
  for (const PacketPriority priority : kPriorities) {
    statistics.messagesInSendBuffer[static_cast<size_t>(priority)] = queues_.Size(priority);
  }
  statistics.acksInSendBuffer = static_cast<uint32_t>(pendingAcks_.Size());
  statistics.messagesWaitingForAck = skipResendCount ? 0 : static_cast<uint32_t>(resends_.Size());
  statistics.bitsPerSecond = flow_.BitsPerSecond();
}

void LinkSender::Clear() {
  queues_.Clear();
  reliableQueued_ = 0;
  resends_ = ResendList();
  delayed_ = DelayedDatagrams();
  pendingAcks_.Clear();
}
