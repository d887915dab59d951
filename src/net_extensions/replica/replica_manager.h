// Mirrors application objects (replicas) on remote systems. The application registers objects,
// names the systems that take part (participants), and asks per object and participant for four
// kinds of work: construct it there, destroy it there, change its scope, send its state. Requests
// wait per participant until the update pass, which also applies what remote managers send.
//
// Every operation, and every hook but `OnConnectionClosed`, runs on the thread that calls the
// peer's `PopPacket`; the application calls the manager on that thread too. The connection-closed
// hook runs on the network thread, so it only notes the address under a lock; the next update
// removes that participant.
//
// Replicas and handlers may call the manager back from inside any hook (destroy, unregister,
// construct, remove a participant, clear). The manager therefore never holds a reference into its
// lists across such a call: it looks the participant, command and registry entry up again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/containers/ordered_list.h"
#include "base/containers/ring_queue.h"
#include "net/peer/plugin_interface.h"
#include "net/wire/bit_stream.h"
#include "net/wire/network_object_id.h"
#include "net/wire/player_id.h"
#include "net/wire/send_options.h"
#include "net_extensions/closed_connections.h"
#include "net_extensions/replica/network_id_generator.h"

class NetPeerInterface;
class ReplicaManager;

enum ReplicaResult : int32_t {
  REPLICA_PROCESS_LATER = 0,   // Not now: keep the request and try again in a later update.
  REPLICA_PROCESSED = 1,       // Done.
  REPLICA_CANCEL_PROCESS = 2,  // Drop the request.
  REPLICA_PROCESS_REPEAT = 3,  // Only from `SerializeState`: sent, call again at once.
};

// An object mirrored on other systems. Its network object id names it in every message.
class Replica : public NetworkIDGenerator {
 public:
  virtual ReplicaResult WriteConstruction(NetTime currentTime, PlayerID participant,
                                          net::BitStream* out, bool* includeTimestamp) = 0;
  // The result is not used.
  virtual ReplicaResult WriteDestruction(net::BitStream* out, PlayerID participant) = 0;
  virtual ReplicaResult ReadDestruction(net::BitStream* in, PlayerID sender) = 0;
  virtual ReplicaResult WriteScopeChange(bool inScope, net::BitStream* out, NetTime currentTime,
                                         PlayerID participant) = 0;
  virtual ReplicaResult ReadScopeChange(net::BitStream* in, PlayerID sender) = 0;
  virtual ReplicaResult SerializeState(bool* includeTimestamp, net::BitStream* out,
                                       NetTime lastSendTime, PacketPriority* priority,
                                       PacketReliability* reliability, NetTime currentTime,
                                       PlayerID participant) = 0;
  // `timestamp` is 0 when the message had none.
  virtual ReplicaResult DeserializeState(net::BitStream* in, NetTime timestamp,
                                         NetTime lastDeserializeTime, PlayerID sender) = 0;
};

using ReceiveConstructionHandler = ReplicaResult (*)(net::BitStream* in, NetTime timestamp,
                                                     NetworkObjectId objectId, PlayerID sender,
                                                     ReplicaManager* manager);
using SendDownloadCompleteHandler = ReplicaResult (*)(net::BitStream* out, NetTime currentTime,
                                                      PlayerID participant,
                                                      ReplicaManager* manager);
using ReceiveDownloadCompleteHandler = ReplicaResult (*)(net::BitStream* in, PlayerID sender,
                                                         ReplicaManager* manager);

class ReplicaManager final : public PluginInterface {
 public:
  // Bits of `RegisteredReplica::allowedOperations`.
  enum : uint8_t {
    ALLOW_RECEIVE_DESTRUCT = 1,
    ALLOW_RECEIVE_SERIALIZE = 2,
    ALLOW_RECEIVE_SCOPE_CHANGE = 4,
    ALLOW_SEND_CONSTRUCT = 8,
    ALLOW_SEND_DESTRUCT = 16,
    ALLOW_SEND_SCOPE_CHANGE = 32,
    ALLOW_SEND_SERIALIZE = 64,
  };
  // Bits of `ReplicaCommand::command`.
  enum : uint8_t {
    REPLICA_COMMAND_CONSTRUCT = 1,
    REPLICA_COMMAND_MARK_CONSTRUCTED = 2,  // Recorded as constructed there, nothing sent.
    REPLICA_COMMAND_SCOPE_TRUE = 4,
    REPLICA_COMMAND_SCOPE_FALSE = 8,
    REPLICA_COMMAND_SERIALIZE = 16,
  };

  struct RegisteredReplica {
    Replica* replica = nullptr;
    NetTime lastDeserializeTime = 0;
    uint8_t allowedOperations = 255;
  };
  // At most one per replica and participant; finished when its bits are all 0.
  struct ReplicaCommand {
    Replica* replica = nullptr;
    uint8_t command = 0;
  };
  // A replica constructed on the participant.
  struct RemoteReplica {
    Replica* replica = nullptr;
    uint8_t inScope = 0;
    NetTime lastSendTime = 0;
  };
  // A received message waiting to be applied; `stream` holds its unread remainder.
  struct ReceivedCommand {
    PlayerID playerId;
    NetworkObjectId networkObjectId;
    uint32_t messageId = 0;
    uint32_t timestamp = 0;
    std::unique_ptr<net::BitStream> stream;
  };

  template <typename Entry>
  static int CompareByReplica(Replica* const& key, const Entry& entry) {
    return key < entry.replica ? -1 : key == entry.replica ? 0 : 1;
  }
  template <typename Entry>
  using ReplicaList = DataStructures::OrderedList<Replica*, Entry, CompareByReplica<Entry>>;

  struct ParticipantStruct {
    PlayerID playerId;
    uint8_t callDownloadComplete = 1;
    ReplicaList<ReplicaCommand> commandList;
    ReplicaList<RemoteReplica> remoteList;
    DataStructures::RingQueue<std::unique_ptr<ReceivedCommand>> receivedQueue;
  };
  // Ascending address, then port, both unsigned.
  static int ParticipantStructComp(const PlayerID& key,
                                   const std::unique_ptr<ParticipantStruct>& participant);

  // Finds the object that a received message names. The process-wide id registry by default;
  // a system that keeps its objects elsewhere gives its own.
  using ObjectLookup = std::function<NetworkIDGenerator*(NetworkObjectId)>;

  ReplicaManager();
  ReplicaManager(const ReplicaManager&) = delete;
  ReplicaManager& operator=(const ReplicaManager&) = delete;
  ~ReplicaManager();

  void OnPluginAdded(NetPeerInterface* peer) override { peer_ = peer; }
  void Update(NetPeerInterface* peer) override;
  PluginReceiveResult OnReceive(NetPeerInterface* peer, Packet* packet) override;
  void OnPeerStopping(NetPeerInterface* /*peer*/) override { Clear(); }
  void OnConnectionClosed(NetPeerInterface* peer, PlayerID address) override;

  void SetAutoAddNewConnections(bool autoAdd) { autoAddNewConnections_ = autoAdd; }
  void SetReceiveConstructionHandler(ReceiveConstructionHandler handler) {
    receiveConstructionHandler_ = handler;
  }
  void SetDownloadCompleteHandlers(SendDownloadCompleteHandler send,
                                   ReceiveDownloadCompleteHandler receive) {
    sendDownloadCompleteHandler_ = send;
    receiveDownloadCompleteHandler_ = receive;
  }
  void SetSendChannel(uint8_t channel) { sendChannel_ = channel; }
  void SetAutoConstructForNewParticipants(bool autoConstruct) {
    autoConstructForNewParticipants_ = autoConstruct;
  }
  void SetDefaultScope(bool scope) { defaultScope_ = scope; }
  void SetObjectLookup(ObjectLookup lookup) { findObject_ = std::move(lookup); }

  void AddParticipant(PlayerID playerId);
  // Frees what the participant has queued; sends nothing.
  void RemoveParticipant(PlayerID playerId);
  ParticipantStruct* FindParticipant(PlayerID playerId);

  void RegisterReplica(Replica* replica);
  // Also drops the replica's commands and remote records; sends nothing.
  void UnregisterReplica(Replica* replica);
  void AllowReplicaOperations(Replica* replica, uint8_t mask);
  void ForbidReplicaOperations(Replica* replica, uint8_t mask);
  unsigned GetReplicaCount() const { return static_cast<unsigned>(registry_.Size()); }
  // In registry order; null for an index from the count on.
  Replica* GetReplicaAt(unsigned index) {
    return index < registry_.Size() ? registry_[index].replica : nullptr;
  }
  bool IsConstructedFor(Replica* replica, PlayerID playerId);
  bool IsInScopeFor(Replica* replica, PlayerID playerId);
  void Clear();

  // Each applies to the participant `playerId`, or with `broadcast` to every other participant.
  // A copy is recorded as constructed there without being sent.
  void Construct(Replica* replica, bool isCopy, PlayerID playerId, bool broadcast);
  void SetScope(Replica* replica, bool inScope, PlayerID playerId, bool broadcast);
  void SignalSerializeNeeded(Replica* replica, PlayerID playerId, bool broadcast);
  // Sends the destruction at once, ahead of anything queued. A replica destroyed for every
  // participant that refers to it is unregistered.
  void Destruct(Replica* replica, PlayerID playerId, bool broadcast);

  // Applies one received message.
  ReplicaResult HandleReceivedCommand(ParticipantStruct* participant, ReceivedCommand* command);

 private:
  static bool Matches(PlayerID participant, PlayerID playerId, bool broadcast) {
    return broadcast ? participant != playerId : participant == playerId;
  }
  // Adds the command where there is none; gives it either way.
  ReplicaCommand& CommandFor(ParticipantStruct& participant, Replica* replica);
  template <typename Change>
  void ForEachMatching(PlayerID playerId, bool broadcast, Change change);
  void RemoveClosedParticipants();
  // One participant's requests in the update pass. The replicas may remove the participant.
  void UpdateParticipant(NetPeerInterface* peer, PlayerID playerId, NetTime& time, bool& hasTime);
  void ApplyReceived(PlayerID playerId);
  void Send(NetPeerInterface* peer, const net::BitStream& message, PlayerID target,
            PacketPriority priority = PacketPriority::High,
            PacketReliability reliability = PacketReliability::ReliableOrdered);

  ReplicaList<RegisteredReplica> registry_;
  DataStructures::OrderedList<PlayerID, std::unique_ptr<ParticipantStruct>, ParticipantStructComp>
      participants_;
  ReceiveConstructionHandler receiveConstructionHandler_ = nullptr;
  SendDownloadCompleteHandler sendDownloadCompleteHandler_ = nullptr;
  ReceiveDownloadCompleteHandler receiveDownloadCompleteHandler_ = nullptr;
  uint8_t sendChannel_ = 0;
  bool autoAddNewConnections_ = false;
  bool defaultScope_ = false;
  bool autoConstructForNewParticipants_ = false;
  NetPeerInterface* peer_ = nullptr;
  ObjectLookup findObject_;

  // Written by the network thread's connection-closed hook, drained by the update.
  ClosedConnections closed_;
};

// Writes and reads a network object id as messages carry it: with the address and port while ids
// include them, then the local id.
void WriteNetworkObjectId(net::BitStream& stream, NetworkObjectId id);
bool ReadNetworkObjectId(net::BitStream& stream, NetworkObjectId& id);

ReplicaManager* CreateReplicaManager();
void DestroyReplicaManager(ReplicaManager* manager);
