#include "net_extensions/topology/fully_connected_mesh.h"

#include "net/peer/net_peer_interface.h"
#include "net/peer/packet.h"
#include "net/wire/message_ids.h"
#include "net/wire/message_reader.h"
#include "net_extensions/topology/link_graph.h"

void FullyConnectedMesh::Configure(const char* password) {
  if (password && *password) {
    password_ = password;
  } else {
    password_.reset();
  }
}

// Only the local connection graph's own notices count: one from the network names no sender.
PluginReceiveResult FullyConnectedMesh::OnReceive(NetPeerInterface* peer, Packet* packet) {
  if (packet->byteLength == 0 || packet->bytes[0] != ID_REMOTE_PLAYER_JOINED ||
      packet->senderId != UNASSIGNED_PLAYER_ID) {
    return PluginReceiveResult::ContinueProcessing;
  }
  MessageReader reader(packet->bytes, 8 * packet->byteLength);
  reader.SkipBits(8);
  const auto key1 = reader.Read<PlayerIdAndGroupId>();
  const auto key2 = reader.Read<PlayerIdAndGroupId>();
  if (!reader.Ok()) return PluginReceiveResult::ContinueProcessing;
  for (const PlayerID system : {key1.playerId, key2.playerId}) {
    if (peer->GetIndexFromPlayerID(system) != -1) continue;
    peer->Connect(peer->PlayerIDToDottedIP(system), system.port,
                  password_ ? password_->data() : nullptr,
                  password_ ? static_cast<int>(password_->size()) : 0);
  }
  return PluginReceiveResult::ContinueProcessing;
}
