// The datagrams outside every link: open requests and their cookies, the limits on them, the
// answers to this peer's own requests and their retries, offline pings and adverts. On the network
// thread, under the delivery lock.
#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "base/byte_order.h"
#include "net/peer/peer_core.h"
#include "net/peer/plugin_interface.h"
#include "net/wire/client_constants.h"
#include "net/wire/message_ids.h"

namespace {

constexpr size_t kMaxStrangerDatagramBytes = 512;
// A stranger is a sender without a connection record; a single datagram above the size limit earns
// this ban.
constexpr uint32_t kStrangerFloodBanMs = 10'000;
constexpr uint32_t kServerFullBanMs = 120'000;
// Compared with `>`, so an address can reach 31 waiting records before its next request bans it.
constexpr uint32_t kMaxUnverifiedPerAddress = 30;
// Compared with `<=`, so from 30,000 ms on a return no longer counts as quick.
constexpr NetTime kQuickReconnectMs = 29'999;
constexpr NetTime kConnectRetryMs = 1'000;
constexpr uint8_t kConnectTries = 6;
constexpr size_t kOfflinePingBytes = 5;
// One id byte, the four echoed ping bytes and up to 399 bytes of the other side's answer.
constexpr size_t kMaxOfflinePongBytes = 404;
constexpr size_t kMaxAdvertBytes = 401;

// The rules for open requests look at every peer of the process together.
struct OpenRequestHistory {
  // Held from the minimum-time check until the new slot is noted, so that two peers cannot both
  // pass the check on the same old time.
  std::mutex mutex;
  std::optional<NetTime> lastAcceptedMs;
  std::optional<NetTime> lastWarningMs;
  // Has a meaning only once `lastNewSlotMs` is set; the two are written together.
  uint32_t lastNewSlotAddress = 0;
  std::optional<NetTime> lastNewSlotMs;
};

OpenRequestHistory& History() {
  static OpenRequestHistory history;
  return history;
}

}  // namespace

// Matches answers from a server against this peer's own uncancelled requests. True means that the
// datagram is used up; false leaves it to the caller, and a refusal gives false even when it has
// ended a request. The datagram must hold at least its id byte.
bool PeerCore::HandleClientReply(PlayerID sender, std::span<const uint8_t> datagram) {
  const size_t n = datagram.size();
  const uint8_t id = datagram[0];
  const auto isForSender = [&](const RequestedConnectionStruct& request) {
    return !request.cancelled && request.target == sender;
  };

  if (id == ID_OPEN_COOKIE && n == kOpenRequestBytes) {
    const auto request = std::ranges::find_if(requests, isForSender);
    if (request == requests.end()) return false;
    // XOR with the constant is undone by the same XOR in `HandleOpenRequest` of the other side,
    // which then compares the result with its cookie. The request itself stays open, so
    // `RunConnectionRequests` still repeats it if this proof is lost.
    const auto proof =
        static_cast<uint16_t>(LoadLittleEndian<uint16_t>(&datagram[1]) ^ kCookieConstant);
    std::array<uint8_t, kOpenRequestBytes> open{ID_OPEN_REQUEST};
    StoreLittleEndian(proof, &open[1]);
    SendRaw(open, sender, /*withHooks=*/false);
    return true;
  }

  if (id == ID_OPEN_REPLY && n <= 2) {
    // A late or repeated reply ends here: its request is already cancelled, so the handshake is
    // not started twice.
    if (std::ranges::none_of(requests, isForSender)) return true;
    ForEachPlugin([&](PluginInterface* plugin) {
      plugin->OnDatagramReceived(reinterpret_cast<const char*>(datagram.data()),
                                 static_cast<unsigned>(8 * n), sender);
    });
    bool isAnswered = false;
    // The same target may have been requested several times. One reply ends all of those requests,
    // but only the first goes on to a connect request.
    for (RequestedConnectionStruct& request : requests) {
      if (!isForSender(request)) continue;
      request.cancelled = true;
      // A second connect request would restart the target's handshake and fail the first.
      if (std::exchange(isAnswered, true)) continue;
      ConnectionRecord* record = FindActive(sender);
      // The target's own connection to this peer got here first; that link is the one to keep.
      if (record && !record->initiatedLocally) continue;
      if (!record) record = AssignConnectionRecord(sender, ConnectState::Unverified);
      if (record) {
        // `HandleOpenRequest` tests this state together with `initiatedLocally` to ignore an open
        // request from a target that is already being asked to connect.
        record->connectState = ConnectState::Requesting;
        record->initiatedLocally = true;
        SendConnectRequest(*record, request.password);
      }
    }
    return true;
  }

  if ((id == ID_ALREADY_OPEN || id == ID_SERVER_FULL || id == ID_ADDRESS_BANNED) && n < 3) {
    bool wasRemoved = false;
    for (RequestedConnectionStruct& request : requests) {
      if (!isForSender(request)) continue;
      request.cancelled = true;
      wasRemoved = true;
    }
    // One notice, however many requests to this target were cancelled. It carries no slot, as
    // these requests hold no record yet.
    if (wasRemoved) PushNotice(id, sender, kNoSlotIndex);
  }
  return false;
}

// Queues the first message of a link that this peer began. An empty password still goes out as its
// closing zero, so the message is then 1 + 228 + 1 = 230 bytes long.
void PeerCore::SendConnectRequest(ConnectionRecord& record, std::span<const uint8_t> secret) {
  // The request carries 228 bytes that servers do not read, then the password with its zero.
  constexpr size_t kPaddingBytes = 228;
  net::BitStream request;
  request.Write(uint8_t{ID_CONNECT_REQUEST});
  const std::array<uint8_t, kPaddingBytes> padding{};
  request.WriteBytes(padding);
  if (secret.empty()) {
    request.Write(uint8_t{0});
  } else {
    request.WriteBytes(secret);
  }
  SendNowTo(record, request.Bytes(), static_cast<uint32_t>(request.numberOfBitsUsed),
            {PacketPriority::System, PacketReliability::Reliable, 0}, GetClockUs());
}

// Decides on a stranger's wish to connect, in a fixed order: cookie, crossing requests, minimum
// time, existing link, limits per address, free record. The cookie comes first so that a sender
// which has not proved that it receives at its address changes nothing here. The datagram must
// hold the id and two proof bytes.
void PeerCore::HandleOpenRequest(PlayerID sender, std::span<const uint8_t> datagram) {
  const NetTime nowMs = GetClockMs();
  if (host.GetConnCookies()) {
    const auto proof = LoadLittleEndian<uint16_t>(&datagram[1]);
    // Computed afresh from the address and the seed, so nothing is stored per sender. The low 16
    // bits are kept: address bits 0xA8C0 with seed bits 0x1111 give 0xB9D1. The port plays no
    // part.
    const auto cookie = static_cast<uint16_t>(sender.binaryAddress ^ host.GetCookieSeed());
    if ((proof ^ kCookieConstant) != cookie) {
      if (host.GetCookieLogging()) {
        host.LogFrom(sender, "[connection] %s requests connection cookie.",
                     sender.FormatAddress().c_str());
      }
      std::array<uint8_t, kOpenRequestBytes> reply{ID_OPEN_COOKIE};
      StoreLittleEndian(cookie, &reply[1]);
      SendRaw(reply, sender, /*withHooks=*/false);
      return;
    }
  }

  // Two systems that connect to each other at once end with one link: the one with the lower
  // address goes on connecting, and the other answers it as an incoming connection.
  if (const ConnectionRecord* own = FindActive(sender);
      own && own->initiatedLocally && own->State() == ConnectState::Requesting) {
    return;
  }
  const auto isRequested = [&](const RequestedConnectionStruct& request) {
    return !request.cancelled && request.target == sender;
  };
  if (std::ranges::any_of(requests, isRequested)) {
    // With the lower address, this peer drops the request and lets its own go on. Otherwise it
    // gives up its own requests to that sender and carries on below as the server.
    if (ownAddress < sender) return;
    for (RequestedConnectionStruct& request : requests) request.cancelled |= isRequested(request);
  }

  OpenRequestHistory& history = History();
  std::unique_lock historyLock(history.mutex);
  const int minimumMs = host.GetMinConnectionTime();
  // A minimum of zero or less turns the rule off. With 500, after a request accepted at 1,000 ms
  // one at 1,400 is ignored and one at 1,500 passes. Ignored requests do not move
  // `lastAcceptedMs`, so a steady stream of them cannot extend the wait.
  if (history.lastAcceptedMs && minimumMs > 0 &&
      MsSince(*history.lastAcceptedMs, nowMs) < static_cast<NetTime>(minimumMs)) {
    // Limits the warnings as well, or a stream of early requests would write a log line apiece.
    if (!history.lastWarningMs ||
        MsSince(*history.lastWarningMs, nowMs) > static_cast<NetTime>(minimumMs)) {
      host.LogFrom(
          sender,
          "Warning: Minimum time between new connections (%u) exceeded for %s. Ignoring the "
          "request.",
          static_cast<unsigned>(minimumMs), sender.FormatAddress().c_str());
      history.lastWarningMs = nowMs;
    }
    return;
  }
  // Set before the checks below, so a request that ends in a ban or in "server full" starts the
  // minimum time too.
  history.lastAcceptedMs = nowMs;

  ConnectionRecord* record = FindActive(sender);
  // A link that the sender began is left as it is: a repeated request neither takes a second
  // record nor restarts the first.
  if (record && !record->initiatedLocally) {
    const ConnectState state = record->State();
    if (state == ConnectState::Connected || state == ConnectState::CloseWhenFlushed ||
        state == ConnectState::CloseSilently) {
      const std::array<uint8_t, 2> open{ID_ALREADY_OPEN, 0};
      SendRaw(open, sender, /*withHooks=*/false);
    }
    return;
  }

  const DottedAddressText ip = Dotted(sender);
  uint32_t waiting = 0;
  // Counts by address without the port, so one machine cannot get round the limit by changing
  // ports. A record counts until it is both past `Unverified` and logged on.
  for (const auto& other : records) {
    waiting += other->IsActive() && other->Address().binaryAddress == sender.binaryAddress &&
               (other->State() == ConnectState::Unverified || !other->loggedOn);
  }
  if (waiting > kMaxUnverifiedPerAddress) {
    host.LogFrom(sender, "Blocking %s due to a 'server full' attack (1)", ip.data());
    AddBan(ip.data(), kServerFullBanMs);
    return;
  }
  // Applies when a single record is left, such as 49 active out of 50, and the address that took
  // the latest new slot asks again within the time.
  if (history.lastNewSlotMs && history.lastNewSlotAddress == sender.binaryAddress &&
      MsSince(*history.lastNewSlotMs, nowMs) <= kQuickReconnectMs &&
      activeCount + 1 == recordCount) {
    host.LogFrom(sender, "Blocking %s due to a 'server full' attack (2)", ip.data());
    AddBan(ip.data(), kServerFullBanMs);
    return;
  }
  const std::array<uint8_t, 2> open{ID_OPEN_REPLY, 0};
  // Only a record that this peer began, and that is past `Requesting`, can reach this point; it is
  // answered without being assigned anew.
  if (record) {
    SendRaw(open, sender, /*withHooks=*/false);
    return;
  }
  ConnectionRecord* assigned = AssignConnectionRecord(sender, ConnectState::Unverified);
  if (!assigned) {
    const std::array<uint8_t, 2> full{ID_SERVER_FULL, 0};
    SendRaw(full, sender, /*withHooks=*/false);
    return;
  }
  history.lastNewSlotAddress = sender.binaryAddress;
  history.lastNewSlotMs = nowMs;
  // Other peers of the process need not wait for the notice and the send.
  historyLock.unlock();
  PushNotice(ID_OPEN_REQUEST, sender, static_cast<uint16_t>(IndexOf(*assigned)));
  SendRaw(open, sender, /*withHooks=*/false);
}

// Handles what a sender without a record may send. Plugins see the datagram before the size check,
// so they must cope with oversized ones.
void PeerCore::HandleWithoutRecord(PlayerID sender, std::span<const uint8_t> datagram) {
  const size_t n = datagram.size();
  const uint8_t id = datagram[0];
  ForEachPlugin([&](PluginInterface* plugin) {
    plugin->OnDatagramReceived(reinterpret_cast<const char*>(datagram.data()),
                               static_cast<unsigned>(8 * n), sender);
  });
  if (n > kMaxStrangerDatagramBytes) {
    AddBan(Dotted(sender).data(), kStrangerFloodBanMs);
    return;
  }
  if ((id == ID_PING_OFFLINE || id == ID_PING_OFFLINE_OPEN_ONLY) && n == kOfflinePingBytes) {
    // This kind of ping asks for servers with room; a full one stays silent.
    if (id == ID_PING_OFFLINE_OPEN_ONLY && CountConnectedIncoming() >= maxIncoming) return;
    net::BitStream pong;
    pong.Write(uint8_t{ID_PONG_OFFLINE});
    // Echoes the four bytes after the id, by which the sender can match the answer to its ping.
    pong.WriteBytes(datagram.subspan(1, 4));
    {
      // Covers just the copying of the answer, not the send.
      const std::lock_guard lock(offlinePingMutex);
      pong.WriteBytes(offlinePingResponse.Bytes());
    }
    SendRaw(pong.Bytes(), sender, /*withHooks=*/true);
    return;
  }
  if ((id == ID_PONG_OFFLINE && n > 4 && n <= kMaxOfflinePongBytes) ||
      (id == ID_OFFLINE_ADVERT && n > 1 && n <= kMaxAdvertBytes)) {
    PushPacket(datagram, static_cast<uint32_t>(8 * n), sender, kNoSlotIndex);
  }
}

// Takes over newly made requests, then sends what is due. `requestMutex` guards `newRequests`
// alone; `requests` is worked on after the lock is released.
void PeerCore::RunConnectionRequests(NetTime nowMs) {
  {
    const std::lock_guard lock(requestMutex);
    for (RequestedConnectionStruct& request : newRequests) requests.push_back(std::move(request));
    newRequests.clear();
  }
  for (RequestedConnectionStruct& request : requests) {
    if (request.cancelled || !IsDue(request.nextTryMs, nowMs)) continue;
    // The target connected to this peer meanwhile.
    if (FindActive(request.target)) {
      request.cancelled = true;
      continue;
    }
    // Tried at 0, 1, 2, 3, 4 and 5 seconds, a request is given up at about 6. The notice has the
    // id of a refusal by the target, so its reader cannot tell the two apart.
    if (request.tries >= kConnectTries) {
      request.cancelled = true;
      PushNotice(ID_ALREADY_OPEN, request.target, kNoSlotIndex);
      continue;
    }
    ++request.tries;
    request.nextTryMs = nowMs + kConnectRetryMs;
    // The proof is zero because no cookie is known yet; a server that wants one answers with
    // `ID_OPEN_COOKIE`.
    const std::array<uint8_t, kOpenRequestBytes> open{ID_OPEN_REQUEST, 0, 0};
    SendRaw(open, request.target, /*withHooks=*/false);
  }
  // A request that ends in the middle waits, cancelled, until it reaches the head.
  while (!requests.empty() && requests.front().cancelled) requests.pop_front();
}
