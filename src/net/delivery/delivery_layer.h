// The reliability layer of one link: it turns messages into datagrams and datagrams into messages.
// It numbers, acknowledges, resends, orders, splits and paces them, and watches the other side for
// floods and silence. It touches no socket and has no lock: its owner serialises every call.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "crypto/sha1.h"
#include "net/delivery/connection_statistics.h"
#include "net/delivery/link_context.h"
#include "net/delivery/link_interfaces.h"
#include "net/delivery/outgoing_message.h"
#include "net/wire/player_id.h"
#include "net/wire/send_options.h"

class LinkReceiver;
class LinkSender;

class DeliveryLayer {
 public:
  // Takes its time-out from `host` now, and the flood limits at every datagram.
  DeliveryLayer(NetHost& host, LinkRole role);
  ~DeliveryLayer();

  DeliveryLayer(const DeliveryLayer&) = delete;
  DeliveryLayer& operator=(const DeliveryLayer&) = delete;

  // Frees every message. With `reinitialise` it also starts the numbers, the statistics and flow
  // control anew for another connection. The settings and the cipher key stay.
  void Reset(bool reinitialise);

  // Copies the message, splitting it when no datagram can hold it. Options out of range become
  // high priority, reliable and channel 0. False, with nothing queued, for an empty message.
  bool QueueMessage(const uint8_t* data, uint32_t bitLength, SendOptions options, int mtu,
                    int64_t timeUs) {
    return QueueMessage(OutgoingMessage(data, bitLength, options), mtu, timeUs);
  }
  // The same, for a message made once for many links.
  bool QueueMessage(const OutgoingMessage& message, int mtu, int64_t timeUs);

  // Sends as much of what is due as flow control allows. `observer` may be null.
  void Tick(DatagramSink& sink, PlayerID target, int mtu, int64_t timeUs, RecordObserver* observer);

  // `refused` datagrams of `Tick`, of `bits` together, never left: they are not charged to the
  // allowance and not counted as sent.
  void TakeBackRefused(RefusedTally::Taken refused);

  // While true, the link is alive and `Tick` and `TakeMessage` may be skipped.
  bool IsIdle(int64_t timeUs) const { return timeUs < idleUntilUs_; }

  // False when the bytes are no datagram of this layer. Sets `flooded`, logs a warning and returns
  // true when the sender broke one of the host's limits. `observer` may be null. With `refusing`
  // the datagram's acknowledgements are taken and its records counted there, but neither taken in
  // nor acknowledged: nothing that the other side was told it had delivered is ever lost.
  bool HandleDatagram(std::span<const uint8_t> datagram, PlayerID sender, RecordObserver* observer,
                      bool& flooded, RefusedRecords* refusing = nullptr);

  ReceivedMessage TakeMessage();

  // Reliable messages are resent after three times the estimate.
  void SetPingEstimate(uint32_t pingMs);
  // `key` has `kCipherKeyBytes` bytes; null switches the cipher off.
  void SetCipherKey(const uint8_t* key);
  // Reports the progress of an incoming split message every `parts` parts; 0 for never.
  void SetSplitNoticeInterval(int parts) { link_.splitNoticeInterval = parts; }
  // Unreliable messages that have waited longer are dropped unsent once a newer message of their
  // priority waits behind them; 0 for never.
  void SetUnreliableLifetime(uint32_t ms) { link_.unreliableLifetimeUs = int64_t{ms} * 1000; }
  void ApplySimulation(double maxSendBitsPerSecond, uint32_t extraDelayMs, uint32_t varianceMs);
  void SetTimeout(uint32_t ms) { link_.timeoutMs = ms; }
  uint32_t GetTimeout() const { return link_.timeoutMs; }

  // Reliable data went unacknowledged for the whole time-out, or the link cannot keep its promises.
  bool IsDead() const { return link_.dead; }
  // Dead because the other side, though it may acknowledge now and then, left more reliable
  // messages unacknowledged than a link that keeps up ever does.
  bool IsBacklogOverrun() const { return link_.isBacklogOverrun; }
  void MarkDead();
  bool HasPendingData() const;
  bool HasPendingAcks() const;
  bool HasUnacknowledgedMessages() const;
  // The layer cannot tell tampering from damage: it refuses both in `HandleDatagram`.
  bool HasModifiedData() const { return false; }

  // The layer's own record, whose address never changes.
  ConnectionStatistics* RefreshStatistics(bool skipResendCount);

  static Sha1Digest DigestBlock(std::span<const uint8_t> bytes) { return Sha1Of(bytes); }
  static bool MatchesDigest(const Sha1Digest& digest, std::span<const uint8_t> bytes) {
    return DigestBlock(bytes) == digest;
  }

 private:
  int64_t idleUntilUs_ = 0;
  // Beside `idleUntilUs_`, since queuing a message reads both and a crowd's relays seldom find a
  // link's fields in the cache. It refers to `link_`, so the destructor frees it first.
  std::unique_ptr<LinkSender> sender_;
  LinkContext link_;
  std::unique_ptr<LinkReceiver> receiver_;
};
