/*
 * Carries a peer's sends towards its links, finds connection records by address, and passes
 * received packets to the user. A send is either queued as a command for the network thread or put
 * into the links at once under the delivery lock; immediate sends and held sends to slots both end
 * in `QueueInLink`. Held sends are shared out among the link crew when they are many, and their
 * commands go back to the queue only after the last use. Received packets are taken in batches,
 * have their times converted, and pass the modules before the caller gets them.
 */
#include "net/peer/peer_core.h"

#include <sys/eventfd.h>

#include <algorithm>

#include "base/byte_order.h"

#include "net/peer/net_peer.h"
#include "net/peer/plugin_interface.h"
#include "net/wire/message_ids.h"

PeerCore::PeerCore(NetPeer& owner, PeerRole peerRole, NetHost& netHost)
    : peer(owner),
      role(peerRole),
      host(netHost),
      wakeSignal(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PeerCore::~PeerCore() = default;

void PeerCore::OnDeliveryRecord(InternalPacket* record, uint32_t datagramNumber, PlayerID address,
                                NetTime time, bool sent) {
  ForEachPlugin([&](PluginInterface* plugin) {
    plugin->OnDeliveryRecord(record, datagramNumber, address, time, sent);
  });
}

ConnectionRecord* PeerCore::FindActive(PlayerID address) const {
  if (address == UNASSIGNED_PLAYER_ID) return nullptr;
  const std::shared_lock lock(lookupMutex);
  return FindActiveOwn(address);
}

ConnectionRecord* PeerCore::FindActiveOwn(PlayerID address) const {
  if (address == UNASSIGNED_PLAYER_ID) return nullptr;
  const std::optional<uint16_t> slot = lookup.Find(address.Key());
  return slot ? records[*slot].get() : nullptr;
}

ConnectionRecord* PeerCore::FindAny(PlayerID address) const {
  const std::shared_lock lock(lookupMutex);
  return FindAnyOwn(address);
}

ConnectionRecord* PeerCore::FindAnyOwn(PlayerID address) const {
  if (address == UNASSIGNED_PLAYER_ID) return nullptr;
  if (ConnectionRecord* active = FindActiveOwn(address)) return active;
  // The look-up holds active records only, so a miss costs a walk over every slot. When several
  // inactive records last held the address, the lowest slot wins.
  for (const auto& record : records) {
    if (record->Address() == address) return record.get();
  }
  return nullptr;
}

uint32_t PeerCore::CountConnectedIncoming() const {
  uint32_t count = 0;
  for (const auto& record : records) {
    count += record->IsActive() && !record->initiatedLocally &&
             record->State() == ConnectState::Connected;
  }
  return count;
}

void PeerCore::QueueSendCommand(BufferedCommandStruct::Kind kind, std::span<const uint8_t> data,
                                uint32_t bitCount, SendOptions options, PlayerID target,
                                bool broadcast, ConnectState stateToSet,
                                std::span<const uint16_t> slots, NetTime timeoutMs) {
  // The queue allows one producer, and this mutex makes the many sending threads act as one.
  const std::lock_guard lock(sendWriteMutex);
  BufferedCommandStruct& command = *sendQueue.WriteLock();
  // The queue reuses its commands, so each field is written, even those that this kind does not
  // need; one left out would keep the value of an earlier command.
  command.kind = kind;
  command.data.assign(data.begin(), data.end());
  command.bitCount = bitCount;
  command.options = options;
  command.target = target;
  command.broadcast = broadcast;
  command.stateToSet = stateToSet;
  command.slots.assign(slots.begin(), slots.end());
  command.timeoutMs = timeoutMs;
  command.packetsTaken = packetsTaken.load(std::memory_order_relaxed);
  sendQueue.WriteUnlock();
  // Counted only after `WriteUnlock`, so that a thread that reads the new count finds the command
  // readable. The flag comes last, so that a wake is not spent before there is something to take.
  queuedCommands.fetch_add(1, std::memory_order_release);
  sendsQueued.store(true, std::memory_order_release);
}

void PeerCore::ClearSendQueue() {
  const std::lock_guard lock(sendWriteMutex);
  sendQueue.Clear();
  // An empty queue means that as many commands were taken as were queued; without this the
  // discarded ones would count as waiting for good.
  takenCommands = queuedCommands.load(std::memory_order_relaxed);
}

void PeerCore::WakeForQueuedSends() {
  // The exchange tests and clears in one step, so of several threads that call this together only
  // one pays for the system call.
  if (sendsQueued.exchange(false, std::memory_order_acq_rel)) EndRest();
}

void PeerCore::EndRest() {
  if (!wakeSignal.IsOpen()) return;
  const uint64_t one = 1;
  // The result may be ignored: a non-blocking event counter refuses a write only when it is nearly
  // full, and then it is signalled already.
  [[maybe_unused]] const ssize_t written = write(wakeSignal.Get(), &one, sizeof one);
}

bool PeerCore::QueueInLink(ConnectionRecord& record, const OutgoingMessage& message,
                           int64_t timeUs) {
  const bool queued = record.delivery.QueueMessage(message, mtu, timeUs);
  if (IsReliable(message.options.reliability)) {
    record.lastReliableSend = static_cast<NetTime>(timeUs / 1000);
  }
  return queued;
}

bool PeerCore::SendNowTo(ConnectionRecord& record, std::span<const uint8_t> data, uint32_t bitCount,
                         SendOptions options, int64_t timeUs) {
  // Counts the plain bytes, before any encoding, since the table describes the data as the sender
  // gave it.
  if (frequencyCounting) {
    for (const uint8_t byte : data) ++frequencyTable[byte];
    bytesSentBeforeCompression += static_cast<uint32_t>(data.size());
  }
  // The tree encodes whole bytes, so from here on the length in bits is that of the encoding and
  // no longer `bitCount`.
  if (!outgoingTree) return QueueInLink(record, {data.data(), bitCount, options}, timeUs);
  net::BitStream encoded;
  outgoingTree->EncodeBytes(data, encoded);
  bytesSentAfterCompression += static_cast<uint32_t>(encoded.BytesUsed());
  return QueueInLink(
      record, {encoded.Bytes().data(), static_cast<uint32_t>(encoded.numberOfBitsUsed), options},
      timeUs);
}

// A crowd's ticks queue millions of relays a second, most of the network thread's work: each link
// takes in its own on the member of the crew that sends for it, in the order that they were
// queued. A few are not worth waking the crew for, and the compression's table and counters are
// shared by all links.
void PeerCore::SendHeldToSlots(int64_t timeUs) {
  constexpr size_t kMinSendsForCrew = 512;
  size_t sends = 0;
  for (const BufferedCommandStruct* command : heldSlotSends) sends += command->slots.size();
  // The work is measured in recipients, not commands: 8 commands to 64 slots each make 512 sends
  // and reach the crew, while 500 commands to one slot each do not.
  const bool isCrewed = linkCrew && linkCrew->Members() > 1 && sends >= kMinSendsForCrew &&
                        !frequencyCounting && !outgoingTree;
  if (isCrewed) {
    if (memberOfSlot.size() != records.size() || memberOfSlotCrew != linkCrew->Members()) {
      memberOfSlotCrew = linkCrew->Members();
      memberOfSlot.resize(records.size());
      for (size_t slot = 0; slot < records.size(); ++slot) {
        memberOfSlot[slot] = static_cast<uint8_t>(linkCrew->MemberOf(static_cast<uint16_t>(slot)));
      }
    }
    GroupHeldBySlot();
    auto work = [&](size_t member) { QueueHeldOfMember(member, timeUs); };
    linkCrew->Each(work);
  } else {
    for (const BufferedCommandStruct* command : heldSlotSends) {
      for (const uint16_t slot : command->slots) {
        if (slot >= records.size()) continue;
        ConnectionRecord& record = *records[slot];
        // The sender chose the slots some time ago, so each is tested again now: it may have been
        // freed since, or given to a system that the sender did not yet know.
        if (record.IsActive() && record.State() == ConnectState::Connected &&
            record.IsLifeKnownAt(command->packetsTaken)) {
          SendNowTo(record, command->data, command->bitCount, command->options, timeUs);
        }
      }
    }
  }
  for (BufferedCommandStruct* command : heldSlotSends) {
    // Must follow the sending on both paths, because `heldMessages` points into the commands'
    // `data`, which this may free and the queue may then overwrite. One `ReadUnlock` for each held
    // command, in the order they were taken.
    command->LetGoOfSpareBuffers();
    sendQueue.ReadUnlock();
  }
  heldSlotSends.clear();
}

// Between two relays to one link a member would queue dozens to others, and among a thousand links
// the link's state would have left the member's cache: so the relays are first grouped by
// recipient, in a counting pass and a placing pass over the queue, keeping the queue's order
// within each, and each member then queues a link's relays one after another.
void PeerCore::GroupHeldBySlot() {
  const size_t slotCount = records.size();
  heldMessages.clear();
  heldPacketsTaken.clear();
  // An example with three slots, command 0 to slots 0 and 2, command 1 to slot 2. Counting one
  // place up gives 0, 1, 0, 2, and summing gives the starts 0, 1, 1 and the total 3. Placing fills
  // `heldBySlot` with 0, 0, 1 and leaves the ends 1, 1, 3, so slot 2 has the run from 1 to 3 and
  // slot 1 an empty one.
  heldEnds.assign(slotCount + 1, 0);
  for (const BufferedCommandStruct* command : heldSlotSends) {
    heldMessages.emplace_back(command->data.data(), command->bitCount, command->options);
    heldPacketsTaken.push_back(command->packetsTaken);
    for (const uint16_t slot : command->slots) {
      if (slot < slotCount) ++heldEnds[slot + 1];
    }
  }
  for (size_t slot = 1; slot <= slotCount; ++slot) heldEnds[slot] += heldEnds[slot - 1];
  heldBySlot.resize(heldEnds[slotCount]);
  // Placing moves each slot's end from where its run starts to where it ends.
  for (uint32_t index = 0; index < heldSlotSends.size(); ++index) {
    for (const uint16_t slot : heldSlotSends[index]->slots) {
      // Skips the same slots as the counting pass did; a difference between the two would push one
      // run into the next or past the end of the array.
      if (slot < slotCount) heldBySlot[heldEnds[slot]++] = index;
    }
  }
}

// Nothing is counted or encoded while a crew works, so each relay goes straight into its link.
void PeerCore::QueueHeldOfMember(size_t member, int64_t timeUs) {
  const uint8_t* const memberOf = memberOfSlot.data();
  // A copy, which unlike the member no call below can change, so it stays in a register.
  const std::span<const std::unique_ptr<ConnectionRecord>> slotRecords(records);
  uint32_t begin = 0;
  for (size_t slot = 0; slot < slotRecords.size(); ++slot) {
    const uint32_t end = heldEnds[slot];
    if (begin != end && memberOf[slot] == member) {
      ConnectionRecord& record = *slotRecords[slot];
      if (record.IsActive() && record.State() == ConnectState::Connected) {
        for (uint32_t at = begin; at < end; ++at) {
          const uint32_t command = heldBySlot[at];
          if (record.IsLifeKnownAt(heldPacketsTaken[command])) {
            QueueInLink(record, heldMessages[command], timeUs);
          }
        }
      }
    }
    // Moves on past other members' runs and empty ones too, since a run begins where that of the
    // slot before ends.
    begin = end;
  }
}

bool PeerCore::SendNow(std::span<const uint8_t> data, uint32_t bitCount, SendOptions options,
                       PlayerID target, bool broadcast, int64_t timeUs) {
  // The lock is recursive, so `SendDisconnectNotice` may call this while it holds it.
  const std::lock_guard lock(deliveryLock);
  if (!broadcast) {
    ConnectionRecord* record = FindActive(target);
    if (!record || IsClosing(record->State())) return false;
    return SendNowTo(*record, data, bitCount, options, timeUs);
  }
  bool queued = false;
  for (const auto& record : records) {
    // In a broadcast `target` is the one system left out.
    if (record->IsActive() && !IsClosing(record->State()) && record->Address() != target) {
      // `|=` does not short-circuit, so the remaining links still get the message once one has
      // taken it.
      queued |= SendNowTo(*record, data, bitCount, options, timeUs);
    }
  }
  return queued;
}

bool PeerCore::SendRaw(std::span<const uint8_t> datagram, PlayerID target, bool withHooks) {
  if (withHooks) {
    // Modules see the datagram as it was before a client scrambles it.
    ForEachPlugin([&](PluginInterface* plugin) {
      plugin->OnDatagramSent(reinterpret_cast<const char*>(datagram.data()),
                             static_cast<unsigned>(datagram.size() * 8), target);
    });
  }
  int result;
  if (role != PeerRole::Client) {
    result = transport->SendOne(socket, datagram, target);
  } else {
    std::array<uint8_t, SocketLayer::kMaxDatagramBytes + 1> scrambled;
    // Scrambling adds one byte, for which the buffer has room; a longer datagram has to be turned
    // away before anything is written.
    if (datagram.size() > SocketLayer::kMaxDatagramBytes) return false;
    ScrambleDatagram(datagram, target.port, scrambled.data());
    result = transport->SendOne(socket, {scrambled.data(), datagram.size() + 1}, target);
  }
  if (result == SocketLayer::kRefused) refusedDatagrams.fetch_add(1, std::memory_order_relaxed);
  return result == SocketLayer::kSent;
}

void PeerCore::SendDisconnectNotice(PlayerID target, bool now, uint8_t orderingChannel) {
  if (target == UNASSIGNED_PLAYER_ID) return;
  const uint8_t notice = ID_DISCONNECT_NOTICE;
  const SendOptions options{PacketPriority::High, PacketReliability::Unreliable,
                            static_cast<char>(orderingChannel)};
  if (!now) {
    QueueSendCommand(BufferedCommandStruct::Kind::Send, {&notice, 1}, 8, options, target, false,
                     ConnectState::CloseWhenFlushed);
    return;
  }
  const std::lock_guard lock(deliveryLock);
  // The lock is held from the look-up to the change of state. The notice goes in first, since
  // `SendNow` turns away a record that is closing.
  ConnectionRecord* record = FindActive(target);
  if (!record) return;
  SendNow({&notice, 1}, 8, options, target, false, GetClockUs());
  record->connectState = ConnectState::CloseWhenFlushed;
}

void PeerCore::PingNow(PlayerID target, bool now) {
  if (stopped) return;
  net::BitStream ping;
  ping.Write(uint8_t{ID_PING_ONLINE});
  ping.Write(GetClockMs());
  const SendOptions options{PacketPriority::System, PacketReliability::Unreliable, 0};
  if (now) {
    // Five bytes: the id and a time of four.
    SendNow(ping.Bytes(), 8 * 5, options, target, false, GetClockUs());
  } else {
    QueueSendCommand(BufferedCommandStruct::Kind::Send, ping.Bytes(), 8 * 5, options, target, false,
                     ConnectState::Idle);
  }
}

void PeerCore::SendStaticData(PlayerID target, bool now) {
  net::BitStream message;
  message.Write(uint8_t{ID_STATIC_DATA});
  {
    // Held for the copy alone, so that the delivery lock is never taken inside it.
    const std::lock_guard lock(staticDataMutex);
    message.WriteBytes(ownStaticData.Bytes());
  }
  const SendOptions options{PacketPriority::System, PacketReliability::Reliable, 0};
  // Without a target the data goes to everyone, and the same unassigned address then excludes
  // nobody.
  const bool broadcast = target == UNASSIGNED_PLAYER_ID;
  const auto bits = static_cast<uint32_t>(message.numberOfBitsUsed);
  if (now) {
    SendNow(message.Bytes(), bits, options, target, broadcast, GetClockUs());
  } else if (!stopped) {
    QueueSendCommand(BufferedCommandStruct::Kind::Send, message.Bytes(), bits, options, target,
                     broadcast, ConnectState::Idle);
  }
}

void PeerCore::AddBan(const char* ip, uint32_t milliseconds) {
  if (!ip) return;
  // The expiry is a point on the peer's clock in milliseconds: at 5,000,000 µs, a ban of 3000 ends
  // at 8000. Zero milliseconds means a ban without end.
  const std::optional<int64_t> expiry =
      milliseconds == 0 ? std::nullopt : std::optional(GetClockUs() / 1000 + milliseconds);
  bans.Add(ip, expiry);
}

uint32_t PeerCore::BestClockOffset(PlayerID address) const {
  const std::shared_lock lock(lookupMutex);
  const ConnectionRecord* record = FindAnyOwn(address);
  if (!record) return 0;
  uint16_t lowest = kNoPing;
  uint32_t offset = 0;
  for (const PingEntry& entry : record->pingRing) {
    const uint16_t ping = entry.pingMs;
    // The first empty entry ends the search, as `lowest` starts at the same mark and any real ping
    // lies below it. Of pings 80, 45 and 45 the second entry gives the offset, since a tie does
    // not replace it. With no ping at all the offset stays 0.
    if (ping == kNoPing) break;
    if (ping < lowest) {
      lowest = ping;
      offset = entry.clockOffset;
    }
  }
  return offset;
}

Packet* PeerCore::TakePacket() {
  if (stopped) return nullptr;
  // The receiving thread is the one that adds and removes modules, so it reads them without a lock.
  for (PluginInterface* plugin : plugins) plugin->Update(&peer);
  while (true) {
    // A new batch is fetched only when the last is used up, which keeps packets in order and
    // leaves the lock alone meanwhile.
    if (received.empty()) {
      incoming.TakeAll(takenBatch);
      received.insert(received.end(), takenBatch.begin(), takenBatch.end());
    }
    if (received.empty()) return nullptr;
    Packet* packet = received.front();
    received.pop_front();
    // Only this thread writes the count, so a load and a store do, without the cost of an atomic
    // addition.
    packetsTaken.store(packetsTaken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // `kNoSlotIndex` never passes, being the largest value that `recordCount` can hold.
    if (packet->slotIndex < recordCount) {
      knownAddressOfSlot[packet->slotIndex].store(packet->senderId.Key(),
                                                  std::memory_order_relaxed);
    }
    // The next packet was written on the network thread's core; fetching its header now hides
    // that wait behind the handling of this one.
    if (!received.empty()) __builtin_prefetch(received.front());

    if (packet->byteLength >= kTimePrefixBytes && packet->bytes[0] == ID_TIME_PREFIX) {
      ConvertTimePrefix(packet->bytes + 1, packet->senderId);
    }
    // No call of this peer waits for a reply, so every reply is one that nobody awaits.
    if (packet->byteLength > 0 && packet->bytes[0] == ID_RPC_ANSWER) {
      DeletePacket(packet);
      continue;
    }
    bool isTaken = false;
    for (PluginInterface* plugin : plugins) {
      const PluginReceiveResult result = plugin->OnReceive(&peer, packet);
      // Only `StopAndFree` frees the packet here; any other result that ends the loop leaves it
      // with the module, and it must not be touched again.
      if (result == PluginReceiveResult::StopAndFree) DeletePacket(packet);
      if (result != PluginReceiveResult::ContinueProcessing) {
        isTaken = true;
        break;
      }
    }
    if (!isTaken) return packet;
  }
}

void PeerCore::ConvertTimePrefix(uint8_t* timeField, PlayerID sender) const {
  // Rewrites the time in place. Unsigned arithmetic wraps, so clocks far apart do no harm: 1000
  // less an offset of 400 gives 600, and 100 less 300 gives 4294967096. For an unknown sender the
  // offset is 0 and the time stays as sent.
  StoreLittleEndian(LoadLittleEndian<uint32_t>(timeField) - BestClockOffset(sender), timeField);
}
