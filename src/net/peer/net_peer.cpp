/*
 * Puts the application's calls into the state that `PeerCore` keeps, and runs the peer's start and
 * stop. Initialize opens the socket, builds one record per slot and then starts a network thread,
 * or leaves the cycles to the caller of RunNetworkCycle; Disconnect ends the cycles first and then
 * takes the rest apart. In between, ordinary sends and closes become queued commands and connects
 * become queued requests, while arriving packets leave through PopPacket, which runs remote calls
 * on the way. Initialize and Disconnect swap the records under `lookupMutex` held exclusively, and
 * look-ups that may run on other threads hold it shared.
 */
#include "net/peer/net_peer.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "base/random.h"
#include "net/peer/connection_record.h"
#include "net/peer/peer_core.h"
#include "net/peer/plugin_interface.h"
#include "net/peer/router_interface.h"
#include "net/wire/message_ids.h"

namespace {

// Both the pause between two checks in Disconnect and the time that one cycle of a driven peer is
// counted as there.
constexpr int kStopPollMs = 15;
// Limits the payload of AdvertiseSystem without its id byte, so the datagram has at most 401
// bytes.
constexpr int kMaxOfflineDataBytes = 400;
// No length comes with the primes, so the caller's two buffers must each hold this many bytes.
constexpr size_t kPrimeBytes = 16;

// The clamp comes before the narrowing: 65537 cast directly would wrap to 1, and a negative length
// would become a large one.
uint16_t ClampPasswordLength(int length) {
  return static_cast<uint16_t>(std::clamp(length, 0, static_cast<int>(kMaxPasswordBytes)));
}

// A view and not a copy, valid only as long as the caller's data. A negative length gives an empty
// view instead of a huge size.
std::span<const uint8_t> BytesOf(const char* data, int length) {
  return {reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(std::max(length, 0))};
}

// A thousand slots get 4 MB, which held every datagram of a crowd of a thousand in one spot.
constexpr int kReceiveBytesPerSlot = 4096;
// At 4096 bytes a slot this floor decides up to 64 slots, and the ceiling below from 1024 slots
// on.
constexpr int kMinReceiveBufferBytes = 262144;
constexpr int kMaxReceiveBufferBytes = 4 << 20;

// Each thread has one buffer for all results, so a pointer from GetLocalIP or PlayerIDToDottedIP
// holds until the same thread calls either again. Two results needed together must be copied.
const char* ThreadText(const std::string& text) {
  thread_local std::string buffer;
  buffer = text;
  return buffer.c_str();
}

}  // namespace

NetPeer::NetPeer(PeerRole role, NetHost& host)
    : core_(std::make_unique<PeerCore>(*this, role, host)) {}

// A duration of zero sends no notices and waits for nothing. Disconnect still joins the network
// thread, which must end before the core that it uses is destroyed.
NetPeer::~NetPeer() {
  ClearBanList();
  Disconnect(0, 0);
}

// The network thread starts only after the socket, records, counters and own address are in place,
// because it works on all of them from its first cycle. A peer that is already running, a slot
// count of zero or a socket that cannot be opened gives false.
bool NetPeer::Initialize(uint16_t maxConnections, uint16_t localPort, int threadSleepTimer,
                         const char* forceHostAddress) {
  PeerCore& core = *core_;
  if (IsActive() || maxConnections == 0) return false;
  if (core.socket < 0) {
    core.socket = SocketLayer::CreateBoundSocket(localPort, true, forceHostAddress);
    if (core.socket < 0) return false;
    // Between two reads, a crowd's reports and acknowledgements must fit in the socket's buffer.
    // A process without privileges gets no more than the system's limit, and the kernel drops in
    // silence what does not fit, so the operator is told how far to raise it.
    if (maxConnections > 1) {
      // For example, 100 slots ask for 409600 bytes. Even 65535 slots stay within an int before
      // the clamp.
      const int asked = std::clamp(maxConnections * kReceiveBytesPerSlot, kMinReceiveBufferBytes,
                                   kMaxReceiveBufferBytes);
      const int got = SocketLayer::SetReceiveBufferBytes(core.socket, asked);
      if (got >= 0 && got < asked) {
        core.host.Log(
            "[warning] The socket's receive buffer is %d bytes, below the %d that %u slots ask "
            "for: set net.core.rmem_max to %d (sysctl -w net.core.rmem_max=%d).",
            got, asked, static_cast<unsigned>(maxConnections), asked, asked);
      }
    }
    // With port 0 the system picks the port. The bound one is read back because `ownAddress`
    // below, and through it the self-connection test in Connect, needs the real number.
    if (const uint16_t bound = SocketLayer::GetBoundPort(core.socket)) localPort = bound;
  }
  if (core.recordCount == 0) {
    // The limit is lowered to the slots that exist but not raised: 32 with 8 slots becomes 8,
    // while 0 stays 0.
    if (maxConnections < core.maxIncoming) core.maxIncoming = maxConnections;
    core.arrivals.clear();
    // Built in a local vector, so that readers on other threads are shut out only for the swap
    // below and not while the records are made.
    std::vector<std::unique_ptr<ConnectionRecord>> records;
    for (uint16_t i = 0; i < maxConnections; ++i) {
      auto record = std::make_unique<ConnectionRecord>(core.host, core.DeliveryRole(), i);
      // Records are made anew after each stop, so the simulator's settings, which the core keeps,
      // are applied again to each of them.
      record->delivery.ApplySimulation(core.simulatedMaxSendBps, core.simulatedMinExtraPing,
                                       core.simulatedExtraPingVariance);
      records.push_back(std::move(record));
    }
    core.knownAddressOfSlot = std::make_unique<std::atomic<uint64_t>[]>(maxConnections);
    for (uint16_t i = 0; i < maxConnections; ++i) {
      // GetPlayerIDOfSlot decodes an entry as it stands, so a slot that has had no system yet must
      // hold the unassigned key and not the zero that the array starts with.
      core.knownAddressOfSlot[i] = UNASSIGNED_PLAYER_ID.Key();
    }
    // Held to the end of this block, so that another thread sees the records, their count and the
    // emptied look-up change together.
    const std::unique_lock lock(core.lookupMutex);
    core.records = std::move(records);
    core.recordCount = maxConnections;
    core.lookup.Clear();
    core.lookup.Reserve(maxConnections);
  }
  core.frequencyTable.fill(0);
  core.bytesSentBeforeCompression = core.bytesReceivedBeforeDecoding = 0;
  core.bytesSentAfterCompression = core.bytesReceivedAfterDecoding = 0;
  core.threadSleepMs = threadSleepTimer;
  core.maxWaitingPackets = core.host.GetMaxWaitingPackets();
  // Disconnect clears the queue too, but a send on another thread may pass its check for a running
  // peer just before the stop and be queued after it. Such a leftover must not reach the new
  // links.
  core.ClearSendQueue();
  const bool isForced = forceHostAddress && *forceHostAddress;
  std::vector<std::string> local;
  if (!isForced) local = SocketLayer::ListLocalAddresses();
  core.ownAddress = MakePlayerID(
      isForced ? forceHostAddress : (local.empty() ? "" : local.front().c_str()), localPort);
  // A thread that ended by itself, when its socket failed, is gone but not yet joined.
  if (core.thread.joinable()) core.thread.join();
  // Must come before the first cycle: RunNetworkCycle returns at once while this is set.
  core.stopped = false;
  if (core.isDriven) {
    core.BeginDrivenCycles();
  } else {
    core.thread = std::thread([&core] { core.Run(); });
    // Returns once the flag is no longer false, so the plugins below and the caller find the
    // thread already running.
    core.threadRunning.wait(false);
  }
  // Told last, so that a plugin may use the peer from inside this call: the peer counts as active
  // by now.
  for (PluginInterface* plugin : core.plugins) plugin->OnPeerStarted(this);
  return true;
}

// Must be called while the peer is stopped. A public key is the one expected of the server, two
// primes give this peer its own private key, and both may be set together. With neither, a fresh
// key pair is generated.
bool NetPeer::InitializeSecurity(const char* publicExponent, const char* publicModulus,
                                 const char* primeP, const char* primeQ) {
  PeerCore& core = *core_;
  if (IsActive()) return false;
  // Each pair comes whole or not at all. Half a pair is refused here, before any earlier key has
  // been touched.
  if ((publicExponent == nullptr) != (publicModulus == nullptr) ||
      (primeP == nullptr) != (primeQ == nullptr)) {
    return false;
  }
  SeedRandom(GetClockMs());
  core.RenewCookieSecret();
  // Keys of an earlier call are dropped first. Otherwise a call with only a public key would leave
  // the old private key in use.
  core.security.expectedServerKey.reset();
  core.security.privateKey.reset();
  core.security.keysGeneratedLocally = false;
  if (publicExponent) {
    RsaPublicKey<kSecureKeyBits> key;
    // These pointers are raw binary and not text: four bytes, low byte first, so 01 00 01 00 is
    // 65537. The modulus is read as `kSecureKeyBits / 8` bytes, whatever its value, so the buffer
    // must be that long.
    key.exponent = LoadLittleEndian<uint32_t>(reinterpret_cast<const uint8_t*>(publicExponent));
    key.modulus = BigUInt<kSecureKeyBits>::FromBytes(
        {reinterpret_cast<const uint8_t*>(publicModulus), kSecureKeyBits / 8});
    core.security.expectedServerKey = key;
  }
  if (primeP) {
    using Prime = RsaPrivateKey<kSecureKeyBits>::Prime;
    const Prime p = Prime::FromBytes({reinterpret_cast<const uint8_t*>(primeP), kPrimeBytes});
    const Prime q = Prime::FromBytes({reinterpret_cast<const uint8_t*>(primeQ), kPrimeBytes});
    core.security.privateKey = RsaDeriveKey(p, q);
    if (!core.security.privateKey) return false;
  } else if (!publicExponent) {
    core.security.privateKey = RsaGenerateKey<kSecureKeyBits>();
    if (!core.security.privateKey) return false;
    core.security.keysGeneratedLocally = true;
  }
  core.security.isOn = true;
  return true;
}

// Ignored while the peer runs. Only the switch is cleared; the stored keys stay.
void NetPeer::DisableSecurity() {
  if (!IsActive()) core_->security.isOn = false;
}

void NetPeer::SetMaximumIncomingConnections(uint16_t count) { core_->maxIncoming = count; }

uint16_t NetPeer::GetMaximumIncomingConnections() const { return core_->maxIncoming; }

// The password is counted bytes, so a zero may stand inside it. Null data leaves no password, and
// anything beyond `kMaxPasswordBytes` is cut off without notice.
void NetPeer::SetIncomingPassword(const char* data, int length) {
  PeerCore& core = *core_;
  const std::lock_guard lock(core.passwordMutex);
  core.passwordLength = data ? static_cast<uint8_t>(ClampPasswordLength(length)) : 0;
  if (data) std::memcpy(core.password.data(), data, core.passwordLength);
}

// The length is the room in `out` on entry and the bytes copied on return. A 10-byte password read
// into 4 bytes reports 4, so a caller that needs all of it first asks for the length with a null
// `out`.
void NetPeer::GetIncomingPassword(void* out, int* inOutLength) const {
  PeerCore& core = *core_;
  const std::lock_guard lock(core.passwordMutex);
  if (!inOutLength) return;
  if (!out) {
    *inOutLength = core.passwordLength;
    return;
  }
  const int copied = std::clamp(*inOutLength, 0, static_cast<int>(core.passwordLength));
  std::memcpy(out, core.password.data(), static_cast<size_t>(copied));
  *inOutLength = copied;
}

// True means that the request was queued, not that a link exists. The handshake is left to the
// network cycles.
bool NetPeer::Connect(const char* host, uint16_t remotePort, const char* passwordData,
                      int passwordDataLength) {
  PeerCore& core = *core_;
  if (!host || !IsActive() || core.socket < 0) return false;
  const std::optional<uint32_t> address = SocketLayer::ResolveHostName(host);
  if (!address) return false;
  const PlayerID target{*address, remotePort};
  if (remotePort == core.ownAddress.port &&
      (std::strcmp(host, "127.0.0.1") == 0 || std::strcmp(host, "0.0.0.0") == 0)) {
    return false;
  }
  if (core.FindActive(target)) return false;
  RequestedConnectionStruct request{.target = target, .nextTryMs = GetClockMs(), .password = {}};
  if (passwordData) {
    const std::span<const uint8_t> secret =
        BytesOf(passwordData, ClampPasswordLength(passwordDataLength));
    // The bytes are copied into the request, so the caller may release its password as soon as
    // this returns.
    request.password.assign(secret.begin(), secret.end());
  }
  const std::lock_guard lock(core.requestMutex);
  core.newRequests.push_back(std::move(request));
  return true;
}

// Also works on a peer that never started or has already stopped, which the destructor relies on.
// The order matters: notices while links still live, then the plugins, then the end of the thread,
// and only then the records, packets and socket that the thread was using.
void NetPeer::Disconnect(uint32_t blockDurationMs, uint8_t orderingChannel) {
  PeerCore& core = *core_;
  if (blockDurationMs != 0 && IsActive()) {
    for (const auto& record : core.records) {
      if (record->IsActive()) core.SendDisconnectNotice(record->Address(), false, orderingChannel);
    }
    // The notices go out now, not after the rest that the network thread may have begun.
    core.WakeForQueuedSends();
    const int64_t startUs = GetClockUs();
    // A driven peer's clock is its caller's, which may stand still: it is given as many cycles as
    // the network thread would run polls, and the notices go out as far as flow control lets them
    // in that time.
    for (uint32_t polls = 0; core.activeCount > 0; ++polls) {
      if (core.isDriven) {
        // Each cycle counts as `kStopPollMs`. A block of 100 ms allows seven cycles, counted from
        // 0 to 90, and the next check, at 105, ends the wait. It ends sooner when no link is left.
        if (polls * kStopPollMs >= blockDurationMs) break;
        RunNetworkCycle();
      } else {
        // Widened before the multiplication, as a 32-bit product would overflow beyond about 71
        // minutes.
        if (GetClockUs() - startUs >= int64_t{blockDurationMs} * 1000) break;
        SleepMs(kStopPollMs);
      }
    }
  }
  // Called before `stopped` is set, so that the plugins of a running peer can still use it.
  for (PluginInterface* plugin : core.plugins) plugin->OnPeerStopping(this);
  core.stopped = true;
  core.EndRest();
  // A thread cannot join itself, so a plugin called on the network thread must not call
  // Disconnect. A driven peer has no thread to join.
  if (core.thread.joinable()) core.thread.join();
  core.EndDrivenCycles();

  for (const auto& record : core.records) {
    record->active = false;
    record->delivery.Reset(/*reinitialise=*/false);
  }
  core.activeCount = 0;
  core.activeSlots.clear();
  // Other threads may still look up a link or queue a send meanwhile: the look-up and the records
  // go under the lock that they take, and the queue under its writers' own.
  std::vector<std::unique_ptr<ConnectionRecord>> records;
  {
    const std::unique_lock lock(core.lookupMutex);
    core.lookup.Clear();
    core.recordCount = 0;
    // Moved to a local that outlives the lock, so readers wait for the swap and not for the
    // destruction of every record.
    records = std::move(core.records);
    core.records.clear();
  }
  // Undelivered packets sit in two places: `incoming`, and `received`, where RequeuePacket also
  // puts them. Packets that the application has already taken are not freed here and remain its
  // own to hand to FreePacket.
  core.incoming.TakeAll(core.takenBatch);
  for (Packet* packet : core.takenBatch) FreePacket(packet);
  core.takenBatch.clear();
  for (Packet* packet : core.received) FreePacket(packet);
  core.received.clear();
  core.packetsPushed = 0;
  core.packetsTaken = 0;
  SocketLayer::CloseSocket(core.socket);
  // Marks the socket as gone, so that Ping refuses and the next Initialize opens a new one.
  core.socket = -1;
  core.ClearSendQueue();
  {
    const std::lock_guard lock(core.requestMutex);
    core.newRequests.clear();
  }
  // Unlike `newRequests`, which Connect may fill from another thread, this list is cleared without
  // a lock, as the network thread has ended.
  core.requests.clear();
  core.arrivals.clear();
}

bool NetPeer::IsActive() const { return !core_->stopped; }

// Must come before Initialize, which then starts no thread and leaves it to the caller to run
// RunNetworkCycle. The transport is kept by pointer and must outlive the peer's use of it.
bool NetPeer::DriveFromCaller(DatagramTransport& transport) {
  if (IsActive()) return false;
  core_->transport = &transport;
  core_->isDriven = true;
  return true;
}

void NetPeer::RunNetworkCycle() {
  PeerCore& core = *core_;
  // Does nothing on a peer with its own thread, where a second runner would work on the same state
  // at the same time.
  if (!core.isDriven || core.stopped) return;
  core.RunCycle();
  // Pairs with the acquire in CompletedCycles: a thread that sees the new count also sees what the
  // cycle wrote before it.
  core.completedCycles.fetch_add(1, std::memory_order_release);
}

// On return the count is the number of connected systems, not of those written: with five
// connected and room for three, three are written and the count is 5. A null `out` only counts.
bool NetPeer::GetConnectionList(PlayerID* out, uint16_t* inOutCount) const {
  if (!inOutCount) return false;
  PeerCore& core = *core_;
  const std::shared_lock lock(core.lookupMutex);
  if (!IsActive() || core.records.empty()) {
    *inOutCount = 0;
    return IsActive();
  }
  uint16_t count = 0;
  for (const auto& record : core.records) {
    if (!record->IsActive() || record->State() != ConnectState::Connected) continue;
    if (out && count < *inOutCount) out[count] = record->Address();
    ++count;
  }
  *inOutCount = count;
  return true;
}

bool NetPeer::SendBytes(const char* data, int byteLength, PacketPriority priority,
                        PacketReliability reliability, char orderingChannel, PlayerID target,
                        bool broadcast) {
  if (!data || byteLength <= 0) return false;
  return SendBits(BytesOf(data, byteLength), static_cast<uint32_t>(byteLength) * 8,
                  {priority, reliability, orderingChannel}, target, broadcast);
}

bool NetPeer::SendStream(const net::BitStream* stream, PacketPriority priority,
                         PacketReliability reliability, char orderingChannel, PlayerID target,
                         bool broadcast) {
  if (!stream || stream->numberOfBitsUsed <= 0) return false;
  return SendBits(stream->Bytes(), static_cast<uint32_t>(stream->numberOfBitsUsed),
                  {priority, reliability, orderingChannel}, target, broadcast);
}

// SendBytes and SendStream both end here. True from the queue means that the message was accepted
// for sending and says nothing of its arrival.
bool NetPeer::SendBits(std::span<const uint8_t> data, uint32_t bitCount, SendOptions options,
                       PlayerID target, bool broadcast) {
  PeerCore& core = *core_;
  if (core.recordCount == 0 || !IsActive()) return false;
  if (!broadcast && target == UNASSIGNED_PLAYER_ID) return false;
  if (!broadcast) {
    // A single target without a direct link goes to the router, if one is set, and the router's
    // answer is returned. The pointer is read once into a local, because ClearRouter may null it
    // on another thread between the test and the call.
    if (RouterInterface* router = core.router; router && !core.FindActive(target)) {
      return router->RouteMessage(reinterpret_cast<const char*>(data.data()), bitCount,
                                  options.priority, options.reliability, options.channel, target);
    }
  }
  core.QueueSendCommand(BufferedCommandStruct::Kind::Send, data, bitCount, options, target,
                        broadcast, ConnectState::Idle);
  return true;
}

// Remote calls are run here, on the calling thread, and are not handed out. The loop goes on after
// one, so null means that no packet is waiting, and an application that reads until null leaves
// none behind.
Packet* NetPeer::PopPacket() {
  PeerCore& core = *core_;
  while (Packet* packet = core.TakePacket()) {
    // A call may follow a time prefix, and its id is then the first byte after the prefix. The
    // strict comparison makes sure that this byte exists.
    const bool isRpc =
        (packet->byteLength > 0 && packet->bytes[0] == ID_RPC_CALL) ||
        (packet->byteLength > kTimePrefixBytes && packet->bytes[0] == ID_TIME_PREFIX &&
         packet->bytes[kTimePrefixBytes] == ID_RPC_CALL);
    if (!isRpc) return packet;
    // A call without a sender is dropped unrun.
    if (packet->senderId != UNASSIGNED_PLAYER_ID) {
      HandleRpcMessage({packet->bytes, packet->byteLength}, packet->senderId);
    }
    // Freed only now, since the handler was given a view of the packet's own bytes.
    FreePacket(packet);
  }
  return nullptr;
}

void NetPeer::FreePacket(Packet* packet) { DeletePacket(packet); }

uint16_t NetPeer::GetPeerCapacity() const { return core_->recordCount; }

// Goes to the core at once, past the command queue that SendBits fills.
bool NetPeer::SendNow(const net::BitStream& message, SendOptions options, PlayerID target,
                      bool broadcast) {
  if (message.numberOfBitsUsed <= 0) return false;
  return core_->SendNow(message.Bytes(), static_cast<uint32_t>(message.numberOfBitsUsed), options,
                        target, broadcast, GetClockUs());
}

// One command carries the message once for all the slots. The slots name the receivers, so the
// target stays unassigned.
void NetPeer::QueueToSlots(const net::BitStream& message, SendOptions options,
                           std::span<const uint16_t> slots) {
  if (message.numberOfBitsUsed <= 0 || !IsActive() || slots.empty()) return;
  core_->QueueSendCommand(BufferedCommandStruct::Kind::SendToSlots, message.Bytes(),
                          static_cast<uint32_t>(message.numberOfBitsUsed), options,
                          UNASSIGNED_PLAYER_ID, false, ConnectState::Idle, slots);
}

// Either way the close is only queued. Without a notification a bare close command goes in, and no
// notice is sent from here.
void NetPeer::CloseConnection(PlayerID target, bool sendDisconnectionNotification,
                              uint8_t orderingChannel) {
  PeerCore& core = *core_;
  if (target == UNASSIGNED_PLAYER_ID || core.recordCount == 0 || !IsActive()) return;
  if (sendDisconnectionNotification) {
    core.SendDisconnectNotice(target, false, orderingChannel);
  } else {
    core.QueueSendCommand(BufferedCommandStruct::Kind::Close, {}, 0, {}, target, false,
                          ConnectState::Idle);
  }
}

void NetPeer::SendDisconnectNotice(PlayerID target, bool now, uint8_t orderingChannel) {
  core_->SendDisconnectNotice(target, now, orderingChannel);
}

int NetPeer::GetIndexFromPlayerID(PlayerID address) const {
  // Read under the lock: a stop on another thread may destroy the record.
  const std::shared_lock lock(core_->lookupMutex);
  // The `Own` look-ups are used where `lookupMutex` is already held, and FindActive and FindAny
  // where it is not.
  const ConnectionRecord* record = core_->FindActiveOwn(address);
  return record ? record->index : -1;
}

PlayerID NetPeer::GetPlayerIDFromIndex(int index) const {
  const PeerCore& core = *core_;
  const std::shared_lock lock(core.lookupMutex);
  if (index < 0 || static_cast<size_t>(index) >= core.records.size()) return UNASSIGNED_PLAYER_ID;
  const ConnectionRecord& record = *core.records[index];
  if (!record.IsActive() || record.State() != ConnectState::Connected) return UNASSIGNED_PLAYER_ID;
  const PlayerID address = record.Address();
  // A server's game may still hold the slot's last system, whom a kick or a ban must not miss.
  return core.role != PeerRole::Server || address == GetPlayerIDOfSlot(index)
             ? address
             : UNASSIGNED_PLAYER_ID;
}

// On a server this gives the address recorded for the slot, which may differ from the one in the
// slot's record. Unlike GetPlayerIDFromIndex it does not ask whether the slot is connected.
PlayerID NetPeer::GetPlayerIDOfSlot(int index) const {
  const PeerCore& core = *core_;
  const std::shared_lock lock(core.lookupMutex);
  if (index < 0 || static_cast<size_t>(index) >= core.records.size()) return UNASSIGNED_PLAYER_ID;
  if (core.role == PeerRole::Server) {
    // Relaxed order is enough, as the whole address is in this one value and no other data is
    // reached through it.
    return PlayerID::FromKey(core.knownAddressOfSlot[index].load(std::memory_order_relaxed));
  }
  return core.records[index]->Address();
}

// No lock is held when this returns, and Disconnect destroys the records, so the pointer must not
// be kept across a stop.
ConnectionRecord* NetPeer::FindRecord(PlayerID address, bool onlyActive) const {
  return onlyActive ? core_->FindActive(address) : core_->FindAny(address);
}

bool NetPeer::IsConnectedTo(PlayerID address, bool anyOther) const {
  const std::shared_lock lock(core_->lookupMutex);
  for (const auto& record : core_->records) {
    if (!record->IsActive() || record->State() != ConnectState::Connected) continue;
    // The inequality works as an exclusive or: it accepts the address itself, or with `anyOther`
    // every address but that one. With links to A and B, asking for others than A is true because
    // of B; with A alone it is false.
    if ((record->Address() == address) != anyOther) return true;
  }
  return false;
}

void NetPeer::WakeForQueuedSends() { core_->WakeForQueuedSends(); }

uint32_t NetPeer::CompletedCycles() const {
  return core_->completedCycles.load(std::memory_order_acquire);
}

int64_t NetPeer::TakeLongestCycleUs() { return core_->longestCycleUs.Take(); }

RefusedRecords NetPeer::RefusedWhileBehind() const {
  // Two separate reads, so the pair may come from either side of an update. That is enough for a
  // report but not for exact sums.
  return {core_->droppedWhileBehind.load(std::memory_order_relaxed),
          core_->heldBackWhileBehind.load(std::memory_order_relaxed)};
}

NetPeer::BandwidthRange NetPeer::LinkBandwidthRange() const {
  return {core_->fewestLinkBps.load(std::memory_order_relaxed),
          core_->mostLinkBps.load(std::memory_order_relaxed)};
}

uint64_t NetPeer::RefusedDatagrams() const {
  return core_->refusedDatagrams.load(std::memory_order_relaxed);
}

void NetPeer::AwaitHandedOffSends() const {
  // The network thread makes and destroys the lanes under the same lock.
  const std::lock_guard lock(core_->lanesMutex);
  // The lock is held through the wait, so the lanes cannot be destroyed under it. Without lanes
  // this returns at once.
  if (core_->sendLanes) core_->sendLanes->AwaitHandedOff();
}

size_t NetPeer::SendLanesInUse() const { return core_->lanesInUse.load(std::memory_order_relaxed); }

void NetPeer::ForceSendLanes(size_t count) {
  core_->forcedLaneCount.store(count, std::memory_order_relaxed);
}

void NetPeer::AddToBanList(const char* ip, uint32_t milliseconds) {
  core_->AddBan(ip, milliseconds);
}

void NetPeer::RemoveFromBanList(const char* ip) {
  if (ip) core_->bans.Remove(ip);
}

void NetPeer::ClearBanList() { core_->bans.Clear(); }

bool NetPeer::IsBanned(const char* ip) {
  return ip && core_->bans.IsBanned(ip, GetClockUs() / 1000);
}

void NetPeer::Ping(const char* host, uint16_t remotePort, bool onlyReplyOnAcceptingConnections) {
  const std::optional<uint32_t> address = SocketLayer::ResolveHostName(host);
  if (!address || core_->socket < 0) return;
  // One id byte and four bytes of clock, low byte first whatever the machine: a clock of 1000 is
  // sent as E8 03 00 00. The ping needs an open socket but no link.
  std::array<uint8_t, 5> ping{onlyReplyOnAcceptingConnections ? uint8_t{ID_PING_OFFLINE_OPEN_ONLY}
                                                              : uint8_t{ID_PING_OFFLINE}};
  StoreLittleEndian(GetClockMs(), &ping[1]);
  core_->SendRaw(ping, {*address, remotePort}, /*withHooks=*/true);
}

// The result points to the core's single copy, which the next call overwrites whatever address it
// asks for, so it must be read before then.
net::BitStream* NetPeer::GetStaticData(PlayerID address) {
  PeerCore& core = *core_;
  // A copy: the network thread writes a record's when the other end sends it.
  const std::shared_lock records(core.lookupMutex);
  const net::BitStream* source = &core.ownStaticData;
  if (address != core.ownAddress) {
    // Inactive records count too, so the data of a system whose link has ended can still be read
    // while its record keeps the address. SetStaticData writes to active ones only.
    const ConnectionRecord* record = core.FindAnyOwn(address);
    if (!record) return nullptr;
    source = &record->staticData;
  }
  const std::lock_guard lock(core.staticDataMutex);
  core.staticDataCopy.Clear();
  core.staticDataCopy.WriteBytes(source->Bytes());
  return &core.staticDataCopy;
}

// Changes only what is stored here; SendStaticDataTo is what sends it. Null or empty data leaves
// the entry empty, and an unknown address is ignored.
void NetPeer::SetStaticData(PlayerID address, const char* data, int length) {
  PeerCore& core = *core_;
  // The look-up's lock before the static data's, as everywhere.
  const std::shared_lock records(core.lookupMutex);
  net::BitStream* target = nullptr;
  if (address == core.ownAddress) {
    target = &core.ownStaticData;
  } else if (ConnectionRecord* record = core.FindActiveOwn(address)) {
    target = &record->staticData;
  }
  if (!target) return;
  const std::lock_guard lock(core.staticDataMutex);
  target->Clear();
  if (data && length > 0) target->WriteBytes(data, length);
}

void NetPeer::SendStaticDataTo(PlayerID target) { core_->SendStaticData(target, false); }

void NetPeer::SetOfflinePingResponse(const char* data, uint32_t length) {
  PeerCore& core = *core_;
  const std::lock_guard lock(core.offlinePingMutex);
  core.offlinePingResponse.Clear();
  if (data && length > 0) core.offlinePingResponse.WriteBytes(data, static_cast<int>(length));
}

PlayerID NetPeer::GetInternalID() const { return core_->ownAddress; }

// An unassigned target matches every record, so it gives the external address of the first active
// link. If no match is active, the last inactive match answers: an inactive X before an active Y
// gives Y, and X alone gives X.
PlayerID NetPeer::GetExternalID(PlayerID target) const {
  const PeerCore& core = *core_;
  const std::shared_lock lock(core.lookupMutex);
  std::optional<PlayerID> lastInactive;
  for (const auto& record : core.records) {
    if (target != UNASSIGNED_PLAYER_ID && record->Address() != target) continue;
    if (record->IsActive()) return record->ExternalAddress();
    lastInactive = record->ExternalAddress();
  }
  return lastInactive.value_or(UNASSIGNED_PLAYER_ID);
}

unsigned NetPeer::GetNumberOfAddresses() const {
  return static_cast<unsigned>(SocketLayer::ListLocalAddresses().size());
}

const char* NetPeer::GetLocalIP(unsigned index) const {
  const std::vector<std::string> local = SocketLayer::ListLocalAddresses();
  // Indexes above 9 read the tenth address. Past the end of the list the text is empty: index 12
  // with three addresses gives "".
  index = std::min(index, 9u);
  return ThreadText(index < local.size() ? local[index] : std::string());
}

const char* NetPeer::PlayerIDToDottedIP(PlayerID address) const {
  return ThreadText(address.FormatAddress(/*withPort=*/false));
}

void NetPeer::IPToPlayerID(const char* host, uint16_t port, PlayerID* out) const {
  if (host && out) *out = MakePlayerID(host, port);
}

void NetPeer::AllowConnectionResponseIPMigration(bool allow) {
  const std::lock_guard lock(core_->deliveryLock);
  core_->allowIpMigration = allow;
}

void NetPeer::AdvertiseSystem(const char* host, uint16_t remotePort, const char* data,
                              int dataLength) {
  // Data over the limit is refused whole and not cut, and nothing tells the caller.
  if (!IsActive() || !host || dataLength < 0 || dataLength > kMaxOfflineDataBytes) return;
  const std::optional<uint32_t> address = SocketLayer::ResolveHostName(host);
  if (!address) return;
  std::vector<uint8_t> advert{ID_OFFLINE_ADVERT};
  if (data && dataLength > 0) {
    const std::span<const uint8_t> bytes = BytesOf(data, dataLength);
    advert.insert(advert.end(), bytes.begin(), bytes.end());
  } else {
    // Without data a single zero follows the id, so the receiver finds at least one byte after it.
    advert.push_back(0);
  }
  core_->SendRaw(advert, {*address, remotePort}, /*withHooks=*/true);
}

// The plugin is kept by pointer and not owned: it must stay alive until RemovePlugin has returned.
// Adding it twice has no effect and gives no second callback.
void NetPeer::AddPlugin(PluginInterface* plugin) {
  PeerCore& core = *core_;
  if (!plugin) return;
  {
    const std::lock_guard lock(core.pluginsMutex);
    if (std::ranges::find(core.plugins, plugin) != core.plugins.end()) return;
    core.plugins.push_back(plugin);
    core.hasPlugins.store(true, std::memory_order_release);
  }
  // Called after the lock is released, so that the callback may itself add or remove plugins.
  plugin->OnPluginAdded(this);
}

void NetPeer::RemovePlugin(PluginInterface* plugin) {
  PeerCore& core = *core_;
  const auto found = std::ranges::find(core.plugins, plugin);
  if (!plugin || found == core.plugins.end()) return;
  plugin->OnPluginRemoved(this);
  // Once this returns the network thread calls the module no more.
  const std::lock_guard lock(core.pluginsMutex);
  // Searched again, because OnPluginRemoved may have changed the list and made the first iterator
  // invalid.
  const auto removed = std::ranges::find(core.plugins, plugin);
  if (removed == core.plugins.end()) return;
  *removed = core.plugins.back();
  // The last plugin has filled the gap, which changes the order of calls: removing A from A, B, C
  // leaves C, B.
  core.plugins.pop_back();
  core.hasPlugins.store(!core.plugins.empty(), std::memory_order_release);
}

// Ownership goes back to the peer, so the caller must not free the packet after this.
void NetPeer::RequeuePacket(Packet* packet, bool atFront) {
  if (!packet) return;
  // It is counted again when it is taken again.
  PeerCore& core = *core_;
  // A separate load and store, not one atomic step, and `received` takes no lock below: call this
  // on the thread that calls PopPacket.
  core.packetsTaken.store(core.packetsTaken.load(std::memory_order_relaxed) - 1,
                          std::memory_order_relaxed);
  if (atFront) {
    core_->received.push_front(packet);
  } else {
    core_->received.push_back(packet);
  }
}

void NetPeer::SetRouter(RouterInterface* router) { core_->router = router; }

void NetPeer::ClearRouter(RouterInterface* router) {
  RouterInterface* expected = router;
  // Clears the router only if it is still the given one, so that a late call for an old router
  // cannot remove its successor.
  core_->router.compare_exchange_strong(expected, nullptr);
}

NetTime NetPeer::RemoteTimeToLocal(PlayerID address, NetTime remoteTime) const {
  // The offset is how far the other clock is ahead: a remote time of 5000 with an offset of 1200
  // is 3800 here.
  return remoteTime - core_->BestClockOffset(address);
}
