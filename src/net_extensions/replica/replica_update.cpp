// The replica manager's update pass, which turns the queued requests into messages, and the
// messages of other managers, applied as they arrive or queued behind a waiting one.
#include "net_extensions/replica/replica_manager.h"

#include <algorithm>
#include <memory>

#include "net/peer/net_peer_interface.h"
#include "net/peer/packet.h"
#include "net/wire/message_ids.h"

// The stream carries no mark of which form was written, so both systems need the same
// `IncludesPlayerId` setting. With different settings the reader would take address bits for the
// local id, or the reverse.
void WriteNetworkObjectId(net::BitStream& stream, NetworkObjectId id) {
  if (NetworkObjectId::IncludesPlayerId()) {
    stream.Write(id.playerId.binaryAddress);
    stream.Write(id.playerId.port);
  }
  stream.Write(id.localId);
}

// Fills a local copy first, so `id` keeps its old value when the stream runs out halfway.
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

// Closed participants go first, so the pass builds no messages for them. For each remaining one,
// its own requests are sent before the messages it has waiting are applied.
void ReplicaManager::Update(NetPeerInterface* peer) {
  RemoveClosedParticipants();
  // Shared by all participants of this update: the first command found reads the clock, and an
  // update without commands never does. The separate flag leaves 0 usable as a time.
  NetTime time = 0;
  bool hasTime = false;
  // Walks by address: the step may remove or add participants through the replicas' calls.
  for (size_t index = 0; index < participants_.Size();) {
    // A copy, because the step below may free the participant that holds the address.
    const PlayerID playerId = participants_[index]->playerId;
    UpdateParticipant(peer, playerId, time, hasTime);
    ApplyReceived(playerId);
    // Where the address is gone, the position found is that of the next higher one. With A, B, C
    // and B removed in its own step, the search gives 1, which is now C. With A removed instead, B
    // sits at 0 and the walk goes on at 1, again C.
    const auto [at, found] = participants_.Find(playerId);
    index = found ? at + 1 : at;
  }
}

// Takes each command through fixed stages: construction, download complete, scope, state. Each
// stage relies on the one before, so one command can construct an object, bring it into scope and
// send its state in a single update. A stage that must wait leaves its bits set for a later
// update.
void ReplicaManager::UpdateParticipant(NetPeerInterface* peer, PlayerID playerId, NetTime& time,
                                       bool& hasTime) {
  // Each of these gives null once a call into a replica or handler has removed what it names.
  const auto participant = [&] { return FindParticipant(playerId); };
  // The lambdas below capture this by reference, so they work on whichever command the loop has
  // reached.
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
  // Sets before it clears, so a bit named in both ends up clear. Does nothing once the command is
  // gone.
  const auto changeBits = [&](uint8_t set, uint8_t cleared) {
    if (ReplicaCommand* const c = command()) {
      c->command = static_cast<uint8_t>((c->command | set) & ~cleared);
    }
  };
  // The record starts with a last send time of 0, which the first `SerializeState` call for this
  // participant receives.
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
      // The index no longer matters here: the loop finds no participant and ends.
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
      // Without permission the whole command ends, along with any scope or state request queued in
      // it.
      if (!allows(ALLOW_SEND_CONSTRUCT)) {
        changeBits(0, kAllBits);
      } else {
        data = net::BitStream();
        bool includeTimestamp = false;
        const ReplicaResult result =
            replica->WriteConstruction(time, playerId, &data, &includeTimestamp);
        // The construct bit stays set, which also holds back the download-complete message below.
        if (result == REPLICA_PROCESS_LATER || isGone()) {
          index = next();
          continue;
        }
        if (result == REPLICA_PROCESSED) {
          net::BitStream message;
          // The timestamp must lead the message, but whether it is wanted is known only after the
          // call. That is why the replica writes into `data`, which is appended last.
          if (includeTimestamp) {
            message.Write(uint8_t{ID_TIME_PREFIX});
            message.Write(time);
          }
          message.Write(uint8_t{ID_REPLICA_CONSTRUCT});
          // Read after `WriteConstruction`, so an id assigned during that call is sent. The bit
          // before it tells the receiver whether an id follows; the other messages about a replica
          // carry no such bit.
          const NetworkObjectId id = replica->GetNetworkObjectId();
          message.Write(id != UNASSIGNED_OBJECT_ID);
          if (id != UNASSIGNED_OBJECT_ID) WriteNetworkObjectId(message, id);
          message.AppendAllFrom(data);
          Send(peer, message, playerId);
          // Clears only this bit, so scope and state requests made along with the construction
          // continue in the same step. They need the remote record added next.
          changeBits(0, REPLICA_COMMAND_CONSTRUCT);
          addRemote();
        } else {
          // Any other answer drops the whole command, since scope and state mean nothing for an
          // object that is not constructed there.
          changeBits(0, kAllBits);
        }
      }
    } else if (hasBit(REPLICA_COMMAND_MARK_CONSTRUCTED)) {
      // Needs no send permission, as no message goes out. The remote record alone lets the later
      // stages treat the object as present.
      changeBits(0, REPLICA_COMMAND_MARK_CONSTRUCTED);
      addRemote();
    }

    // Download complete, once every construction of the participant has gone out.
    p = participant();
    if (p == nullptr) break;
    // Checked again at each command. With constructions A, B and C where B answers later, the
    // check at C still finds B's bit; the message goes out in the update that sends B. Finished
    // commands stay in the list with no bits and do not hold it up.
    if (p->callDownloadComplete == 1 &&
        std::none_of(p->commandList.begin(), p->commandList.end(), [](const ReplicaCommand& c) {
          return (c.command & REPLICA_COMMAND_CONSTRUCT) != 0;
        })) {
      // Clearing the flag settles the matter: a handler set afterwards is not called for this
      // participant while the flag stays 0.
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
        // After `REPLICA_PROCESS_LATER` the flag stays 1, so the handler is asked again at the
        // next command, which may be in this same pass.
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
      // The message could not name the object without an id, so the request waits, and the state
      // with it.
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
      // The new scope is still recorded, though nothing is sent, because the state stage below
      // decides by this record.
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
          // A change of scope asks for the state too: a command of 4 becomes (4 | 16) & ~12 = 16.
          // After a change to out of scope, the state stage drops that request again.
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
      // Dropped, not postponed. An object that comes back into scope gets a new state request from
      // the scope stage.
      if (record->inScope == 0 || !allows(ALLOW_SEND_SERIALIZE)) {
        changeBits(0, REPLICA_COMMAND_SERIALIZE);
      } else {
        // Repeats as long as the replica answers `REPLICA_PROCESS_REPEAT`, so a replica must at
        // some point answer otherwise. With a last send time of 400 and a current time of 1000,
        // the first call receives 400 and each repeat 1000, which lets the replica tell them
        // apart.
        for (;;) {
          data = net::BitStream();
          bool includeTimestamp = false;
          PacketPriority priority = PacketPriority::High;
          PacketReliability reliability = PacketReliability::ReliableOrdered;
          const ReplicaResult result =
              replica->SerializeState(&includeTimestamp, &data, record->lastSendTime, &priority,
                                      &reliability, time, playerId);
          RemoteReplica* const after = remote();
          // The call removed the replica, its command or the participant, so what it wrote is not
          // sent.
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
          // `REPLICA_PROCESS_LATER` keeps the bit, so the replica is asked again in a later
          // update.
          if (result == REPLICA_PROCESSED || result == REPLICA_CANCEL_PROCESS) {
            changeBits(0, REPLICA_COMMAND_SERIALIZE);
          }
          break;
        }
      }
    }
    index = next();
  }

  // Finished commands are removed only here. One that was given new bits after its step is not 0
  // and stays for the next update.
  if (ParticipantStruct* const p = participant()) {
    p->commandList.RemoveIf([](const ReplicaCommand& c) { return c.command == 0; });
  }
}

// Applies waiting messages in order of arrival and stops at the first that must wait, so a state
// never overtakes the construction it depends on.
void ReplicaManager::ApplyReceived(PlayerID playerId) {
  for (;;) {
    ParticipantStruct* participant = FindParticipant(playerId);
    if (participant == nullptr || participant->receivedQueue.IsEmpty()) return;
    // Taken out of the queue before it is applied, so a handler that removes the participant or
    // clears the manager cannot free the message in use.
    std::unique_ptr<ReceivedCommand> received = std::move(participant->receivedQueue.Peek());
    participant->receivedQueue.Pop();
    ParticipantStruct* const sender = FindParticipant(received->playerId);
    if (sender == nullptr) continue;  // Its participant has gone: freed unapplied.
    if (HandleReceivedCommand(sender, received.get()) == REPLICA_PROCESS_LATER) {
      if (ParticipantStruct* const after = FindParticipant(playerId)) {
        // Back to the front, ahead of later messages. The stream is not rewound, so bits read
        // before answering `REPLICA_PROCESS_LATER` are not offered again.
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
  // Covers objects that are not replicas, for which the cast gives null, as well as replicas that
  // are not registered here.
  if (object != nullptr && entry == nullptr) return REPLICA_CANCEL_PROCESS;
  // False when no object was found, so the cases below never call through a null `replica`.
  const auto allows = [&](uint8_t operation) {
    return entry != nullptr && (entry->allowedOperations & operation) != 0;
  };
  net::BitStream* const in = command->stream.get();
  const PlayerID sender = command->playerId;
  switch (command->messageId) {
    case ID_REPLICA_CONSTRUCT:
      // An id that already names an object is not constructed a second time.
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
      // `entry` is read only for the arguments; after the call it may point at nothing, hence the
      // second lookup.
      const ReplicaResult result =
          replica->DeserializeState(in, command->timestamp, entry->lastDeserializeTime, sender);
      // The replica may have unregistered itself during the call.
      if (RegisteredReplica* const after = registry_.Lookup(replica);
          after != nullptr && result == REPLICA_PROCESSED) {
        // The local clock, not the message's timestamp, and only when the state was applied.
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
  // At least one byte must follow the prefix, or reading the message id would run past the packet.
  if (hasTimePrefix && packet->byteLength <= kTimePrefixBytes) {
    return PluginReceiveResult::StopAndFree;
  }
  const uint8_t messageId = packet->bytes[hasTimePrefix ? kTimePrefixBytes : 0];
  const PlayerID sender = packet->senderId;
  switch (messageId) {
    case ID_CONNECT_COMPLETE:
    case ID_CONNECT_ACCEPTED:
      if (autoAddNewConnections_) AddParticipant(sender);
      // Connection messages are only observed here and go on to whoever else handles them.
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
  // Dropped before it can join the queue, where it would wait for nothing.
  if (messageId == ID_REPLICA_DOWNLOAD_COMPLETE && receiveDownloadCompleteHandler_ == nullptr) {
    return PluginReceiveResult::StopAndFree;
  }

  auto stream = std::make_unique<net::BitStream>(packet->bytes, packet->byteLength, false);
  // Limits reads to the bits sent, but never beyond the bytes present: for 5 bytes, a bit length
  // of 37 stays 37 and one of 50 becomes 40.
  stream->SetBitsUsed(
      static_cast<int>(std::min<uint64_t>(packet->bitLength, uint64_t{packet->byteLength} * 8)));
  ReceivedCommand received{sender, UNASSIGNED_OBJECT_ID, messageId, 0, nullptr};
  if (hasTimePrefix) {
    stream->SkipBits(8);
    if (!stream->Read(received.timestamp)) return PluginReceiveResult::StopAndFree;
  }
  stream->SkipBits(8);
  // Download complete never carries an id, a construction says so in its first bit, and the rest
  // always do. Without one, the id stays `UNASSIGNED_OBJECT_ID`.
  bool hasId = messageId != ID_REPLICA_DOWNLOAD_COMPLETE;
  if (messageId == ID_REPLICA_CONSTRUCT && !stream->Read(hasId)) {
    return PluginReceiveResult::StopAndFree;
  }
  if (hasId && !ReadNetworkObjectId(*stream, received.networkObjectId)) {
    return PluginReceiveResult::StopAndFree;
  }
  ParticipantStruct* participant = FindParticipant(sender);
  // Messages from a system that is not a participant are discarded.
  if (participant == nullptr) return PluginReceiveResult::StopAndFree;
  received.stream = std::move(stream);

  // Applied at once only when nothing waits; otherwise it would overtake earlier messages from the
  // same sender.
  if (participant->receivedQueue.IsEmpty()) {
    if (HandleReceivedCommand(participant, &received) != REPLICA_PROCESS_LATER) {
      return PluginReceiveResult::StopAndFree;
    }
    // The handler may have removed the sender, so the pointer from before the call cannot be used.
    participant = FindParticipant(sender);
    if (participant == nullptr) return PluginReceiveResult::StopAndFree;
  }
  // Waits behind the earlier messages with what is left of it; the packet goes back to the peer.
  auto queued = std::make_unique<ReceivedCommand>();
  queued->playerId = received.playerId;
  queued->networkObjectId = received.networkObjectId;
  queued->messageId = received.messageId;
  queued->timestamp = received.timestamp;
  // A stream of its own, because the packet's bytes are released on return while this command may
  // wait for many updates.
  queued->stream = std::make_unique<net::BitStream>();
  queued->stream->AppendAllFrom(*received.stream);
  participant->receivedQueue.Push(std::move(queued));
  return PluginReceiveResult::StopAndFree;
}
