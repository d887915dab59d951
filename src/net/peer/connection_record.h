// One connection slot of a peer. The network thread owns the record; other threads may read the
// fields that are atomic, and the game writes `authState` and `loggedOn`. A reader must expect a
// record to change state between two reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/clock.h"
#include "net/delivery/delivery_layer.h"
#include "net/net_host.h"
#include "net/peer/rpc_table.h"
#include "net/wire/bit_stream.h"
#include "net/wire/player_id.h"

enum class ConnectState : uint32_t {
  Idle = 0,
  CloseWhenFlushed = 1,  // A disconnect notice went out; drop once nothing is left to send.
  CloseSilently = 2,     // Refused or kicked without a word to the game.
  CloseWhenAcked = 3,    // The other side said goodbye; drop once nothing awaits acknowledgement.
  Requesting = 4,        // Connecting side: the connect request went out.
  AcceptSent = 5,        // The accept went out; waiting for the completion.
  Unverified = 6,        // A slot was given; waiting for the connect request and the answer.
  KeyPending = 7,        // Secured: the link key is agreed but not yet in use.
  Connected = 8,
};

constexpr bool IsClosing(ConnectState state) {
  return state == ConnectState::CloseWhenFlushed || state == ConnectState::CloseSilently ||
         state == ConnectState::CloseWhenAcked;
}

inline constexpr int kPingRingSize = 5;
inline constexpr uint16_t kNoPing = 0xFFFF;
inline constexpr size_t kLinkKeyBytes = 16;

struct PingEntry {
  std::atomic<uint16_t> pingMs = kNoPing;
  std::atomic<uint32_t> clockOffset = 0;
};

// A link's statistics as its last busy turn left them, for any thread to copy: the link's own
// record changes on the network thread and its crew, and a caller may not wait for them.
class PublishedStatistics {
 public:
  void Publish(const ConnectionStatistics& statistics) {
    const std::lock_guard lock(mutex_);
    copy_ = statistics;
  }
  ConnectionStatistics Copy() const {
    const std::lock_guard lock(mutex_);
    return copy_;
  }

 private:
  mutable std::mutex mutex_;
  ConnectionStatistics copy_{};
};

struct ConnectionRecord {
  ConnectionRecord(NetHost& host, LinkRole role, uint16_t slot)
      : index(slot), delivery(host, role) {}

  // Whether a send to the slot, queued when the receiving thread had taken `packetsTaken` packets,
  // is meant for this life of it.
  bool IsLifeKnownAt(uint64_t packetsTaken) const { return packetsTaken > lifeStart; }
  PlayerID Address() const { return PlayerID::FromKey(addressKey.load(std::memory_order_relaxed)); }
  PlayerID ExternalAddress() const {
    return PlayerID::FromKey(externalAddressKey.load(std::memory_order_relaxed));
  }
  ConnectState State() const { return connectState.load(std::memory_order_relaxed); }
  bool IsActive() const { return active.load(std::memory_order_relaxed); }

  const uint16_t index;
  // Side by side, since every relay asks both of its recipient.
  std::atomic<bool> active = false;
  std::atomic<ConnectState> connectState = ConnectState::Idle;
  std::atomic<uint64_t> addressKey = UNASSIGNED_PLAYER_ID.Key();
  // As this link's other end told it us.
  std::atomic<uint64_t> externalAddressKey = UNASSIGNED_PLAYER_ID.Key();
  DeliveryLayer delivery;
  // Published by the network thread's crew member of the slot, in the link's turns (see
  // `PeerCore::TakeTurns`): `busyTurns` counts the link's busy turns modulo the publishing
  // interval, and `isCopyStale` says that one of them went unpublished.
  PublishedStatistics statistics;
  // What the send lanes could not send of the link's datagrams, for its next turn to take back.
  RefusedTally refused;
  uint8_t busyTurns = 0;
  bool isCopyStale = false;
  bool initiatedLocally = false;
  std::array<PingEntry, kPingRingSize> pingRing{};
  std::atomic<int> pingRingNext = 0;
  std::atomic<uint16_t> lowestPing = kNoPing;
  // The last pong stood out from the ping before it; see `PeerCore::HandlePong`.
  bool lastPongStoodOut = false;
  NetTime nextPingTime = 0;
  NetTime lastReliableSend = 0;
  net::BitStream staticData;  // Under the peer's `staticDataMutex`.
  NetTime connectTime = 0;
  // The number of the first packet that the network thread pushed in this life of the slot
  // (`PeerCore::packetsPushed`); the network thread's.
  uint64_t lifeStart = 0;
  std::array<uint8_t, kLinkKeyBytes> linkKey{};
  bool linkKeySet = false;
  bool isCipherOn = false;
  // Datagrams came in since the network thread last handed this link's messages on.
  bool hasArrivals = false;
  RpcTable rpcTable;
  std::atomic<uint8_t> challengeIndex = 0;
  // A challenge went out since the slot was given, so an answer may be judged.
  bool challengeSent = false;
  // The secured handshake's reply went out after a valid connect request.
  bool secureReplySent = false;
  std::atomic<AuthState> authState = AuthState::None;
  std::atomic<bool> loggedOn = false;
};
