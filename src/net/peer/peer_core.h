// The working parts of a `NetPeer`, and the map of its threads: which owns what, and where they
// meet. Each part below says its thread.
//
// Who owns what:
// - The user's thread (the game's main thread) starts, stops and configures the peer. Any thread
//   may queue sends and read the look-ups. The thread that calls `PopPacket` (the main thread, in
//   the server) is the receiving thread: it alone takes packets out of `incoming` and keeps
//   `received`.
// - The network thread, from `Run` to its end, owns the records (all but their atomic fields),
//   `activeSlots`, `arrivals`, `requests`, the socket's reading, the send lanes and the link crew.
//   Its work lies in files by subject:
//     network_thread.cpp         the cycle: the send queue, the links' turns, the rest, the wake
//     incoming_datagrams.cpp     what arrives: the socket, each datagram to its link, the links'
//                                messages into `incoming`
//     unconnected_datagrams.cpp  the datagrams outside every link: open requests and cookies, the
//                                answers to this peer's own requests, offline pings and adverts
//     connection_life.cpp        a record's assignment, keep-alive, time-outs, pings and drop
//     connection_setup.cpp and   the messages that a link carries for the peer itself: the
//     secure_handshake.cpp       handshake, pings, goodbyes and static data
// - The link crew (link_crew.h) runs the sending part of each link's turn (`DeliveryLayer::Tick`)
//   while the network thread, its member 0, holds the delivery lock and waits for the others. A
//   member works only on the delivery layers of its slots, the send lane of its own number and
//   `turnIdle` of its slots, and publishes its slots' `statistics`. It takes back from a link what
//   the lanes refused of its datagrams (the record's `refused`, which a lane's thread adds to). It
//   also takes a burst of sends to slots into its slots' links, reading `heldBySlot`, `heldEnds`,
//   `heldMessages` and `memberOfSlot`, which the network thread fills before the round and leaves
//   alone until it ends. With a module's hook or the network simulator on, the network thread does
//   it all, since those belong to one thread.
// - The sender threads (send_lanes.h) send the batches that the network thread hands them, each
//   on a socket of its own that only sends (`SocketLayer::OpenSenderOf`), and touch nothing else. A
//   server of more than one slot has up to `kMaxSendThreads` of them (network_thread.cpp), fewer on
//   a machine of fewer cores; a client, or a server of one slot, sends on the network thread.
// - A peer driven by its caller (`NetPeer::DriveFromCaller`, driven_cycles.cpp) has no network
//   thread, no crew beside it and no sender threads: the thread that calls `RunNetworkCycle` takes
//   the network thread's part, all of it, and its `transport` stands for the socket's reads and
//   writes.
// - How many lanes are in use, and as many members of the crew, follows the load: the network
//   thread judges it every `LaneCountJudge::kWindow` from the lanes' and its own busy shares, and
//   changes it only between two cycles. What a lane is handed after a change waits, on the lane's
//   thread, until every other lane has sent all it was handed before (`LaneGate`), so that a link
//   that moves to another lane keeps its order. The lanes and members out of use sleep, and no
//   round or hand-off wakes them. Link `slot` is filled by member `slot % n` and sent by lane
//   `slot % n`, `n` the count in use.
//
// Where they meet:
// - `sendQueue`: any thread writes it under `sendWriteMutex`; the network thread reads it
//   (`RunSendQueue`). The wake: a queued send sets `sendsQueued`, and `WakeForQueuedSends` (after
//   the game's tick) or `EndRest` (a stop) signals `wakeSignal`, which ends the network thread's
//   rest.
// - `incoming`: the network thread writes it (`PushPacket`), the receiving thread takes it a batch
//   at a time (`TakePacket`).
// - `newRequests`, under `requestMutex`: a connect writes it; the network thread moves it into
//   `requests`.
// - `deliveryLock`: every call into a record's delivery layer holds it, and so do the functions
//   marked "Under the delivery lock" and all that the network thread does in its cycle (and the
//   crew, which works while the network thread holds it), but for the socket read, the query hook,
//   the hand-off to the sender threads and the rest. It is taken by the network thread and by
//   immediate sends (`SendNow`, `SendDisconnectNotice` now); no other call of the game or a plug-in
//   takes it, since the network thread may hold it for a whole share of the links' turns. What the
//   game asks of the network side is instead a command in `sendQueue` or a copy that the network
//   side keeps current: a link's `statistics`, the atomic fields, and the parts under their own
//   small locks below.
// - Small locks, each held only for a copy: `passwordMutex` (`password`, `passwordLength`),
//   `staticDataMutex` (`ownStaticData` and each record's `staticData`), `pluginsMutex` (`plugins`,
//   changed under it by the user's thread and read under it by the network thread), `lanesMutex`
//   (`sendLanes` being made or destroyed, so that `AwaitHandedOffSends` may wait on them).
// - `lookup`, under `lookupMutex`: the network thread writes it as it assigns and drops records;
//   any thread reads it (`FindActive`), the network thread itself without the lock
//   (`FindActiveOwn`). `records` is made and destroyed under the same lock taken alone, so that
//   other threads may walk it under the lock shared.
// - Atomics: `stopped`, `threadRunning`, `occasionalPing`, `maxIncoming`, `recordCount`,
//   `activeCount`, `hasPlugins`, `frequencyCounting`, the compression counters, `queuedCommands`,
//   `router`, `completedCycles`, `packetsTaken` (which each send to slots reads as it is queued),
//   the counts of what was refused while the receiving thread fell behind, `forcedLaneCount`,
//   `lanesInUse`, the figures that the network thread notes for a benchmark (`longestCycleUs`,
//   `fewestLinkBps`, `mostLinkBps`, `refusedDatagrams`), and a record's atomic fields
//   (connection_record.h).
// - `bans` and the history of open requests, which every peer of the process shares, hold locks of
//   their own; `offlinePingMutex` guards `offlinePingResponse`.
// - `socket`, `records`, `ownAddress`, `threadSleepMs`, `mtu` and the compression trees change
//   only while the network thread is stopped.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/containers/flat_key_index.h"
#include "base/containers/single_producer_consumer.h"
#include "base/file_descriptor.h"
#include "base/peak_since_taken.h"
#include "base/resolver.h"
#include "crypto/rsa.h"
#include "net/delivery/connection_statistics.h"
#include "net/delivery/outgoing_message.h"
#include "net/net_host.h"
#include "net/peer/ban_list.h"
#include "net/peer/connection_record.h"
#include "net/peer/datagram_transport.h"
#include "net/peer/link_crew.h"
#include "net/peer/packet.h"
#include "net/peer/packet_handover.h"
#include "net/peer/peer_role.h"
#include "net/peer/rpc_table.h"
#include "net/peer/send_lanes.h"
#include "net/peer/socket_layer.h"
#include "net/peer/turn_order.h"
#include "net/wire/bit_stream.h"
#include "net/wire/huffman_encoding_tree.h"
#include "net/wire/send_options.h"
#include "net/wire/string_compressor.h"
#include "net/wire/string_table.h"

class NetPeer;
class PluginInterface;
class RouterInterface;

inline constexpr size_t kSecureKeyBits = 256;
inline constexpr size_t kCookieSecretBytes = 20;
inline constexpr size_t kMaxPasswordBytes = 255;
inline constexpr int kOpenRequestBytes = 3;

// A command from any thread to the network thread. Its buffers keep their storage between uses, so
// that steady traffic queues its sends without allocating; but only up to `kKeptBytes` each, and
// only while the command's last use filled a good share of it. The queue keeps about twice as many
// commands as its largest backlog of late (thousands, after a crowd's join or a gamemode change)
// and uses them in turn, so in time every one of them carries one of the rare large messages, such
// as one to every player: were each to keep the largest buffer that it ever carried, the queue
// would grow for hours.
struct BufferedCommandStruct {
  enum class Kind : uint8_t { Send, SendToSlots, Close, SetTimeout };

  static constexpr size_t kKeptBytes = 512;
  // A buffer is given back when its last use filled less than one part in this many of it.
  static constexpr size_t kLeastFilledShare = 4;

  // Once the command has been carried out.
  void LetGoOfSpareBuffers() {
    LetGoOfSpare(data);
    LetGoOfSpare(slots);
  }

  template <typename Item>
  static void LetGoOfSpare(std::vector<Item>& buffer) {
    // An empty one served a command of another kind, which says nothing of what it needs.
    const bool isLargelyUnused =
        !buffer.empty() && buffer.size() * kLeastFilledShare < buffer.capacity();
    // Assigning `{}` would keep the storage.
    if (buffer.capacity() * sizeof(Item) > kKeptBytes || isLargelyUnused) {
      buffer = std::vector<Item>();
    }
  }

  Kind kind = Kind::Send;
  std::vector<uint8_t> data;
  uint32_t bitCount = 0;
  SendOptions options;
  PlayerID target = UNASSIGNED_PLAYER_ID;
  bool broadcast = false;
  ConnectState stateToSet = ConnectState::Idle;  // Idle for none.
  std::vector<uint16_t> slots;                   // For `SendToSlots`.
  NetTime timeoutMs = 0;                         // For `SetTimeout`.
  // `PeerCore::packetsTaken` when the command was queued: a slot whose life began with a later
  // packet was not yet known to the sender, and is not among those meant.
  uint64_t packetsTaken = 0;
};

struct RequestedConnectionStruct {
  PlayerID target;
  NetTime nextTryMs = 0;
  uint8_t tries = 0;
  std::vector<uint8_t> password;
  bool cancelled = false;
};

struct CookieSecrets {
  NetTime expiryMs = 0;
  std::array<uint8_t, kCookieSecretBytes> current{};
  std::array<uint8_t, kCookieSecretBytes> previous{};
};

struct SecurityState {
  bool isOn = false;
  bool keysGeneratedLocally = false;
  std::optional<RsaPrivateKey<kSecureKeyBits>> privateKey;
  std::optional<RsaPublicKey<kSecureKeyBits>> expectedServerKey;
  CookieSecrets cookie;
};

struct PeerCore final : RecordObserver {
  PeerCore(NetPeer& owner, PeerRole peerRole, NetHost& netHost);
  ~PeerCore();

  // Shows the modules each record that a link writes or reads.
  void OnDeliveryRecord(InternalPacket* record, uint32_t datagramNumber, PlayerID address,
                        NetTime time, bool sent) override;

  // --- Any thread ---

  // The active record of `address` in constant time, or null.
  ConnectionRecord* FindActive(PlayerID address) const;
  // As `FindActive`, for the network thread: it alone writes the look-up while it runs, so its
  // own reads need no lock. Every datagram that arrives takes one.
  ConnectionRecord* FindActiveOwn(PlayerID address) const;
  // The active record, else the first inactive one that last held the address.
  ConnectionRecord* FindAny(PlayerID address) const;
  // As `FindAny`, with `lookupMutex` held by the caller, so that it may read the record: a stop
  // on another thread destroys the records under the lock.
  ConnectionRecord* FindAnyOwn(PlayerID address) const;
  static int IndexOf(const ConnectionRecord& record) { return record.index; }
  static DottedAddressText Dotted(PlayerID address) { return DottedAddress(address.binaryAddress); }

  void QueueSendCommand(BufferedCommandStruct::Kind kind, std::span<const uint8_t> data,
                        uint32_t bitCount, SendOptions options, PlayerID target, bool broadcast,
                        ConnectState stateToSet, std::span<const uint16_t> slots = {},
                        NetTime timeoutMs = 0);
  // Empties the send queue. Only while the network thread is stopped.
  void ClearSendQueue();
  // Ends the network thread's rest when sends have been queued since the last call, so that they
  // go out now. One call after a batch of sends costs one system call at most.
  void WakeForQueuedSends();
  // Ends the network thread's current or next rest, as a stop must.
  void EndRest();
  // Puts a message into the delivery layers of its recipients at once. True when one took it.
  bool SendNow(std::span<const uint8_t> data, uint32_t bitCount, SendOptions options,
               PlayerID target, bool broadcast, int64_t timeUs);
  bool SendNowTo(ConnectionRecord& record, std::span<const uint8_t> data, uint32_t bitCount,
                 SendOptions options, int64_t timeUs);
  // Puts the message, as it is to go, into the link of `record`.
  bool QueueInLink(ConnectionRecord& record, const OutgoingMessage& message, int64_t timeUs);
  // Fills `heldEnds`, `heldBySlot` and `heldMessages` from `heldSlotSends`.
  void GroupHeldBySlot();
  // Queues crew member `member`'s share of the grouped `heldSlotSends`, link by link.
  void QueueHeldOfMember(size_t member, int64_t timeUs);
  // Outside every link. Modules see it when `withHooks`. False when the socket refused it.
  bool SendRaw(std::span<const uint8_t> datagram, PlayerID target, bool withHooks);
  // Calls `call(plugin)` for each module, from a thread other than the one that adds and removes
  // them.
  template <typename Call>
  void ForEachPlugin(Call&& call) {
    if (!hasPlugins.load(std::memory_order_acquire)) return;
    const std::lock_guard lock(pluginsMutex);
    for (PluginInterface* plugin : plugins) call(plugin);
  }
  void SendDisconnectNotice(PlayerID target, bool now, uint8_t orderingChannel);
  void PingNow(PlayerID target, bool now);
  void SendStaticData(PlayerID target, bool now);
  void AddBan(const char* ip, uint32_t milliseconds);
  uint32_t BestClockOffset(PlayerID address) const;
  uint32_t CountConnectedIncoming() const;

  // --- The network thread ---

  // The cycle (network_thread.cpp).
  void Run();
  void RunCycle();
  // What `Run` sets up before its first cycle and takes down after its last, for a peer whose
  // caller runs the cycles (driven_cycles.cpp).
  void BeginDrivenCycles();
  void EndDrivenCycles();
  // Notes the range of the connected links' bandwidth.
  void LookAtBandwidths();
  // Between two cycles: sets the count of lanes in use, and of the crew's members, from the
  // processor time that the lanes and the network thread took in the window of `length` that ended.
  void JudgeLanes(std::chrono::steady_clock::duration length, std::chrono::nanoseconds networkBusy);
  // Between two cycles: puts `count` lanes in use, and as many members of the crew.
  void UseLanes(size_t count);
  // Waits between two cycles, reading the socket meanwhile; ends early when woken for queued sends.
  // The rest lasts from `from`, the machine's time when the cycle ended.
  void Rest(int milliseconds, std::chrono::steady_clock::time_point from);
  // Clears the wakes signalled so far.
  void TakeWakes();
  // With the delivery lock held in `lock`: lets it go, hands off what the links sent, reads the
  // socket, takes the lock again and passes on what arrived. False, without the lock, once the
  // thread is to stop.
  bool ReadBetweenShares(std::unique_lock<std::recursive_mutex>& lock);
  // How many commands the drain that begins now may take: those waiting, and as many again of
  // those that come meanwhile, but at least `kMinDrainCommands`, so that a game that queues faster
  // than the links take its sends in cannot hold the links from their turns.
  uint64_t DrainBudget() const;
  // Carries out queued commands until about `maxSends` messages have gone into links or
  // `commandsLeft` commands have been taken. True when the drain is over: the queue is empty or the
  // budget spent.
  bool RunSendQueue(size_t maxSends, uint64_t& commandsLeft);
  // Carries out every queued command.
  bool RunSendQueue() {
    uint64_t unlimited = UINT64_MAX;
    return RunSendQueue(SIZE_MAX, unlimited);
  }
  // Carries out the commands in `heldSlotSends`, then releases them from the queue (peer_core.cpp).
  void SendHeldToSlots(int64_t timeUs);
  // The turns of a share of the links: each link's start, its sending (on the crew), its end.
  void TakeTurns(std::span<const uint16_t> share, NetTime& nowMs, int64_t nowUs);

  // What arrives (incoming_datagrams.cpp).
  // Reads and handles every datagram that waits on the socket. False without a socket.
  bool ReceiveDatagram();
  void HandleRawDatagram(PlayerID sender, std::span<const uint8_t> datagram);
  // Passes on what the connected links that took datagrams in the last read have received.
  void HandOnArrivals();
  void HandOnMessages(ConnectionRecord& record, NetTime& nowMs);
  void PushPacket(std::span<const uint8_t> bytes, uint32_t bitLength, PlayerID sender,
                  uint16_t slotIndex);
  void PushNotice(uint8_t id, PlayerID sender, uint16_t slotIndex) {
    PushPacket({&id, 1}, 8, sender, slotIndex);
  }

  // Outside every link (unconnected_datagrams.cpp).
  bool HandleClientReply(PlayerID sender, std::span<const uint8_t> datagram);
  void HandleOpenRequest(PlayerID sender, std::span<const uint8_t> datagram);
  void HandleWithoutRecord(PlayerID sender, std::span<const uint8_t> datagram);
  void SendConnectRequest(ConnectionRecord& record, std::span<const uint8_t> password);
  void RunConnectionRequests(NetTime nowMs);

  // A record's life (connection_life.cpp).
  ConnectionRecord* AssignConnectionRecord(PlayerID address, ConnectState state);
  // Takes the record out of use at once, without a word to anybody.
  void DropConnection(ConnectionRecord& record);
  void BeginTurn(ConnectionRecord& record, NetTime nowMs, int64_t nowUs);
  // `isIdle`: the link had nothing to send or read in this turn.
  void EndTurn(ConnectionRecord& record, NetTime& nowMs, bool isIdle);

  // A link's messages for the peer itself (connection_setup.cpp, secure_handshake.cpp).
  // False when the record was dropped, and its further messages are not to be read.
  bool HandleMessage(ConnectionRecord& record, ReceivedMessage& message, NetTime& nowMs);
  // `isLinkNotice`: the delivery layer made the message; the remote system did not send it.
  bool HandleStateMessage(ConnectionRecord& record, std::span<const uint8_t> message,
                          uint32_t bitLength, bool isLinkNotice, NetTime& nowMs);
  void HandleConnectRequest(ConnectionRecord& record, std::span<const uint8_t> message);
  void SendChallenge(ConnectionRecord& record);
  bool ForwardChallengeAnswer(ConnectionRecord& record, std::span<const uint8_t> message);
  void HandleConnectAccepted(ConnectionRecord& record, std::span<const uint8_t> message);
  void HandlePong(ConnectionRecord& record, std::span<const uint8_t> message, NetTime& nowMs);
  void HandleSecureReply(ConnectionRecord& record, std::span<const uint8_t> message);
  void HandleSecureConfirm(ConnectionRecord& record, std::span<const uint8_t> message);
  void SendSecureReply(ConnectionRecord& record);
  std::array<uint8_t, kSha1DigestBytes> CookieFor(PlayerID address,
                                                  const std::array<uint8_t, 20>& secret) const;
  void RenewCookieSecret();
  void DropAndBan(ConnectionRecord& record);

  RecordObserver* Observer() { return hasPlugins.load(std::memory_order_acquire) ? this : nullptr; }
  LinkRole DeliveryRole() const {
    return role == PeerRole::Server ? LinkRole::GameServer : LinkRole::Peer;
  }

  // --- The receiving thread ---

  Packet* TakePacket();
  void ConvertTimePrefix(uint8_t* timeField, PlayerID sender) const;

  NetPeer& peer;
  const PeerRole role;
  NetHost& host;
  StringCompressor::Reference stringCompressor;
  StringTable::Reference stringTable;

  std::atomic<bool> stopped = true;
  std::atomic<bool> threadRunning = false;
  std::atomic<bool> occasionalPing = false;
  std::atomic<uint16_t> maxIncoming = 0;
  std::atomic<uint16_t> recordCount = 0;
  std::vector<std::unique_ptr<ConnectionRecord>> records;
  // Those with `hasArrivals` set; the network thread's own.
  std::vector<ConnectionRecord*> arrivals;
  std::atomic<uint32_t> activeCount = 0;
  // The slots of the active records in ascending order, so that a cycle visits only those: the
  // records are large and scattered, and testing each one's flag costs a cache miss per slot.
  // The network thread's own, like the records.
  std::vector<uint16_t> activeSlots;

  mutable std::shared_mutex lookupMutex;
  // The slot of each active address, by `PlayerID::Key`.
  FlatKeyIndex lookup;

  // The delivery lock (see the map above). The judge, which runs under it, may send again, so one
  // thread may take it twice.
  mutable std::recursive_mutex deliveryLock;

  std::mutex staticDataMutex;
  net::BitStream ownStaticData;  // Under `staticDataMutex`.
  std::mutex offlinePingMutex;
  net::BitStream offlinePingResponse;
  mutable std::mutex passwordMutex;
  std::array<uint8_t, kMaxPasswordBytes> password{};  // Under `passwordMutex`.
  uint8_t passwordLength = 0;                         // Under `passwordMutex`.
  PlayerID ownAddress = UNASSIGNED_PLAYER_ID;
  PeerBanList bans;
  // A hook may add or remove a module, so one thread may take it twice.
  std::recursive_mutex pluginsMutex;
  std::vector<PluginInterface*> plugins;
  std::atomic<bool> hasPlugins = false;  // `plugins` is not empty.

  std::array<uint32_t, 256> frequencyTable{};
  std::unique_ptr<HuffmanEncodingTree> incomingTree;
  std::unique_ptr<HuffmanEncodingTree> outgoingTree;
  std::atomic<uint32_t> bytesSentBeforeCompression = 0;
  std::atomic<uint32_t> bytesReceivedBeforeDecoding = 0;
  std::atomic<uint32_t> bytesSentAfterCompression = 0;
  std::atomic<uint32_t> bytesReceivedAfterDecoding = 0;
  std::atomic<bool> frequencyCounting = false;

  std::mutex sendWriteMutex;
  DataStructures::SingleProducerConsumer<BufferedCommandStruct> sendQueue;
  // The commands written to `sendQueue` so far, and (the network thread's) those taken.
  std::atomic<uint64_t> queuedCommands = 0;
  uint64_t takenCommands = 0;
  // Set with each queued send; the next `WakeForQueuedSends` clears it and signals `wakeSignal`,
  // an event counter that the network thread watches while it rests.
  std::atomic<bool> sendsQueued = false;
  FileDescriptor wakeSignal;

  std::mutex requestMutex;
  std::vector<RequestedConnectionStruct> newRequests;  // Under `requestMutex`.
  std::deque<RequestedConnectionStruct> requests;      // The network thread's.

  RpcTable rpcTable;
  int mtu = kMaxMtu;
  int threadSleepMs = 0;
  int socket = -1;
  // Where the socket is read and written; chosen before the peer starts.
  DatagramTransport* transport = &SocketTransport();
  // The caller runs the cycles (`NetPeer::DriveFromCaller`); no network thread is started.
  bool isDriven = false;
  std::atomic<RouterInterface*> router = nullptr;
  double simulatedMaxSendBps = 0;
  uint16_t simulatedMinExtraPing = 0;
  uint16_t simulatedExtraPingVariance = 0;
  SecurityState security;
  bool allowIpMigration = false;
  int splitProgressInterval = 0;
  int unreliableLifetimeMs = 0;

  PacketHandover incoming;
  // The packets pushed into `incoming` so far, and those of them that the receiving thread has
  // taken out. A record's life begins with the number of the next packet pushed, the notice of its
  // assignment on a server, so a send to slots queued before the receiving thread took that notice
  // was meant for an earlier life of the slot: the sending side drops it there, since a freed slot
  // is the first to be given again, perhaps while the game still holds its last player. Both start
  // again with the peer.
  uint64_t packetsPushed = 0;              // The network thread's.
  std::atomic<uint64_t> packetsTaken = 0;  // Written by the receiving thread alone.
  // While the receiving thread leaves this many packets waiting, a stalled game's, what connected
  // links send is refused before it is acknowledged; the counts grow meanwhile.
  size_t maxWaitingPackets = 0;
  // By slot, the sender of the last packet of that slot that the receiving thread took: the system
  // that the game knows in it, on a server, while the network thread may have given the slot to
  // another. Written by the receiving thread alone; made with the records.
  std::unique_ptr<std::atomic<uint64_t>[]> knownAddressOfSlot;
  std::atomic<uint64_t> droppedWhileBehind = 0;
  std::atomic<uint64_t> heldBackWhileBehind = 0;
  // The receiving thread's: the packets taken from `incoming` and not yet passed on, and the
  // array that the last batch came in.
  std::deque<Packet*> received;
  std::vector<Packet*> takenBatch;

  std::thread thread;
  std::atomic<uint32_t> completedCycles = 0;
  // The datagrams that the system would not take, on any of the peer's sockets.
  std::atomic<uint64_t> refusedDatagrams = 0;
  PeakSinceTaken longestCycleUs;  // On the machine's clock, the rest left out.
  // Of the connected links, at the last look; -1 while there were none.
  std::atomic<int64_t> fewestLinkBps = -1;
  std::atomic<int64_t> mostLinkBps = -1;
  Unscrambler unscrambler;
  std::unique_ptr<ReceiveBatch> receiveBatch = std::make_unique<ReceiveBatch>();
  // The network thread's, for as long as it runs; made and destroyed under `lanesMutex`.
  std::mutex lanesMutex;
  std::optional<SendLanes> sendLanes;
  std::optional<LinkCrew> linkCrew;
  std::optional<LaneCountJudge> laneJudge;
  // Set by any thread: the count of lanes to use from the next cycle on, or 0 to follow the load.
  std::atomic<size_t> forcedLaneCount = 0;
  // The count in use, for any thread to read; 0 while the network thread does not run.
  std::atomic<size_t> lanesInUse = 0;
  TurnOrder turnOrder;
  std::vector<uint16_t> turnSlots;  // The cycle's active slots, in `turnOrder`.
  std::vector<uint8_t> turnIdle;    // By slot; each written by its member of the crew.
  // Sends to slots taken from `sendQueue` and not yet released, in their order.
  std::vector<BufferedCommandStruct*> heldSlotSends;
  // `heldSlotSends` grouped by recipient: the indexes of the commands to slot s, in the queue's
  // order, run in `heldBySlot` from `heldEnds[s - 1]` (0 for the first slot) up to `heldEnds[s]`.
  std::vector<uint32_t> heldEnds;
  std::vector<uint32_t> heldBySlot;
  std::vector<OutgoingMessage> heldMessages;  // One for each of `heldSlotSends`.
  std::vector<uint64_t> heldPacketsTaken;     // Of each of `heldSlotSends`, beside its message.
  // `LinkCrew::MemberOf` of each slot, for `QueueHeldOfMember`, for a crew of
  // `memberOfSlotCrew` members in use: made again only when that changes.
  std::vector<uint8_t> memberOfSlot;
  size_t memberOfSlotCrew = 0;
  // The caller's copies of what `CollectStatistics` and `GetStaticData` last returned.
  ConnectionStatistics summedStatistics{};
  ConnectionStatistics collectedStatistics{};
  net::BitStream staticDataCopy;
};
