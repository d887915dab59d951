#include "net_extensions/replica/replica_manager.h"

#include <algorithm>

#include "net/peer/net_peer_interface.h"
#include "net/peer/packet.h"
#include "net/wire/message_ids.h"

namespace {

constexpr int kTimePrefixBytes = 5;

}  // namespace

void WriteNetworkObjectId(net::BitStream& stream, NetworkObjectId id) {
  if (NetworkObjectId::IncludesPlayerId()) {
    stream.Write(id.playerId.binaryAddress);
    stream.Write(id.playerId.port);
  }
  stream.Write(id.localId);
}

bool ReadNetworkObjectId(net::BitStream& stream, NetworkObjectId& id) {
  NetworkObjectId read;
  if (NetworkObjectId::IncludesPlayerId() &&
      (!stream.Read(read.playerId.binaryAddress) || !stream.Read(read.playerId.port))) {
    return false;
  }
  if (!stream.Read(read.localId)) return false;
  id = read;
  return true;
}

int ReplicaManager::ParticipantStructComp(const PlayerID& key,
                                          const std::unique_ptr<ParticipantStruct>& participant) {
  const uint64_t a = key.Key();
  const uint64_t b = participant->playerId.Key();
  return a < b ? -1 : a == b ? 0 : 1;
}

ReplicaManager::ReplicaManager() : findObject_(&NetworkIDGenerator::FindObject) {}

ReplicaManager::~ReplicaManager() { Clear(); }

void ReplicaManager::OnConnectionClosed(NetPeerInterface* /*peer*/, PlayerID address) {
  closed_.Add(address);
}

void ReplicaManager::RemoveClosedParticipants() {
  for (const PlayerID playerId : closed_.Take()) RemoveParticipant(playerId);
}

void ReplicaManager::AddParticipant(PlayerID playerId) {
  if (playerId == UNASSIGNED_PLAYER_ID || participants_.Contains(playerId)) return;
  auto participant = std::make_unique<ParticipantStruct>();
  participant->playerId = playerId;
  if (autoConstructForNewParticipants_) {
    for (const RegisteredReplica& entry : registry_) {
      participant->commandList.Insert(entry.replica,
                                      ReplicaCommand{entry.replica, REPLICA_COMMAND_CONSTRUCT});
    }
  }
  participants_.Insert(playerId, std::move(participant));
}

void ReplicaManager::RemoveParticipant(PlayerID playerId) {
  if (playerId == UNASSIGNED_PLAYER_ID) return;
  participants_.Remove(playerId);
}

ReplicaManager::ParticipantStruct* ReplicaManager::FindParticipant(PlayerID playerId) {
  auto* const found = participants_.Lookup(playerId);
  return found != nullptr ? found->get() : nullptr;
}

void ReplicaManager::RegisterReplica(Replica* replica) {
  if (replica == nullptr) return;
  registry_.Insert(replica, RegisteredReplica{replica});
}

void ReplicaManager::UnregisterReplica(Replica* replica) {
  if (registry_.Remove(replica) == DataStructures::kNoIndex) return;
  for (auto& participant : participants_) {
    participant->commandList.Remove(replica);
    participant->remoteList.Remove(replica);
  }
}

void ReplicaManager::AllowReplicaOperations(Replica* replica, uint8_t mask) {
  RegisterReplica(replica);
  if (auto* const entry = registry_.Lookup(replica)) entry->allowedOperations |= mask;
}

void ReplicaManager::ForbidReplicaOperations(Replica* replica, uint8_t mask) {
  RegisterReplica(replica);
  if (auto* const entry = registry_.Lookup(replica)) {
    entry->allowedOperations = static_cast<uint8_t>(entry->allowedOperations & ~mask);
  }
}

bool ReplicaManager::IsConstructedFor(Replica* replica, PlayerID playerId) {
  const ParticipantStruct* const participant = FindParticipant(playerId);
  return participant != nullptr && participant->remoteList.Contains(replica);
}

bool ReplicaManager::IsInScopeFor(Replica* replica, PlayerID playerId) {
  ParticipantStruct* const participant = FindParticipant(playerId);
  if (participant == nullptr) return false;
  const RemoteReplica* const remote = participant->remoteList.Lookup(replica);
  return remote != nullptr && remote->inScope != 0;
}

void ReplicaManager::Clear() {
  participants_.Clear();
  registry_.Clear();
}

ReplicaManager::ReplicaCommand& ReplicaManager::CommandFor(ParticipantStruct& participant,
                                                           Replica* replica) {
  if (ReplicaCommand* const command = participant.commandList.Lookup(replica)) return *command;
  return participant
      .commandList[participant.commandList.Insert(replica, ReplicaCommand{replica, 0})];
}

template <typename Change>
void ReplicaManager::ForEachMatching(PlayerID playerId, bool broadcast, Change change) {
  for (auto& participant : participants_) {
    if (Matches(participant->playerId, playerId, broadcast)) change(*participant);
  }
}

void ReplicaManager::Construct(Replica* replica, bool isCopy, PlayerID playerId, bool broadcast) {
  if (replica == nullptr) return;
  RegisterReplica(replica);
  ForEachMatching(playerId, broadcast, [&](ParticipantStruct& participant) {
    if (participant.remoteList.Contains(replica)) return;
    if (ReplicaCommand* const command = participant.commandList.Lookup(replica)) {
      command->command = static_cast<uint8_t>((command->command | REPLICA_COMMAND_CONSTRUCT) &
                                              ~REPLICA_COMMAND_MARK_CONSTRUCTED);
    } else {
      participant.commandList.Insert(
          replica, ReplicaCommand{replica, isCopy ? REPLICA_COMMAND_MARK_CONSTRUCTED
                                                  : REPLICA_COMMAND_CONSTRUCT});
    }
  });
}

void ReplicaManager::SetScope(Replica* replica, bool inScope, PlayerID playerId, bool broadcast) {
  if (replica == nullptr) return;
  RegisterReplica(replica);
  const uint8_t set = inScope ? REPLICA_COMMAND_SCOPE_TRUE : REPLICA_COMMAND_SCOPE_FALSE;
  const uint8_t cleared = inScope ? REPLICA_COMMAND_SCOPE_FALSE : REPLICA_COMMAND_SCOPE_TRUE;
  ForEachMatching(playerId, broadcast, [&](ParticipantStruct& participant) {
    ReplicaCommand& command = CommandFor(participant, replica);
    command.command = static_cast<uint8_t>((command.command | set) & ~cleared);
  });
}

void ReplicaManager::SignalSerializeNeeded(Replica* replica, PlayerID playerId, bool broadcast) {
  if (replica == nullptr) return;
  RegisterReplica(replica);
  ForEachMatching(playerId, broadcast, [&](ParticipantStruct& participant) {
    CommandFor(participant, replica).command |= REPLICA_COMMAND_SERIALIZE;
  });
}

void ReplicaManager::Send(NetPeerInterface* peer, const net::BitStream& message, PlayerID target,
                          PacketPriority priority, PacketReliability reliability) {
  if (peer == nullptr) return;  // Not attached: the request is carried out without a message.
  peer->SendStream(&message, priority, reliability, static_cast<char>(sendChannel_), target, false);
}

void ReplicaManager::Destruct(Replica* replica, PlayerID playerId, bool broadcast) {
  if (replica == nullptr || !registry_.Contains(replica)) return;
  bool isStillReferred = false;
  // Walks a copy of the addresses, since `WriteDestruction` may change the participants.
  std::vector<PlayerID> order;
  order.reserve(participants_.Size());
  for (const auto& participant : participants_) order.push_back(participant->playerId);
  for (const PlayerID address : order) {
    ParticipantStruct* participant = FindParticipant(address);
    if (participant == nullptr) continue;
    if (!Matches(address, playerId, broadcast)) {
      isStillReferred = isStillReferred || participant->commandList.Contains(replica) ||
                        participant->remoteList.Contains(replica);
      continue;
    }
    const RegisteredReplica* const entry = registry_.Lookup(replica);
    if (entry == nullptr) return;  // Unregistered by a replica's own call.
    const NetworkObjectId id = replica->GetNetworkObjectId();
    if (id != UNASSIGNED_OBJECT_ID && (entry->allowedOperations & ALLOW_SEND_DESTRUCT) != 0 &&
        peer_ != nullptr) {
      net::BitStream message;
      message.Write(uint8_t{ID_REPLICA_DESTRUCT});
      WriteNetworkObjectId(message, id);
      replica->WriteDestruction(&message, address);
      Send(peer_, message, address);
      participant = FindParticipant(address);
      if (participant == nullptr) continue;
    }
    participant->commandList.Remove(replica);
    participant->remoteList.Remove(replica);
  }
  if (!isStillReferred) UnregisterReplica(replica);
}

void ReplicaManager::Update(NetPeerInterface* peer) {
  RemoveClosedParticipants();
  NetTime time = 0;
  bool hasTime = false;
  // Walks by address: the step may remove or add participants through the replicas' calls.
  for (size_t index = 0; index < participants_.Size();) {
    const PlayerID playerId = participants_[index]->playerId;
    UpdateParticipant(peer, playerId, time, hasTime);
    ApplyReceived(playerId);
    const auto [at, found] = participants_.Find(playerId);
    index = found ? at + 1 : at;
  }
}

void ReplicaManager::UpdateParticipant(NetPeerInterface* peer, PlayerID playerId, NetTime& time,
                                       bool& hasTime) {
  // Each of these gives null once a call into a replica or handler has removed what it names.
  const auto participant = [&] { return FindParticipant(playerId); };
  Replica* replica = nullptr;
  const auto command = [&]() -> ReplicaCommand* {
    ParticipantStruct* const p = participant();
    return p != nullptr ? p->commandList.Lookup(replica) : nullptr;
  };
  const auto remote = [&]() -> RemoteReplica* {
    ParticipantStruct* const p = participant();
    return p != nullptr ? p->remoteList.Lookup(replica) : nullptr;
  };
  const auto allows = [&](uint8_t operation) {
    const RegisteredReplica* const entry = registry_.Lookup(replica);
    return entry != nullptr && (entry->allowedOperations & operation) != 0;
  };
  const auto hasBit = [&](uint8_t bit) {
    const ReplicaCommand* const c = command();
    return c != nullptr && (c->command & bit) != 0;
  };
  const auto changeBits = [&](uint8_t set, uint8_t cleared) {
    if (ReplicaCommand* const c = command()) {
      c->command = static_cast<uint8_t>((c->command | set) & ~cleared);
    }
  };
  const auto addRemote = [&] {
    if (ParticipantStruct* const p = participant()) {
      p->remoteList.Insert(replica, RemoteReplica{replica, uint8_t{defaultScope_}, 0});
    }
  };
  // After a call out, the rest of the command's step is skipped when the call ended it.
  const auto isGone = [&] { return command() == nullptr || !registry_.Contains(replica); };
  constexpr uint8_t kAllBits = 0xFF;
  constexpr uint8_t kScopeBits = REPLICA_COMMAND_SCOPE_TRUE | REPLICA_COMMAND_SCOPE_FALSE;

  net::BitStream data;
  for (size_t index = 0;;) {
    ParticipantStruct* p = participant();
    if (p == nullptr || index >= p->commandList.Size()) break;
    replica = p->commandList[index].replica;
    // The next command is the first one above this replica, whatever the calls below change.
    const auto next = [&] {
      ParticipantStruct* const q = participant();
      if (q == nullptr) return index;
      const auto [at, found] = q->commandList.Find(replica);
      return found ? at + 1 : at;
    };
    if (!hasTime) {
      time = GetClockMs();
      hasTime = true;
    }

    // Construction.
    if (hasBit(REPLICA_COMMAND_CONSTRUCT)) {
      if (!allows(ALLOW_SEND_CONSTRUCT)) {
        changeBits(0, kAllBits);
      } else {
        data = net::BitStream();
        bool includeTimestamp = false;
        const ReplicaResult result =
            replica->WriteConstruction(time, playerId, &data, &includeTimestamp);
        if (result == REPLICA_PROCESS_LATER || isGone()) {
          index = next();
          continue;
        }
        if (result == REPLICA_PROCESSED) {
          net::BitStream message;
          if (includeTimestamp) {
            message.Write(uint8_t{ID_TIME_PREFIX});
            message.Write(time);
          }
          message.Write(uint8_t{ID_REPLICA_CONSTRUCT});
          const NetworkObjectId id = replica->GetNetworkObjectId();
          message.Write(id != UNASSIGNED_OBJECT_ID);
          if (id != UNASSIGNED_OBJECT_ID) WriteNetworkObjectId(message, id);
          message.AppendAllFrom(data);
          Send(peer, message, playerId);
          changeBits(0, REPLICA_COMMAND_CONSTRUCT);
          addRemote();
        } else {
          changeBits(0, kAllBits);
        }
      }
    } else if (hasBit(REPLICA_COMMAND_MARK_CONSTRUCTED)) {
      changeBits(0, REPLICA_COMMAND_MARK_CONSTRUCTED);
      addRemote();
    }

    // Download complete, once every construction of the participant has gone out.
    p = participant();
    if (p == nullptr) break;
    if (p->callDownloadComplete == 1 &&
        std::none_of(p->commandList.begin(), p->commandList.end(), [](const ReplicaCommand& c) {
          return (c.command & REPLICA_COMMAND_CONSTRUCT) != 0;
        })) {
      if (sendDownloadCompleteHandler_ == nullptr) {
        p->callDownloadComplete = 0;
      } else {
        data = net::BitStream();
        const ReplicaResult result = sendDownloadCompleteHandler_(&data, time, playerId, this);
        if (result == REPLICA_PROCESSED && participant() != nullptr) {
          net::BitStream message;
          message.Write(uint8_t{ID_REPLICA_DOWNLOAD_COMPLETE});
          message.AppendAllFrom(data);
          Send(peer, message, playerId);
        }
        p = participant();
        if (p == nullptr) break;
        if (result != REPLICA_PROCESS_LATER) p->callDownloadComplete = 0;
        if (isGone()) {
          index = next();
          continue;
        }
      }
    }

    // Scope.
    if (remote() == nullptr) {
      index = next();
      continue;
    }
    if (hasBit(kScopeBits)) {
      if (replica->GetNetworkObjectId() == UNASSIGNED_OBJECT_ID) {
        index = next();
        continue;
      }
      const bool newScope = hasBit(REPLICA_COMMAND_SCOPE_TRUE);
      RemoteReplica* const record = remote();
      if (record == nullptr) {
        index = next();
        continue;
      }
      if (!allows(ALLOW_SEND_SCOPE_CHANGE)) {
        changeBits(0, kScopeBits);
        record->inScope = newScope;
      } else if (record->inScope == uint8_t{newScope}) {
        // Already so: the request is done and nothing goes out.
        changeBits(0, kScopeBits);
      } else {
        data = net::BitStream();
        const ReplicaResult result = replica->WriteScopeChange(newScope, &data, time, playerId);
        if (isGone()) {
          index = next();
          continue;
        }
        if (result == REPLICA_PROCESSED) {
          net::BitStream message;
          message.Write(uint8_t{ID_REPLICA_SCOPE_CHANGE});
          WriteNetworkObjectId(message, replica->GetNetworkObjectId());
          message.AppendAllFrom(data);
          Send(peer, message, playerId);
          if (RemoteReplica* const after = remote()) after->inScope = newScope;
          changeBits(REPLICA_COMMAND_SERIALIZE, kScopeBits);
        } else if (result == REPLICA_CANCEL_PROCESS) {
          changeBits(0, kScopeBits);
        } else if (!newScope) {
          index = next();
          continue;
        }
      }
    }

    // State.
    if (hasBit(REPLICA_COMMAND_SERIALIZE) &&
        replica->GetNetworkObjectId() != UNASSIGNED_OBJECT_ID) {
      const RemoteReplica* record = remote();
      if (record == nullptr) {
        index = next();
        continue;
      }
      if (record->inScope == 0 || !allows(ALLOW_SEND_SERIALIZE)) {
        changeBits(0, REPLICA_COMMAND_SERIALIZE);
      } else {
        for (;;) {
          data = net::BitStream();
          bool includeTimestamp = false;
          PacketPriority priority = PacketPriority::High;
          PacketReliability reliability = PacketReliability::ReliableOrdered;
          const ReplicaResult result =
              replica->SerializeState(&includeTimestamp, &data, record->lastSendTime, &priority,
                                      &reliability, time, playerId);
          RemoteReplica* const after = remote();
          if (after == nullptr || isGone()) break;
          if (result == REPLICA_PROCESSED || result == REPLICA_PROCESS_REPEAT) {
            after->lastSendTime = time;
            net::BitStream message;
            if (includeTimestamp) {
              message.Write(uint8_t{ID_TIME_PREFIX});
              message.Write(time);
            }
            message.Write(uint8_t{ID_REPLICA_SERIALIZE});
            WriteNetworkObjectId(message, replica->GetNetworkObjectId());
            message.AppendAllFrom(data);
            Send(peer, message, playerId);
          }
          if (result == REPLICA_PROCESS_REPEAT) {
            record = after;
            continue;
          }
          if (result == REPLICA_PROCESSED || result == REPLICA_CANCEL_PROCESS) {
            changeBits(0, REPLICA_COMMAND_SERIALIZE);
          }
          break;
        }
      }
    }
    index = next();
  }

  if (ParticipantStruct* const p = participant()) {
    p->commandList.RemoveIf([](const ReplicaCommand& c) { return c.command == 0; });
  }
}

void ReplicaManager::ApplyReceived(PlayerID playerId) {
  for (;;) {
    ParticipantStruct* participant = FindParticipant(playerId);
    if (participant == nullptr || participant->receivedQueue.IsEmpty()) return;
    std::unique_ptr<ReceivedCommand> received = std::move(participant->receivedQueue.Peek());
    participant->receivedQueue.Pop();
    ParticipantStruct* const sender = FindParticipant(received->playerId);
    if (sender == nullptr) continue;  // Its participant has gone: freed unapplied.
    if (HandleReceivedCommand(sender, received.get()) == REPLICA_PROCESS_LATER) {
      if (ParticipantStruct* const after = FindParticipant(playerId)) {
        after->receivedQueue.PushFront(std::move(received));
      }
      return;
    }
  }
}

ReplicaResult ReplicaManager::HandleReceivedCommand(ParticipantStruct* participant,
                                                    ReceivedCommand* command) {
  if (participant == nullptr || command == nullptr) return REPLICA_CANCEL_PROCESS;
  NetworkIDGenerator* const object = findObject_(command->networkObjectId);
  Replica* const replica = dynamic_cast<Replica*>(object);
  const RegisteredReplica* const entry = registry_.Lookup(replica);
  if (object != nullptr && entry == nullptr) return REPLICA_CANCEL_PROCESS;
  const auto allows = [&](uint8_t operation) {
    return entry != nullptr && (entry->allowedOperations & operation) != 0;
  };
  net::BitStream* const in = command->stream.get();
  const PlayerID sender = command->playerId;
  switch (command->messageId) {
    case ID_REPLICA_CONSTRUCT:
      if (object != nullptr || receiveConstructionHandler_ == nullptr) {
        return REPLICA_CANCEL_PROCESS;
      }
      return receiveConstructionHandler_(in, command->timestamp, command->networkObjectId, sender,
                                         this);
    case ID_REPLICA_DESTRUCT:
      return allows(ALLOW_RECEIVE_DESTRUCT) ? replica->ReadDestruction(in, sender)
                                            : REPLICA_CANCEL_PROCESS;
    case ID_REPLICA_SCOPE_CHANGE:
      return allows(ALLOW_RECEIVE_SCOPE_CHANGE) ? replica->ReadScopeChange(in, sender)
                                                : REPLICA_CANCEL_PROCESS;
    case ID_REPLICA_SERIALIZE: {
      if (!allows(ALLOW_RECEIVE_SERIALIZE)) return REPLICA_CANCEL_PROCESS;
      const ReplicaResult result =
          replica->DeserializeState(in, command->timestamp, entry->lastDeserializeTime, sender);
      // The replica may have unregistered itself during the call.
      if (RegisteredReplica* const after = registry_.Lookup(replica);
          after != nullptr && result == REPLICA_PROCESSED) {
        after->lastDeserializeTime = GetClockMs();
      }
      return result;
    }
    case ID_REPLICA_DOWNLOAD_COMPLETE:
      return receiveDownloadCompleteHandler_ != nullptr
                 ? receiveDownloadCompleteHandler_(in, sender, this)
                 : REPLICA_CANCEL_PROCESS;
    default:
      return REPLICA_CANCEL_PROCESS;
  }
}

PluginReceiveResult ReplicaManager::OnReceive(NetPeerInterface* /*peer*/, Packet* packet) {
  if (packet == nullptr || packet->byteLength == 0 || packet->bytes == nullptr) {
    return PluginReceiveResult::ContinueProcessing;
  }
  const bool hasTimePrefix = packet->bytes[0] == ID_TIME_PREFIX;
  if (hasTimePrefix && packet->byteLength <= kTimePrefixBytes) {
    return PluginReceiveResult::StopAndFree;
  }
  const uint8_t messageId = packet->bytes[hasTimePrefix ? kTimePrefixBytes : 0];
  const PlayerID sender = packet->senderId;
  switch (messageId) {
    case ID_CONNECT_COMPLETE:
    case ID_CONNECT_ACCEPTED:
      if (autoAddNewConnections_) AddParticipant(sender);
      return PluginReceiveResult::ContinueProcessing;
    case ID_DISCONNECT_NOTICE:
    case ID_CONNECTION_DROPPED:
      RemoveParticipant(sender);
      return PluginReceiveResult::ContinueProcessing;
    case ID_REPLICA_CONSTRUCT:
    case ID_REPLICA_DESTRUCT:
    case ID_REPLICA_SCOPE_CHANGE:
    case ID_REPLICA_SERIALIZE:
    case ID_REPLICA_DOWNLOAD_COMPLETE:
      break;
    default:
      return PluginReceiveResult::ContinueProcessing;
  }
  if (messageId == ID_REPLICA_DOWNLOAD_COMPLETE && receiveDownloadCompleteHandler_ == nullptr) {
    return PluginReceiveResult::StopAndFree;
  }

  auto stream = std::make_unique<net::BitStream>(packet->bytes, packet->byteLength, false);
  stream->SetBitsUsed(
      static_cast<int>(std::min<uint64_t>(packet->bitLength, uint64_t{packet->byteLength} * 8)));
  ReceivedCommand received{sender, UNASSIGNED_OBJECT_ID, messageId, 0, nullptr};
  if (hasTimePrefix) {
    stream->SkipBits(8);
    if (!stream->Read(received.timestamp)) return PluginReceiveResult::StopAndFree;
  }
  stream->SkipBits(8);
  bool hasId = messageId != ID_REPLICA_DOWNLOAD_COMPLETE;
  if (messageId == ID_REPLICA_CONSTRUCT && !stream->Read(hasId)) {
    return PluginReceiveResult::StopAndFree;
  }
  if (hasId && !ReadNetworkObjectId(*stream, received.networkObjectId)) {
    return PluginReceiveResult::StopAndFree;
  }
  ParticipantStruct* participant = FindParticipant(sender);
  if (participant == nullptr) return PluginReceiveResult::StopAndFree;
  received.stream = std::move(stream);

  if (participant->receivedQueue.IsEmpty()) {
    if (HandleReceivedCommand(participant, &received) != REPLICA_PROCESS_LATER) {
      return PluginReceiveResult::StopAndFree;
    }
    participant = FindParticipant(sender);
    if (participant == nullptr) return PluginReceiveResult::StopAndFree;
  }
  // Waits behind the earlier messages with what is left of it; the packet goes back to the peer.
  auto queued = std::make_unique<ReceivedCommand>();
  queued->playerId = received.playerId;
  queued->networkObjectId = received.networkObjectId;
  queued->messageId = received.messageId;
  queued->timestamp = received.timestamp;
  queued->stream = std::make_unique<net::BitStream>();
  queued->stream->AppendAllFrom(*received.stream);
  participant->receivedQueue.Push(std::move(queued));
  return PluginReceiveResult::StopAndFree;
}

ReplicaManager* CreateReplicaManager() { return new ReplicaManager(); }

void DestroyReplicaManager(ReplicaManager* manager) { delete manager; }
