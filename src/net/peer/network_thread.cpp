// The network thread: its cycle, the datagrams that arrive outside every link, and the life of a
// connection record from its assignment to its drop.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "base/byte_order.h"
#include "base/resolver.h"
#include "net/peer/net_peer.h"
#include "net/peer/peer_core.h"
#include "net/peer/plugin_interface.h"
#include "net/wire/client_constants.h"
#include "net/wire/message_ids.h"

namespace {

constexpr int kOpenRequestBytes = 3;
constexpr size_t kMaxStrangerDatagramBytes = 512;
// The kernel's send work on loopback costs the receiver's side too; a few threads share it.
constexpr size_t kMaxSendThreads = 3;
// How many links are updated between two reads of the socket.
constexpr size_t kLinksBetweenReads = 64;
// How many messages the send queue puts into links between two reads of the socket, for each
// member of the crew that takes them in.
constexpr size_t kSendsBetweenReads = 4096;
constexpr uint32_t kStrangerFloodBanMs = 10'000;
constexpr uint32_t kLinkFloodBanMs = 60'000;
constexpr uint32_t kServerFullBanMs = 120'000;
constexpr uint32_t kMaxUnverifiedPerAddress = 30;
constexpr int32_t kQuickReconnectMs = 29'999;
constexpr int32_t kHandshakeTimeoutMs = 10'000;
constexpr int32_t kClosingTimeoutMs = 20'000;
constexpr int32_t kLogOnTimeoutMs = 30'000;
constexpr int32_t kKeepAliveIntervalMs = 5'000;
constexpr NetTime kOccasionalPingIntervalMs = 5'000;
constexpr NetTime kConnectRetryMs = 1'000;
constexpr uint8_t kConnectTries = 6;
constexpr size_t kOfflinePingBytes = 5;
constexpr size_t kMaxOfflinePongBytes = 404;
constexpr size_t kMaxAdvertBytes = 401;

DottedAddressText Dotted(PlayerID address) { return DottedAddress(address.binaryAddress); }

// The rules for open requests look at every peer of the process together.
struct OpenRequestHistory {
  std::mutex mutex;
  std::optional<NetTime> lastAcceptedMs;
  std::optional<NetTime> lastWarningMs;
  uint32_t lastNewSlotAddress = 0;
  std::optional<NetTime> lastNewSlotMs;
};

OpenRequestHistory& History() {
  static OpenRequestHistory history;
  return history;
}

// A peer of one link sends on the network thread: it has no crowd to send to.
size_t SendThreadCount(PeerRole role, uint16_t recordCount) {
  if (role == PeerRole::Client || recordCount <= 1) return 0;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::min<size_t>(kMaxSendThreads, cores > 1 ? cores - 1 : 0);
}

}  // namespace

void PeerCore::Run() {
  // A stop wakes the thread even when none runs; that wake is not for this one.
  TakeWakes();
  const size_t sendThreads = SendThreadCount(role, recordCount);
  sendLanes.emplace(socket, role == PeerRole::Client, sendThreads);
  // One member for each lane, so that each lane is filled by one thread.
  linkCrew.emplace(std::max<size_t>(sendThreads, 1));
  turnSlots.reserve(recordCount);
  turnIdle.assign(recordCount, 0);
  threadRunning = true;
  threadRunning.notify_all();
  while (!stopped) {
    RunCycle();
    completedCycles.fetch_add(1, std::memory_order_release);
    if (threadSleepMs >= 0) Rest(threadSleepMs);
  }
  // The socket closes once the thread has ended, so whatever the links sent last goes out first.
  linkCrew.reset();
  sendLanes.reset();
  threadRunning = false;
}

void PeerCore::RunCycle() {
  if (!ReceiveDatagram()) {
    stopped = true;
    return;
  }
  if (stopped) return;

  // A crowd's tick queues enough relays for the socket's buffer to fill while they are taken in.
  while (true) {
    std::unique_lock lock(deliveryLock);
    const bool isDrained = RunSendQueue(kSendsBetweenReads * linkCrew->Members());
    if (isDrained) {
      RunConnectionRequests(GetClockMs());
      break;
    }
    lock.unlock();
    if (!ReadBetweenShares(lock)) return;
  }
  // The links take their turns a share at a time, and the socket is read after each share:
  // sending to a crowd takes long enough for what arrives meanwhile to overflow the socket's
  // buffer. The lanes are the thread's own, so they are handed off without the delivery lock.
  std::unique_lock lock(deliveryLock);
  int64_t nowUs = GetClockUs();
  NetTime nowMs = GetClockMs();
  turnSlots.clear();
  for (const auto& record : records) {
    if (record->IsActive()) turnSlots.push_back(static_cast<uint16_t>(record->index));
  }
  const size_t shareSize = kLinksBetweenReads * linkCrew->Members();
  for (size_t first = 0; first < turnSlots.size(); first += shareSize) {
    const std::span<const uint16_t> share =
        std::span<const uint16_t>(turnSlots).subspan(first).first(
            std::min(shareSize, turnSlots.size() - first));
    TakeTurns(share, nowMs, nowUs);
    if (first + shareSize >= turnSlots.size()) break;
    lock.unlock();
    sendLanes->HandOff();
    if (!ReadBetweenShares(lock)) return;
    nowUs = GetClockUs();
    nowMs = GetClockMs();
  }
  HandOnArrivals();
  lock.unlock();
  sendLanes->HandOff();
}

// Only a link's own sending runs on the crew: all else that a turn does reaches the game, the
// modules or other links, and stays on this thread in slot order.
void PeerCore::TakeTurns(std::span<const uint16_t> share, NetTime& nowMs, int64_t nowUs) {
  for (const uint16_t slot : share) {
    if (records[slot]->IsActive()) BeginTurn(*records[slot], nowMs, nowUs);
  }
  RecordObserver* const observer = Observer();
  auto send = [&](uint16_t slot) {
    ConnectionRecord& record = *records[slot];
    DeliveryLayer& delivery = record.delivery;
    const bool isIdle = !record.IsActive() || delivery.IsIdle(nowUs);
    turnIdle[slot] = isIdle;
    if (!isIdle) delivery.Tick(sendLanes->For(slot), record.Address(), mtu, nowUs, observer);
  };
  // The modules' hooks and the simulator's random numbers belong to one thread.
  const bool isSimulating =
      simulatedMaxSendBps != 0 || simulatedMinExtraPing != 0 || simulatedExtraPingVariance != 0;
  if (observer || isSimulating) {
    for (const uint16_t slot : share) send(slot);
  } else {
    linkCrew->Run(share, send);
  }
  for (const uint16_t slot : share) {
    if (records[slot]->IsActive()) EndTurn(*records[slot], nowMs, turnIdle[slot] != 0);
  }
}

bool PeerCore::ReadBetweenShares(std::unique_lock<std::recursive_mutex>& lock) {
  if (!ReceiveDatagram()) stopped = true;
  if (stopped) return false;
  lock.lock();
  HandOnArrivals();
  return true;
}

// A crowd sends more in one rest than the socket's buffer holds, so the thread reads what comes
// while it rests and passes it on at once. A tick's sends end the rest: waiting for its end would
// add the whole rest to every relay's way. The rest is timed by the machine's clock: a test's
// clock may stand still.
void PeerCore::Rest(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stopped) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0 || socket < 0) return;
    std::array<pollfd, 2> waiting{{{socket, POLLIN, 0}, {wakeSignal.Get(), POLLIN, 0}}};
    if (poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) <= 0) continue;
    if (waiting[1].revents & POLLIN) {
      TakeWakes();
      return;
    }
    if (!ReceiveDatagram()) {
      stopped = true;
      return;
    }
    const std::lock_guard lock(deliveryLock);
    HandOnArrivals();
  }
}

void PeerCore::TakeWakes() {
  uint64_t wakes;
  [[maybe_unused]] const ssize_t taken = read(wakeSignal.Get(), &wakes, sizeof wakes);
}

bool PeerCore::ReceiveDatagram() {
  if (socket < 0) return false;
  std::array<bool, ReceiveBatch::kCapacity> isConsumed{};
  std::array<uint8_t, SocketLayer::kMaxDatagramBytes> plain;
  while (!stopped) {
    const size_t count = receiveBatch->Receive(socket);
    if (count == 0) return true;
    // The query hook runs without the delivery lock: it may take its time.
    for (size_t i = 0; i < count; ++i) {
      const std::span<const uint8_t> datagram = receiveBatch->Datagram(i);
      isConsumed[i] =
          datagram.empty() || host.QueryResponder(receiveBatch->Sender(i), datagram, socket);
    }
    const std::lock_guard lock(deliveryLock);
    for (size_t i = 0; i < count && !stopped; ++i) {
      if (isConsumed[i]) continue;
      std::span<const uint8_t> datagram = receiveBatch->Datagram(i);
      if (role == PeerRole::Server) {
        const std::optional<size_t> length = unscrambler.UnscrambleDatagram(datagram, plain.data());
        if (!length || *length == 0) continue;
        datagram = {plain.data(), *length};
      }
      HandleRawDatagram(receiveBatch->Sender(i), datagram);
    }
    if (count < ReceiveBatch::kCapacity) return true;
  }
  return true;
}

void PeerCore::HandleRawDatagram(PlayerID sender, std::span<const uint8_t> datagram) {
  const size_t n = datagram.size();
  const uint8_t id = datagram[0];
  const DottedAddressText ip = Dotted(sender);
  const auto bitCount = static_cast<unsigned>(8 * n);
  const auto* chars = reinterpret_cast<const char*>(datagram.data());

  if (bans.IsBanned(ip.data(), GetClockUs() / 1000)) {
    for (PluginInterface* plugin : plugins) plugin->OnDatagramReceived(chars, bitCount, sender);
    const std::array<uint8_t, 2> banned{ID_ADDRESS_BANNED, 0};
    SendRaw(banned, sender, /*withHooks=*/true);
    return;
  }
  if (HandleClientReply(sender, datagram)) return;
  if (n == kOpenRequestBytes && id == ID_OPEN_REQUEST) {
    HandleOpenRequest(sender, datagram);
    return;
  }

  ConnectionRecord* record = FindActive(sender);
  if (!record) {
    HandleWithoutRecord(sender, datagram);
    return;
  }
  bool flooded = false;
  bool isAccepted;
  // Once a link key is agreed, the first datagram that fits the cipher's blocks may be the first
  // encrypted one; what then fails to decrypt is taken as plain.
  if (record->linkKeySet && !record->isCipherOn && n > 7 && n % 8 == 0) {
    record->delivery.SetCipherKey(record->linkKey.data());
    isAccepted = record->delivery.HandleDatagram(datagram, sender, Observer(), flooded);
    if (isAccepted) {
      record->isCipherOn = true;
    } else {
      record->delivery.SetCipherKey(nullptr);
      isAccepted = record->delivery.HandleDatagram(datagram, sender, Observer(), flooded);
    }
  } else {
    isAccepted = record->delivery.HandleDatagram(datagram, sender, Observer(), flooded);
  }
  if (isAccepted) {
    if (flooded) AddBan(ip.data(), kLinkFloodBanMs);
    if (!record->hasArrivals) {
      record->hasArrivals = true;
      arrivals.push_back(record);
    }
    return;
  }
  const bool isKnownShortForm =
      ((id == ID_OPEN_REQUEST || id == ID_OPEN_COOKIE) && n <= 3) ||
      ((id == ID_OPEN_REPLY || id == ID_ALREADY_OPEN) && n < 3) ||
      ((id == ID_PING_OFFLINE || id == ID_PING_OFFLINE_OPEN_ONLY || id == ID_PONG_OFFLINE) &&
       n > 4) ||
      (id == ID_OFFLINE_ADVERT && n < 400);
  if (!isKnownShortForm) {
    PushNotice(ID_TAMPERED_PACKET, sender, static_cast<uint16_t>(IndexOf(*record)));
  }
}

bool PeerCore::HandleClientReply(PlayerID sender, std::span<const uint8_t> datagram) {
  const size_t n = datagram.size();
  const uint8_t id = datagram[0];
  const auto isForSender = [&](const RequestedConnectionStruct& request) {
    return !request.cancelled && request.target == sender;
  };

  if (id == ID_OPEN_COOKIE && n == kOpenRequestBytes) {
    const auto request = std::ranges::find_if(requests, isForSender);
    if (request == requests.end()) return false;
    const auto proof =
        static_cast<uint16_t>(LoadLittleEndian<uint16_t>(&datagram[1]) ^ kCookieConstant);
    std::array<uint8_t, kOpenRequestBytes> open{ID_OPEN_REQUEST};
    StoreLittleEndian(proof, &open[1]);
    SendRaw(open, sender, /*withHooks=*/false);
    return true;
  }

  if (id == ID_OPEN_REPLY && n <= 2) {
    if (std::ranges::none_of(requests, isForSender)) return true;
    for (PluginInterface* plugin : plugins) {
      plugin->OnDatagramReceived(reinterpret_cast<const char*>(datagram.data()),
                                 static_cast<unsigned>(8 * n), sender);
    }
    bool isAnswered = false;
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
    if (wasRemoved) PushNotice(id, sender, kNoSlotIndex);
  }
  return false;
}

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

void PeerCore::HandleOpenRequest(PlayerID sender, std::span<const uint8_t> datagram) {
  const NetTime nowMs = GetClockMs();
  if (host.GetConnCookies()) {
    const auto proof = LoadLittleEndian<uint16_t>(&datagram[1]);
    const auto cookie = static_cast<uint16_t>(sender.binaryAddress ^ host.GetCookieSeed());
    if ((proof ^ kCookieConstant) != cookie) {
      if (host.GetCookieLogging()) {
        host.Log("[connection] %s requests connection cookie.", sender.FormatAddress().c_str());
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
    if (ownAddress < sender) return;
    for (RequestedConnectionStruct& request : requests) request.cancelled |= isRequested(request);
  }

  OpenRequestHistory& history = History();
  std::unique_lock historyLock(history.mutex);
  const int minimumMs = host.GetMinConnectionTime();
  if (history.lastAcceptedMs && minimumMs > 0 &&
      static_cast<NetTime>(nowMs - *history.lastAcceptedMs) < static_cast<NetTime>(minimumMs)) {
    if (!history.lastWarningMs || MsBetween(*history.lastWarningMs, nowMs) > minimumMs) {
      host.Log(
          "Warning: Minimum time between new connections (%u) exceeded for %s. Ignoring the "
          "request.",
          static_cast<unsigned>(minimumMs), sender.FormatAddress().c_str());
      history.lastWarningMs = nowMs;
    }
    return;
  }
  history.lastAcceptedMs = nowMs;

  ConnectionRecord* record = FindActive(sender);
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
  for (const auto& other : records) {
    waiting += other->IsActive() && other->Address().binaryAddress == sender.binaryAddress &&
               (other->State() == ConnectState::Unverified || !other->loggedOn);
  }
  if (waiting > kMaxUnverifiedPerAddress) {
    host.Log("Blocking %s due to a 'server full' attack (1)", ip.data());
    AddBan(ip.data(), kServerFullBanMs);
    return;
  }
  if (history.lastNewSlotMs && history.lastNewSlotAddress == sender.binaryAddress &&
      MsBetween(*history.lastNewSlotMs, nowMs) <= kQuickReconnectMs &&
      activeCount + 1 == recordCount) {
    host.Log("Blocking %s due to a 'server full' attack (2)", ip.data());
    AddBan(ip.data(), kServerFullBanMs);
    return;
  }
  const std::array<uint8_t, 2> open{ID_OPEN_REPLY, 0};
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
  historyLock.unlock();
  PushNotice(ID_OPEN_REQUEST, sender, static_cast<uint16_t>(IndexOf(*assigned)));
  SendRaw(open, sender, /*withHooks=*/false);
}

void PeerCore::HandleWithoutRecord(PlayerID sender, std::span<const uint8_t> datagram) {
  const size_t n = datagram.size();
  const uint8_t id = datagram[0];
  for (PluginInterface* plugin : plugins) {
    plugin->OnDatagramReceived(reinterpret_cast<const char*>(datagram.data()),
                               static_cast<unsigned>(8 * n), sender);
  }
  if (n > kMaxStrangerDatagramBytes) {
    AddBan(Dotted(sender).data(), kStrangerFloodBanMs);
    return;
  }
  if ((id == ID_PING_OFFLINE || id == ID_PING_OFFLINE_OPEN_ONLY) && n == kOfflinePingBytes) {
    if (id == ID_PING_OFFLINE_OPEN_ONLY && CountConnectedIncoming() >= maxIncoming) return;
    net::BitStream pong;
    pong.Write(uint8_t{ID_PONG_OFFLINE});
    pong.WriteBytes(datagram.subspan(1, 4));
    {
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

bool PeerCore::RunSendQueue(size_t maxSends) {
  std::optional<int64_t> timeUs;
  size_t sends = 0;
  // The sends to slots wait, held, until a command of another kind or the end of the run.
  const auto sendHeld = [&] {
    if (!heldSlotSends.empty()) SendHeldToSlots(*timeUs);
  };
  while (sends < maxSends) {
    BufferedCommandStruct* command = sendQueue.ReadLock();
    if (!command) {
      sendHeld();
      return true;
    }
    if (command->kind != BufferedCommandStruct::Kind::Close && !timeUs) timeUs = GetClockUs();
    if (command->kind == BufferedCommandStruct::Kind::SendToSlots) {
      sends += command->slots.size();
      heldSlotSends.push_back(command);
      continue;
    }
    sendHeld();
    if (command->kind == BufferedCommandStruct::Kind::Close) {
      if (ConnectionRecord* record = FindActive(command->target)) DropConnection(*record);
    } else {
      sends += command->broadcast ? activeCount.load() : 1;
      SendNow(command->data, command->bitCount, command->options, command->target,
              command->broadcast, *timeUs);
      if (command->stateToSet != ConnectState::Idle) {
        if (ConnectionRecord* record = FindActive(command->target)) {
          record->connectState = command->stateToSet;
        }
      }
    }
    command->LetGoOfLargeBuffers();
    sendQueue.ReadUnlock();
  }
  sendHeld();
  return false;
}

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
    if (request.tries >= kConnectTries) {
      request.cancelled = true;
      PushNotice(ID_ALREADY_OPEN, request.target, kNoSlotIndex);
      continue;
    }
    ++request.tries;
    request.nextTryMs = nowMs + kConnectRetryMs;
    const std::array<uint8_t, kOpenRequestBytes> open{ID_OPEN_REQUEST, 0, 0};
    SendRaw(open, request.target, /*withHooks=*/false);
  }
  // A request that ends in the middle waits, cancelled, until it reaches the head.
  while (!requests.empty() && requests.front().cancelled) requests.pop_front();
}

void PeerCore::BeginTurn(ConnectionRecord& record, NetTime nowMs, int64_t nowUs) {
  DeliveryLayer& delivery = record.delivery;
  if (record.State() == ConnectState::Connected &&
      MsBetween(record.lastReliableSend, nowMs) > kKeepAliveIntervalMs &&
      !delivery.HasUnacknowledgedMessages()) {
    const uint8_t keepAlive = ID_KEEPALIVE;
    SendNowTo(record, {&keepAlive, 1}, 8, {PacketPriority::Low, PacketReliability::Reliable, 0},
              nowUs);
    record.lastReliableSend = nowMs + delivery.GetTimeout();
  }
}

void PeerCore::EndTurn(ConnectionRecord& record, NetTime& nowMs, bool isIdle) {
  const PlayerID address = record.Address();
  DeliveryLayer& delivery = record.delivery;
  const auto index = static_cast<uint16_t>(IndexOf(record));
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
      host.Log("Kicking %s because they didn't logon to the game.", Dotted(address).data());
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

void PeerCore::HandOnMessages(ConnectionRecord& record, NetTime& nowMs) {
  while (ReceivedMessage message = record.delivery.TakeMessage()) {
    if (!HandleMessage(record, message, nowMs)) break;
  }
}

// A crowd's turns take longer than the interval between two reports of one player; were the
// reports passed on only in their link's turn, two of them would often reach the game in the
// same tick, and the first would never be relayed.
void PeerCore::HandOnArrivals() {
  NetTime nowMs = GetClockMs();
  for (ConnectionRecord* record : arrivals) {
    record->hasArrivals = false;
    if (record->IsActive() && record->State() == ConnectState::Connected &&
        !record->delivery.IsDead() && !record->delivery.HasModifiedData()) {
      HandOnMessages(*record, nowMs);
    }
  }
  arrivals.clear();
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
  record.nextPingTime = 0;
  record.initiatedLocally = false;
  record.connectState = state;
  record.staticData.Clear();
  record.linkKeySet = false;
  record.connectTime = nowMs;
  record.lastReliableSend = nowMs;
  record.externalAddress = UNASSIGNED_PLAYER_ID;
  record.challengeIndex = 0;
  record.challengeSent = false;
  record.secureReplySent = false;
  record.authState = AuthState::None;
  record.loggedOn = false;
  record.delivery.Reset(/*reinitialise=*/true);
  record.active = true;
  ++activeCount;
  const std::unique_lock lock(lookupMutex);
  lookup[address] = record.index;
  return &record;
}

void PeerCore::DropConnection(ConnectionRecord& record) {
  if (!record.IsActive()) return;
  const PlayerID address = record.Address();
  {
    const std::unique_lock lock(lookupMutex);
    lookup.erase(address);
  }
  record.active = false;
  --activeCount;
  for (PluginInterface* plugin : plugins) plugin->OnConnectionClosed(&peer, address);
  record.delivery.Reset(/*reinitialise=*/false);
}

void PeerCore::PushPacket(std::span<const uint8_t> bytes, uint32_t bitLength, PlayerID sender,
                          uint16_t slotIndex) {
  Packet* packet = NewPacket(static_cast<uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), packet->bytes);
  packet->bitLength = bitLength;
  packet->senderId = sender;
  packet->slotIndex = slotIndex;
  incoming.Push(packet);
}
