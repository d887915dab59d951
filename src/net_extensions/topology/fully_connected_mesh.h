// Turns a group of peers into a full mesh: when the connection graph on the same peer announces a
// link between two other systems, this peer connects to whichever of them it is not connected to,
// offering the mesh password. Runs on the thread that pumps the peer.
#pragma once

#include <optional>
#include <string>

#include "net/peer/plugin_interface.h"

class FullyConnectedMesh : public PluginInterface {
 public:
  virtual ~FullyConnectedMesh() = default;

  // Null or empty means none.
  void Configure(const char* password);

  PluginReceiveResult OnReceive(NetPeerInterface* peer, Packet* packet) override;

 private:
  std::optional<std::string> password_;
};
