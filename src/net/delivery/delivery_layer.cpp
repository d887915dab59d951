/*
 * Joins a sender and a receiver into one link. Outgoing messages and ticks go to the sender and
 * datagrams to the receiver, while both share link_, which carries the settings, the cipher, the
 * statistics and the dead flag. The cached idleUntilUs_ tells the owner how long it may skip the
 * link: Tick computes it, and calls that bring new work set it back to 0.
 */
#include "net/delivery/delivery_layer.h"

#include <algorithm>

#include "net/delivery/link_receiver.h"
#include "net/delivery/link_sender.h"
#include "net/net_host.h"

DeliveryLayer::DeliveryLayer(NetHost& host, LinkRole role)
    : link_{
          .host = host, .role = role, .timeoutMs = static_cast<uint32_t>(host.GetPlayerTimeout())} {
  Reset(/*reinitialise=*/true);
}

DeliveryLayer::~DeliveryLayer() {
  // The receiver was built on the sender, so it goes first. Left to the order of the members,
  // link_ would be destroyed before the sender that refers to it.
  receiver_.reset();
  sender_.reset();
}

void DeliveryLayer::Reset(bool reinitialise) {
  if (reinitialise) {
    const NetTime now = GetClockMs();
    link_.statistics = {};
    link_.statistics.connectionStartTime = now;
    link_.statistics.messagesPerSecond.secondStart = now;
    link_.statistics.acksPerSecond.secondStart = now;
    link_.dead = false;
    link_.isBacklogOverrun = false;
    // Read before the old sender is replaced, so a reused layer starts from the ping it already
    // knew. The constructor's call finds no sender and takes the initial value.
    const uint32_t pingMs = sender_ ? sender_->PingEstimateMs() : FlowControl::kInitialPingMs;
    sender_ = std::make_unique<LinkSender>(link_, GetClockUs(), pingMs);
  } else {
    sender_->Clear();
  }
  // Both branches need a new receiver: after a reinitialise the old one refers to a sender that is
  // gone, and otherwise this is what drops the received messages.
  receiver_ = std::make_unique<LinkReceiver>(link_, *sender_);
  idleUntilUs_ = 0;
}

bool DeliveryLayer::QueueMessage(const OutgoingMessage& message, int mtu, int64_t timeUs) {
  idleUntilUs_ = 0;
  return sender_->QueueMessage(message, std::clamp(mtu, kMinMtu, kMaxMtu), timeUs);
}

void DeliveryLayer::Tick(DatagramSink& sink, PlayerID target, int mtu, int64_t timeUs,
                         RecordObserver* observer) {
  sender_->Tick({sink, observer, target, std::clamp(mtu, kMinMtu, kMaxMtu), timeUs});
  // A dead link or a waiting message gives 0, so the owner does not skip the link. With a value of
  // 5000, IsIdle holds at 4999 and no longer at 5000.
  idleUntilUs_ = link_.dead || receiver_->HasReadyMessages() ? 0 : sender_->IdleUntilUs();
}

void DeliveryLayer::TakeBackRefused(RefusedTally::Taken refused) {
  if (refused.datagrams != 0) sender_->TakeBackRefused(refused);
}

bool DeliveryLayer::HandleDatagram(std::span<const uint8_t> datagram, PlayerID sender,
                                   RecordObserver* observer, bool& flooded,
                                   RefusedRecords* refusing) {
  idleUntilUs_ = 0;
  return receiver_->HandleDatagram(datagram, sender, observer, flooded, refusing);
}

ReceivedMessage DeliveryLayer::TakeMessage() { return receiver_->TakeMessage(); }

void DeliveryLayer::SetPingEstimate(uint32_t pingMs) { sender_->SetPingEstimate(pingMs); }

void DeliveryLayer::SetCipherKey(const uint8_t* key) {
  if (key != nullptr) {
    link_.cipher.SetKey(std::span<const uint8_t, kCipherKeyBytes>(key, kCipherKeyBytes));
  } else {
    link_.cipher.UnsetKey();
  }
}

void DeliveryLayer::ApplySimulation(double maxSendBitsPerSecond, uint32_t extraDelayMs,
                                    uint32_t varianceMs) {
  link_.simulator = {maxSendBitsPerSecond, extraDelayMs, varianceMs};
  // The figures are stored first, so that the sender can find the new ones in link_.
  sender_->AllowForSimulatedDelay();
}

void DeliveryLayer::MarkDead() {
  link_.dead = true;
  // Ends any idle period, so an owner that skips idle links still comes to see the death.
  idleUntilUs_ = 0;
}

bool DeliveryLayer::HasPendingData() const {
  return sender_->HasPendingData() || receiver_->HasPendingData();
}

bool DeliveryLayer::HasPendingAcks() const { return sender_->HasPendingAcks(); }

bool DeliveryLayer::HasUnacknowledgedMessages() const {
  return sender_->HasUnacknowledgedMessages();
}

ConnectionStatistics* DeliveryLayer::RefreshStatistics(bool skipResendCount) {
  // Each half refreshes its share of the one record. The pointer leads to the live counters, not
  // to a snapshot.
  sender_->RefreshStatistics(skipResendCount);
  receiver_->RefreshStatistics();
  return &link_.statistics;
}
