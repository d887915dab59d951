#include "net_extensions/topology/nat_punchthrough.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "net/peer/net_peer_interface.h"
#include "net/peer/packet.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"
#include "net/wire/message_reader.h"
#include "net/wire/message_writer.h"

namespace {

constexpr float kFirstWaitPings = 1.5f;
constexpr float kStartDelayPings = 5.0f;
// The step at which the facilitator stops pinging and starts waiting.
constexpr uint8_t kLastPingStep = 5;

void SendTo(NetPeerInterface* peer, const net::BitStream& message, PlayerID target,
            PacketPriority priority) {
  peer->SendStream(&message, priority, PacketReliability::Reliable, 0, target, false);
}

void SendAddressMessage(NetPeerInterface* peer, uint8_t id, PlayerID address, PlayerID target) {
  net::BitStream message;
  WriteFields(message, id, address);
  SendTo(peer, message, target, PacketPriority::High);
}

bool HasTimePrefix(const Packet& packet) {
  return packet.byteLength > kTimePrefixBytes && packet.bytes[0] == ID_TIME_PREFIX;
}

// A message id and a whole address, as the facilitator's refusals are.
bool IsAddressMessage(const Packet& packet) {
  if (HasTimePrefix(packet)) return false;
  MessageReader reader(packet.bytes, 8 * packet.byteLength);
  reader.SkipBits(8);
  reader.Read<PlayerID>();
  return reader.Ok();
}

// The time of a prefixed message, which the peer has turned into this system's clock.
NetTime PrefixTime(const Packet& packet) {
  NetTime time = 0;
  std::memcpy(&time, packet.bytes + 1, sizeof time);
  return time;
}

}  // namespace

void NatPunchthrough::EnableFacilitation(bool facilitate) {
  const std::lock_guard lock(mutex_);
  facilitate_ = facilitate;
}

bool NatPunchthrough::RequestPunch(PlayerID target, const char* passwordData,
                                   int passwordDataLength, PlayerID facilitator) {
  const std::lock_guard lock(mutex_);
  if (!peer_ || peer_->GetIndexFromPlayerID(facilitator) == -1) return false;
  PunchAttempt& attempt = attempts_.emplace_back();
  attempt.target = target;
  attempt.facilitator = facilitator;
  if (passwordData && passwordDataLength > 0) {
    attempt.password.assign(passwordData, passwordData + passwordDataLength);
  }
  attempt.expiry = GetClockMs() + kAttemptLifetimeMs;
  SendAddressMessage(peer_, ID_PUNCH_REQUEST, target, facilitator);
  return true;
}

bool NatPunchthrough::RequestPunch(const char* host, uint16_t port, const char* passwordData,
                                   int passwordDataLength, PlayerID facilitator) {
  if (!peer_ || !host) return false;
  PlayerID target;
  peer_->IPToPlayerID(host, port, &target);
  return RequestPunch(target, passwordData, passwordDataLength, facilitator);
}

void NatPunchthrough::ClearAttempts() {
  const std::lock_guard lock(mutex_);
  attempts_.clear();
}

void NatPunchthrough::OnPluginAdded(NetPeerInterface* peer) { peer_ = peer; }

void NatPunchthrough::Update(NetPeerInterface* peer) {
  const std::vector<PlayerID> closed = closed_.Take();
  const std::lock_guard lock(mutex_);
  for (const PlayerID system : closed) HandleClosedConnection(peer, system);
  if (attempts_.empty()) return;

  const NetTime now = GetClockMs();
  std::erase_if(attempts_, [&](PunchAttempt& attempt) {
    if (MsBetween(attempt.expiry, now) > 0) return true;
    if (!attempt.dueTime || !IsDue(*attempt.dueTime, now)) return false;
    if (attempt.asFacilitator) return !RunFacilitatorStep(peer, attempt, now);
    if (attempt.target == UNASSIGNED_PLAYER_ID) {
      // Opens this system's router towards the requester.
      peer->Ping(peer->PlayerIDToDottedIP(attempt.requester), attempt.requester.port, false);
    } else {
      peer->Connect(peer->PlayerIDToDottedIP(attempt.target), attempt.target.port,
                    attempt.password.empty() ? nullptr : attempt.password.data(),
                    static_cast<int>(attempt.password.size()));
    }
    return true;
  });
}

bool NatPunchthrough::RunFacilitatorStep(NetPeerInterface* peer, PunchAttempt& attempt,
                                         NetTime now) {
  if (attempt.step < kLastPingStep) {
    ++attempt.step;
    peer->Ping(attempt.target);
    peer->Ping(attempt.requester);
    attempt.dueTime = now + kPingIntervalMs;
    return true;
  }
  // Without a measured ping (-1) the waits end at once.
  const int ping =
      std::max(peer->GetAveragePing(attempt.requester), peer->GetAveragePing(attempt.target));
  if (attempt.step == kLastPingStep) {
    attempt.dueTime = now + static_cast<NetTime>(static_cast<int>(ping * kFirstWaitPings));
    attempt.step = kLastPingStep + 1;
    return true;
  }
  const NetTime start = now + static_cast<NetTime>(static_cast<int>(ping * kStartDelayPings));
  net::BitStream startConnect;
  WriteFields(startConnect, uint8_t{ID_TIME_PREFIX}, start, uint8_t{ID_PUNCH_START_CONNECT});
  SendTo(peer, startConnect, attempt.requester, PacketPriority::System);
  net::BitStream startPing;
  WriteFields(startPing, uint8_t{ID_TIME_PREFIX}, start, uint8_t{ID_PUNCH_START_PING},
              attempt.requester);
  SendTo(peer, startPing, attempt.target, PacketPriority::System);
  return false;
}

PluginReceiveResult NatPunchthrough::OnReceive(NetPeerInterface* peer, Packet* packet) {
  if (packet->byteLength == 0) return PluginReceiveResult::ContinueProcessing;
  const uint8_t id = HasTimePrefix(*packet) ? packet->bytes[kTimePrefixBytes] : packet->bytes[0];
  const std::lock_guard lock(mutex_);
  switch (id) {
    case ID_DISCONNECT_NOTICE:
    case ID_CONNECTION_DROPPED:
      HandleClosedConnection(peer, packet->senderId);
      return PluginReceiveResult::ContinueProcessing;
    case ID_PUNCH_REQUEST:
      HandlePunchRequest(peer, *packet);
      return PluginReceiveResult::StopAndFree;
    case ID_PUNCH_NO_ROUTE_TO_TARGET:
    case ID_PUNCH_TARGET_GONE:
      // The application learns of the failure of its own attempt only.
      return IsAddressMessage(*packet) && DropAttemptsOf(packet->senderId)
                 ? PluginReceiveResult::ContinueProcessing
                 : PluginReceiveResult::StopAndFree;
    case ID_PUNCH_START_CONNECT:
      HandleStartConnect(*packet);
      return PluginReceiveResult::StopAndFree;
    case ID_PUNCH_START_PING:
      HandleStartPing(*packet);
      return PluginReceiveResult::StopAndFree;
    default:
      return PluginReceiveResult::ContinueProcessing;
  }
}

void NatPunchthrough::OnConnectionClosed(NetPeerInterface* /*peer*/, PlayerID address) {
  closed_.Add(address);
}

void NatPunchthrough::HandlePunchRequest(NetPeerInterface* peer, const Packet& packet) {
  MessageReader reader(packet.bytes, 8 * packet.byteLength);
  reader.SkipBits(8);
  const auto target = reader.Read<PlayerID>();
  if (!facilitate_ || !reader.Ok()) return;
  const PlayerID requester = packet.senderId;
  if (peer->GetIndexFromPlayerID(target) == -1) {
    SendAddressMessage(peer, ID_PUNCH_NO_ROUTE_TO_TARGET, target, requester);
    return;
  }
  const NetTime now = GetClockMs();
  attempts_.push_back({.dueTime = now + kPingIntervalMs,
                       .asFacilitator = true,
                       .target = target,
                       .expiry = now + kAttemptLifetimeMs,
                       .password = {},
                       .requester = requester,
                       .step = 1});
  peer->Ping(target);
  peer->Ping(requester);
}

bool NatPunchthrough::DropAttemptsOf(PlayerID facilitator) {
  // The target that the message names is not consulted: a facilitator answers the requests sent
  // to it in order.
  const auto attempt = std::ranges::find_if(attempts_, [&](const PunchAttempt& entry) {
    return !entry.asFacilitator && entry.requester == UNASSIGNED_PLAYER_ID &&
           entry.facilitator == facilitator;
  });
  if (attempt == attempts_.end()) return false;
  attempts_.erase(attempt);
  return true;
}

void NatPunchthrough::HandleStartConnect(const Packet& packet) {
  if (!HasTimePrefix(packet)) return;
  const auto attempt = std::ranges::find_if(attempts_, [&](const PunchAttempt& entry) {
    return !entry.asFacilitator && !entry.dueTime && entry.facilitator == packet.senderId;
  });
  if (attempt != attempts_.end()) attempt->dueTime = PrefixTime(packet);
}

void NatPunchthrough::HandleStartPing(const Packet& packet) {
  if (!HasTimePrefix(packet)) return;
  MessageReader reader(packet.bytes, 8 * packet.byteLength);
  reader.SkipBits(8 * (kTimePrefixBytes + 1));
  const auto requester = reader.Read<PlayerID>();
  if (!reader.Ok()) return;
  attempts_.push_back({.dueTime = PrefixTime(packet),
                       .expiry = GetClockMs() + kAttemptLifetimeMs,
                       .facilitator = packet.senderId,
                       .password = {},
                       .requester = requester});
}

void NatPunchthrough::HandleClosedConnection(NetPeerInterface* peer, PlayerID system) {
  if (!facilitate_) return;
  std::erase_if(attempts_, [&](const PunchAttempt& attempt) {
    if (!attempt.asFacilitator) return false;
    if (attempt.target == system) {
      SendAddressMessage(peer, ID_PUNCH_TARGET_GONE, attempt.target, attempt.requester);
      return true;
    }
    return attempt.requester == system;
  });
}
