// Gives every system of a group of peers a picture of who is connected to whom, with the ping of
// each connection as its weight. Each system records its own connections, swaps its whole graph
// with the systems that it connects to (its participants), and floods single changes to them. A
// visited list in every flooded message keeps it from going back to systems that had it.
//
// The application hears of links between other systems as `ID_REMOTE_PLAYER_JOINED`, `_LEFT` and
// `_LOST`. The hooks run on the user's thread and hold the graph's lock, which the router takes as
// well; `OnConnectionClosed`, on the network thread, only notes the address for the next `Update`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/containers/ordered_list.h"
#include "net/peer/plugin_interface.h"
#include "net/wire/player_id.h"
#include "net/wire/string_compressor.h"
#include "net_extensions/closed_connections.h"
#include "net_extensions/topology/link_graph.h"

namespace net {
class BitStream;
}
class MessageReader;

class ConnectionGraph final : public PluginInterface {
 public:
  using Key = PlayerIdAndGroupId;
  // The longest password that fits the coded text of the requests.
  static constexpr size_t kMaxPasswordLength = 255;

  ConnectionGraph();

  // Null or empty means none. A longer text than the requests can carry keeps the old password.
  bool SetPassword(const char* password);
  DataStructures::LinkGraph* GetLinkGraph() { return &graph_; }
  void SetAutoLink(bool autoLink);
  void SetOwnGroup(ConnectionGraphGroupID group);
  void JoinGroup(ConnectionGraphGroupID group);
  void LeaveGroup(ConnectionGraphGroupID group);

  // Asks `system` for its graph, offering the own password.
  void SendGraphRequest(NetPeerInterface* peer, PlayerID system);
  // Records and floods the link between this system and a connected one. With auto-linking off,
  // only for a group that this system takes part in.
  void RecordLocalLink(NetPeerInterface* peer, PlayerID system, ConnectionGraphGroupID group);

  void Update(NetPeerInterface* peer) override;
  PluginReceiveResult OnReceive(NetPeerInterface* peer, Packet* packet) override;
  void OnPeerStopping(NetPeerInterface* peer) override;
  void OnConnectionClosed(NetPeerInterface* peer, PlayerID address) override;

 private:
  // Ascending, without repeats.
  using VisitedList = std::vector<PlayerID>;

  bool IsPasswordAccepted(net::BitStream& stream) const;
  void HandleIncomingConnection(NetPeerInterface* peer, PlayerID sender);
  void HandleConnectionAccepted(NetPeerInterface* peer, PlayerID sender);
  void HandleGraphRequest(NetPeerInterface* peer, const Packet& packet);
  void HandleGraphReply(NetPeerInterface* peer, const Packet& packet);
  void HandleGraphUpdate(NetPeerInterface* peer, const Packet& packet);
  void HandleNewLinkNotice(NetPeerInterface* peer, const Packet& packet);
  bool HandleLinkRemovedNotice(NetPeerInterface* peer, const Packet& packet);
  void HandleDroppedConnection(NetPeerInterface* peer, PlayerID system, uint8_t id);

  void AddAndRelayConnection(NetPeerInterface* peer, VisitedList& visited, Key key1, Key key2,
                             uint16_t ping);
  bool RemoveLinkAndRelay(NetPeerInterface* peer, VisitedList& visited, uint8_t id,
                          PlayerID address1, PlayerID address2);
  void RelayToParticipants(NetPeerInterface* peer, net::BitStream& message, VisitedList& visited);
  void SendGraphUpdate(NetPeerInterface* peer, VisitedList& visited);
  void WriteLinkGraph(net::BitStream& stream) const;
  bool DeserializeWeightedGraph(NetPeerInterface* peer, MessageReader& reader);
  static void DeserializeIgnoreList(MessageReader& reader, VisitedList& visited);
  bool IsForeignLink(NetPeerInterface* peer, Key key1, Key key2) const;
  void QueueLinkNotice(NetPeerInterface* peer, Key key1, Key key2, uint16_t weight);
  void InsertParticipant(PlayerID system) { participants_.Insert(system, system); }
  void DropParticipant(PlayerID system) { participants_.Remove(system); }
  bool IsParticipant(PlayerID system) const { return participants_.Contains(system); }
  bool IsSubscribed(Key key) const { return groups_.Contains(key.groupId); }

  StringCompressor::Reference compressor_;
  std::optional<std::string> password_;
  DataStructures::OrderedList<PlayerID> participants_;
  DataStructures::LinkGraph graph_;
  bool autoLink_ = true;
  ConnectionGraphGroupID ownGroup_ = 0;
  DataStructures::OrderedList<ConnectionGraphGroupID> groups_;

  // Closed connections that the network thread reported, for the user's thread to remove.
  ClosedConnections closed_;
};
