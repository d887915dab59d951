// The life of a connection record: its assignment, its keep-alive at the start of each turn, the
// time-outs, closings and pings at the end of each turn, and its drop. On the network thread,
// under the delivery lock.
#include <algorithm>
#include <mutex>

#include "net/peer/net_peer.h"
#include "net/peer/peer_core.h"
#include "net/peer/plugin_interface.h"
#include "net/wire/message_ids.h"

namespace {

constexpr int32_t kHandshakeTimeoutMs = 10'000;
constexpr int32_t kClosingTimeoutMs = 20'000;
constexpr int32_t kLogOnTimeoutMs = 30'000;
constexpr int32_t kKeepAliveIntervalMs = 5'000;
constexpr NetTime kOccasionalPingIntervalMs = 5'000;

}  // namespace

void PeerCore::BeginTurn(ConnectionRecord& record, NetTime nowMs, int64_t nowUs) {
  DeliveryLayer& delivery = record.delivery;
  if (record.State() == ConnectState::Connected &&
      MsBetween(record.lastReliableSend, nowMs) > kKeepAliveIntervalMs &&
      !delivery.HasUnacknowledgedMessages()) {
    const uint8_t keepAlive = ID_KEEPALIVE;
    SendNowTo(record, {&keepAlive, 1}, 8, {PacketPriority::Low, PacketReliability::Reliable, 0},
              nowUs);
    record.lastReliableSend = MsAfter(nowMs, delivery.GetTimeout());
  }
}

void PeerCore::EndTurn(ConnectionRecord& record, NetTime& nowMs, bool isIdle) {
  const PlayerID address = record.Address();
  DeliveryLayer& delivery = record.delivery;
  const auto index = static_cast<uint16_t>(IndexOf(record));
  // A closing link still takes in what comes and acknowledges it, and may go at the end of this
  // turn: what it has completed reaches the game first, since its sender has been told that it
  // arrived.
  if (IsClosing(record.State()) && !isIdle) {
    HandOnMessages(record, nowMs);
    if (!record.IsActive()) return;
  }
  const ConnectState state = record.State();
  const bool isHandshaking = state == ConnectState::Requesting ||
                             state == ConnectState::AcceptSent ||
                             state == ConnectState::Unverified || state == ConnectState::KeyPending;
  const bool isFlushed =
      (state == ConnectState::CloseWhenFlushed || state == ConnectState::CloseSilently) &&
      !delivery.HasPendingData();
  if (delivery.IsDead() || isFlushed ||
      (state == ConnectState::CloseWhenAcked && !delivery.HasPendingAcks()) ||
      (isHandshaking && MsBetween(record.connectTime, nowMs) > kHandshakeTimeoutMs)) {
    if (delivery.IsBacklogOverrun()) {
      host.Log(
          "[warning] client %s left more than %u reliable messages unacknowledged; it timed out",
          address.FormatAddress().c_str(), static_cast<unsigned>(kMaxReliableBacklog));
    }
    if (state == ConnectState::Connected) {
      PushNotice(ID_CONNECTION_DROPPED, address, index);
    } else if (state == ConnectState::Requesting) {
      PushNotice(ID_ALREADY_OPEN, address, index);
    } else if (state == ConnectState::CloseWhenFlushed || state == ConnectState::CloseWhenAcked) {
      PushNotice(ID_DISCONNECT_NOTICE, address, index);
    }
    DropConnection(record);
    return;
  }
  if (delivery.HasModifiedData()) {
    PushNotice(ID_TAMPERED_PACKET, address, index);
  } else {
    if ((state == ConnectState::CloseWhenFlushed || state == ConnectState::CloseSilently) &&
        MsBetween(record.lastReliableSend, nowMs) > kClosingTimeoutMs) {
      // The game must hear of a player that it may still hold.
      if (state == ConnectState::CloseWhenFlushed) {
        PushNotice(ID_DISCONNECT_NOTICE, address, index);
      }
      DropConnection(record);
      return;
    }
    if (role == PeerRole::Server && state == ConnectState::Connected && !record.loggedOn &&
        MsBetween(record.connectTime, nowMs) > kLogOnTimeoutMs) {
      host.LogFrom(address, "Kicking %s because they didn't logon to the game.",
                   Dotted(address).data());
      SendDisconnectNotice(address, /*now=*/true, 0);
      return;
    }
    if (state == ConnectState::Connected && IsDue(record.nextPingTime, nowMs) &&
        (occasionalPing || record.lowestPing == kNoPing)) {
      record.nextPingTime = nowMs + kOccasionalPingIntervalMs;
      PingNow(address, /*now=*/true);
    }
  }
  if (isIdle) return;
  HandOnMessages(record, nowMs);
}

ConnectionRecord* PeerCore::AssignConnectionRecord(PlayerID address, ConnectState state) {
  const auto free = std::ranges::find_if(records, [](const auto& r) { return !r->IsActive(); });
  if (free == records.end()) return nullptr;
  ConnectionRecord& record = **free;
  const NetTime nowMs = GetClockMs();
  record.rpcTable.Clear();
  record.addressKey = address.Key();
  record.delivery.SetSplitNoticeInterval(splitProgressInterval);
  record.delivery.SetUnreliableLifetime(static_cast<uint32_t>(unreliableLifetimeMs));
  record.delivery.SetCipherKey(nullptr);
  record.isCipherOn = false;
  for (PingEntry& entry : record.pingRing) {
    entry.pingMs = kNoPing;
    entry.clockOffset = 0;
  }
  record.pingRingNext = 0;
  record.lowestPing = kNoPing;
  record.lastPongStoodOut = false;
  // Due at once. A time of 0 is not due while the clock lies between 2^31 and 2^32 ms.
  record.nextPingTime = nowMs;
  record.initiatedLocally = false;
  record.connectState = state;
  record.staticData.Clear();
  record.linkKeySet = false;
  record.connectTime = nowMs;
  record.lifeStart = packetsPushed;
  record.lastReliableSend = nowMs;
  record.externalAddressKey = UNASSIGNED_PLAYER_ID.Key();
  record.challengeIndex = 0;
  record.challengeSent = false;
  record.secureReplySent = false;
  record.authState = AuthState::None;
  record.loggedOn = false;
  record.delivery.Reset(/*reinitialise=*/true);
  record.refused.Take();  // The link before this one's.
  record.statistics.Publish(*record.delivery.RefreshStatistics(/*skipResendCount=*/true));
  record.busyTurns = 0;
  record.isCopyStale = false;
  record.active = true;
  ++activeCount;
  activeSlots.insert(std::ranges::lower_bound(activeSlots, record.index), record.index);
  const std::unique_lock lock(lookupMutex);
  lookup.Insert(address.Key(), record.index);
  return &record;
}

void PeerCore::DropConnection(ConnectionRecord& record) {
  if (!record.IsActive()) return;
  const PlayerID address = record.Address();
  {
    const std::unique_lock lock(lookupMutex);
    lookup.Erase(address.Key());
  }
  record.active = false;
  --activeCount;
  activeSlots.erase(std::ranges::lower_bound(activeSlots, record.index));
  ForEachPlugin([&](PluginInterface* plugin) { plugin->OnConnectionClosed(&peer, address); });
  record.delivery.Reset(/*reinitialise=*/false);
  record.statistics.Publish(*record.delivery.RefreshStatistics(/*skipResendCount=*/true));
}
