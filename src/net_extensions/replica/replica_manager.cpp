#include "net_extensions/replica/replica_manager.h"

#include <vector>

#include "net/peer/net_peer_interface.h"
#include "net/wire/message_ids.h"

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
ReplicaManager* CreateReplicaManager() { return new ReplicaManager(); }

void DestroyReplicaManager(ReplicaManager* manager) { delete manager; }
