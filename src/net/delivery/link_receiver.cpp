/*
 * Turns one datagram at a time into messages in the inbox. HandleDatagram decrypts into a local
 * buffer, ReadDatagram passes acknowledgements to the sender and then takes records one by one,
 * and HandleRecord filters each before Complete joins split parts and Sort applies the ordering
 * rules. An Arrival carries the clock reading, the flood guard and the refusal counters through
 * these steps. Once the guard reports a flood, the rest of the datagram is left unread.
 */
#include "net/delivery/link_receiver.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "net/delivery/link_sender.h"
#include "net/delivery/record_format.h"
#include "net/net_host.h"

namespace {

// The other side decides how much waits here for a missing part or a missing turn. The peers' limit
// also keeps the bit length of a joined message within an int.
constexpr size_t MaxHeldBytes(LinkRole role) {
  return role == LinkRole::GameServer ? size_t{8} << 20 : size_t{256} << 20;
}

}  // namespace

bool LinkReceiver::HandleDatagram(std::span<const uint8_t> bytes, PlayerID address,
                                  RecordObserver* observer, bool& flooded,
                                  RefusedRecords* refusing) {
  flooded = false;
  if (bytes.size() <= 1) return true;
  ConnectionStatistics& statistics = link_.statistics;

  // The socket cuts a datagram to the same length.
  uint8_t buffer[kMaxMtu];
  std::optional<size_t> length = std::min(bytes.size(), sizeof buffer);
  // Decryption writes its result over its input, and the caller's bytes are const, so it works on
  // a copy. The stream below borrows this buffer, so whatever outlives the call has to be copied
  // out, as CopyOf does.
  std::copy_n(bytes.data(), *length, buffer);
  if (link_.cipher.IsKeySet()) length = link_.cipher.Decrypt({buffer, *length}, buffer);
  if (!length) {
    ++statistics.badPacketsReceived;
    statistics.badBitsReceived += 8 * bytes.size();
    return false;
  }
  ++statistics.packetsReceived;
  statistics.bitsReceived += 8 * *length;

  net::BitStream datagram(buffer, static_cast<unsigned>(*length), /*copy=*/false);
  Arrival arrival{address, observer, GetClockUs(), FloodGuard(link_, address), refusing};
  const bool wasReadable = ReadDatagram(datagram, arrival);
  flooded = arrival.guard.WasFlooded();
  return wasReadable;
}

bool LinkReceiver::ReadDatagram(net::BitStream& datagram, Arrival& arrival) {
  bool hasAcks = false;
  if (datagram.Read(hasAcks) && hasAcks) {
    if (!incomingAcks_.Deserialize(datagram)) return false;
    HandleAcknowledgements(arrival);
  }

  bool hasRecords = false;
  while (!arrival.guard.WasFlooded()) {
    InternalPacket record{.datagramNumber = datagramsHandled_, .creationTimeUs = arrival.timeUs};
    const RecordKind kind = ReadRecord(datagram, link_.role == LinkRole::Peer, record);
    if (kind == RecordKind::RefusedSplitPart) {
      link_.host.LogFrom(arrival.address, "[warning] dropping a split packet from client");
    }
    if (kind == RecordKind::None || kind == RecordKind::RefusedSplitPart) {
      // Advances only here, after the last record, so all records of one datagram share a number
      // and a datagram with acknowledgements alone uses none.
      if (hasRecords) ++datagramsHandled_;
      break;
    }
    hasRecords = true;
    HandleRecord(record, kind == RecordKind::SplitPart, arrival);
  }
  return hasAcks || hasRecords;
}

void LinkReceiver::HandleAcknowledgements(Arrival& arrival) {
  for (const auto range : incomingAcks_.Ranges()) {
    const int span = range.highest - range.lowest;
    link_.statistics.acksReceived += span;
    if (!arrival.guard.AllowsAckSpan(span)) return;
    sender_.AcknowledgeMessages(range, arrival.timeUs);
    // A range from 10 to 14 has a span of 4 but acknowledges 5 messages, hence the added one. The
    // range has been applied by now, so breaking the rate limit stops only what follows it.
    if (!arrival.guard.CountAcks(span + 1)) return;
  }
}

void LinkReceiver::HandleRecord(const InternalPacket& record, bool isSplit, Arrival& arrival) {
  ConnectionStatistics& statistics = link_.statistics;
  ShowRecord(arrival.observer, record, arrival.address, arrival.timeUs, /*sent=*/false);
  // Refusal comes before the acknowledgement and the window: a reliable record left unacknowledged
  // is sent again, and must not pass for a duplicate then.
  if (arrival.refusing) {
    ++(IsReliable(record.reliability) ? arrival.refusing->heldBack : arrival.refusing->dropped);
    return;
  }

  // A duplicate is acknowledged too: it means that the first acknowledgement was lost.
  if (IsReliable(record.reliability)) sender_.QueueAcknowledgement(record.messageNumber);
  if (!arrival.guard.AllowsDistance(window_.DistanceTo(record.messageNumber))) return;
  if (!window_.Accept(record.messageNumber, arrival.timeUs, link_.TimeoutUs())) {
    ++statistics.duplicateMessagesReceived;
    return;
  }
  ++statistics.messagesReceived;
  if (!arrival.guard.CountMessage()) return;

  if (isSplit) splits_.DropStaleSplits(arrival.timeUs);
  if (IsSequenced(record.reliability)) {
    // This also drops the parts of an outdated split message before they take up room.
    if (inbox_.IsOutdated(record.orderingChannel, record.orderingIndex)) {
      ++statistics.sequencedOutOfOrder;
      return;
    }
    ++statistics.sequencedInOrder;
  }

  // Checked before the record is stored. The total includes messages that are ready but not yet
  // taken, so a slow reader can use up the room as well as missing parts can.
  if (inbox_.HeldBytes() + splits_.HeldBytes() + record.Bytes().size() > MaxHeldBytes(link_.role)) {
    link_.dead = true;
  } else if (ReceivedMessage message = Complete(record, isSplit, arrival.timeUs)) {
    Sort(record, std::move(message), arrival.guard);
  }
}

// The message that `record` is or completes, if any.
ReceivedMessage LinkReceiver::Complete(const InternalPacket& record, bool isSplit, int64_t timeUs) {
  if (!isSplit) return ReceivedMessage::CopyOf(record.Bytes(), record.dataBitLength);
  if (!splits_.InsertSplitPart(record, timeUs)) return {};
  if (ReceivedMessage message = splits_.JoinSplitParts(record.splitId)) return message;

  if (ReceivedMessage notice = splits_.ProgressNotice(record.splitId, link_.splitNoticeInterval)) {
    // The notice goes straight to the ready queue, since it has no place in a channel's order, and
    // the caller still gets no message.
    inbox_.Deliver(std::move(notice));
  }
  return {};
}

void LinkReceiver::Sort(const InternalPacket& record, ReceivedMessage message, FloodGuard& guard) {
  // For a split message, these are the values of the part that completed it.
  const uint8_t channel = record.orderingChannel;
  const uint16_t index = record.orderingIndex;
  if (IsSequenced(record.reliability)) {
    inbox_.DeliverSequenced(channel, index, std::move(message));
  } else if (record.reliability != PacketReliability::ReliableOrdered) {
    inbox_.Deliver(std::move(message));
  } else if (inbox_.IsNextInOrder(channel, index)) {
    ++link_.statistics.orderedInOrder;
    inbox_.DeliverOrdered(channel, std::move(message));
  } else {
    ++link_.statistics.orderedOutOfOrder;
    if (guard.AllowsHolding(inbox_.HeldCount(channel))) {
      inbox_.HoldOutOfOrder(channel, index, std::move(message));
    }
  }
}

void LinkReceiver::RefreshStatistics() {
  // Both are current sizes rather than running totals, so they are copied on request instead of
  // being updated with each record.
  link_.statistics.splitPartsWaiting = static_cast<uint32_t>(splits_.PartCount());
  link_.statistics.messagesInOutputQueue = static_cast<uint32_t>(inbox_.ReadyCount());
}
