// The incoming half of a delivery layer: it reads datagrams, passes their acknowledgements to the
// outgoing half, and sorts their records into complete messages, each once and in its order.
#pragma once

#include <cstdint>
#include <span>

#include "net/delivery/flood_guard.h"
#include "net/delivery/inbox.h"
#include "net/delivery/link_context.h"
#include "net/delivery/range_list.h"
#include "net/delivery/received_window.h"
#include "net/delivery/split_assembler.h"
#include "net/wire/bit_stream.h"

class LinkSender;

class LinkReceiver {
 public:
  LinkReceiver(LinkContext& link, LinkSender& sender) : link_(link), sender_(sender) {}

  bool HandleDatagram(std::span<const uint8_t> bytes, PlayerID address, RecordObserver* observer,
                      bool& flooded, RefusedRecords* refusing);
  ReceivedMessage TakeMessage() { return inbox_.Take(); }

  bool HasReadyMessages() const { return inbox_.ReadyCount() != 0; }
  bool HasPendingData() const { return !inbox_.IsEmpty() || splits_.PartCount() != 0; }
  void RefreshStatistics();

 private:
  // The circumstances of one datagram.
  struct Arrival {
    PlayerID address;
    RecordObserver* observer;
    int64_t timeUs;
    FloodGuard guard;
    RefusedRecords* refusing;  // Null while records are taken in.
  };

  bool ReadDatagram(net::BitStream& datagram, Arrival& arrival);
  void HandleAcknowledgements(Arrival& arrival);
  void HandleRecord(const InternalPacket& record, bool isSplit, Arrival& arrival);
  ReceivedMessage Complete(const InternalPacket& record, bool isSplit, int64_t timeUs);
  void Sort(const InternalPacket& record, ReceivedMessage message, FloodGuard& guard);

  LinkContext& link_;
  LinkSender& sender_;
  uint32_t datagramsHandled_ = 0;
  DataStructures::RangeList incomingAcks_;  // Kept for its storage.
  ReceivedWindow window_;
  SplitAssembler splits_;
  Inbox inbox_;
};
