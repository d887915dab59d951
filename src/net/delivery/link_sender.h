// The outgoing half of a delivery layer: it numbers and splits messages, and fills datagrams with
// acknowledgements, resends and new messages, in that order, as fast as flow control allows.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "net/delivery/flow_control.h"
#include "net/delivery/link_context.h"
#include "net/delivery/outgoing_message.h"
#include "net/delivery/range_list.h"
#include "net/delivery/resend_list.h"
#include "net/delivery/send_queues.h"
#include "net/wire/bit_stream.h"

// The circumstances of one tick.
struct SendRound {
  DatagramSink& sink;
  RecordObserver* observer;
  PlayerID target;
  int mtu;
  int64_t timeUs;
};

class LinkSender {
 public:
  // The first loss measurement waits for two round trips of `pingMs`, the estimate so far.
  LinkSender(LinkContext& link, int64_t timeUs, uint32_t pingMs);

  bool QueueMessage(const OutgoingMessage& message, int mtu, int64_t timeUs);
  void Tick(const SendRound& round);

  void TakeBackRefused(RefusedTally::Taken refused);

  // For the other side's reliable message `number`.
  void QueueAcknowledgement(MessageNumberType number);
  // The other side has acknowledged our messages in `range`.
  void AcknowledgeMessages(DataStructures::RangeList::Range range, int64_t timeUs);

  void SetPingEstimate(uint32_t pingMs);
  uint32_t PingEstimateMs() const { return flow_.PingEstimateMs(); }
  // Lets the next measurement wait for the simulator's delay.
  void AllowForSimulatedDelay();

  // The reliable messages queued or sent that the other side has yet to acknowledge.
  size_t ReliableBacklog() const { return reliableQueued_ + resends_.Size(); }
  bool HasPendingAcks() const { return !pendingAcks_.IsEmpty(); }
  bool HasUnacknowledgedMessages() const { return !resends_.IsEmpty(); }
  bool HasPendingData() const;
  // Until when `Tick` has nothing to do, unless something is queued.
  int64_t IdleUntilUs() const;

  void RefreshStatistics(bool skipResendCount);
  // Frees every message. The numbers and flow control stay.
  void Clear();

 private:
  int PayloadBytes(int mtu) const;
  void SplitMessage(InternalPacket message, int mtu);
  // After a reliable message was queued: gives up on a link whose reliable backlog has grown past
  // all reason.
  void NoteBacklog();

  // True when it passed over every send queue.
  bool BuildDatagram(net::BitStream& datagram, const SendRound& round);
  void WriteAcknowledgements(net::BitStream& datagram, int mtu);
  bool WriteResends(net::BitStream& datagram, const SendRound& round);
  void WriteNewMessages(net::BitStream& datagram, PacketPriority priority, const SendRound& round);
  // `payloadBits` from `PayloadBytes`.
  static bool Fits(const net::BitStream& datagram, const InternalPacket& record, int payloadBits);
  int AppendRecord(net::BitStream& datagram, InternalPacket& record, const SendRound& round);
  void AwaitAcknowledgement(InternalPacket& record, int64_t timeUs);
  void TransmitDatagram(std::span<const uint8_t> datagram, const SendRound& round);

  using IndexPerChannel = std::array<uint16_t, kOrderingChannelCount>;

  LinkContext& link_;
  MessageNumberType nextMessageNumber_ = 0;
  uint16_t nextSplitId_ = 0;
  uint32_t datagramsBuilt_ = 0;
  IndexPerChannel sequencedWriteIndex_{};
  SendQueues queues_;
  FlowControl flow_;
  DataStructures::RangeList pendingAcks_;
  int64_t nextAckTimeUs_ = 0;
  DelayedDatagrams delayed_;
  int64_t resendDelayUs_ = 0;
  // The last acknowledgement, or the sending of the first message that has waited since.
  int64_t waitingSinceUs_ = 0;
  ResendList resends_;
  IndexPerChannel orderedWriteIndex_{};
  // Reliable records in `queues_`, each part of a split message one.
  size_t reliableQueued_ = 0;
};
