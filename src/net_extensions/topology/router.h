// Sends a message to systems that this peer has no connection with, and to many systems at once,
// along the tree of shortest paths through the connection graph. The message goes once to each
// child of this system with that child's subtree appended; every system on the way forwards it to
// its own children and delivers it when it is one of the recipients.
//
// `RouteMessage` runs on the thread that sends through the peer and `OnReceive` on the one that
// pumps it. A route tree rebuilds the graph's path cache, so routing holds the graph's lock.
#pragma once

#include <cstdint>

#include "base/containers/ordered_list.h"
#include "net/peer/plugin_interface.h"
#include "net/peer/router_interface.h"
#include "net_extensions/topology/address_list.h"
#include "net_extensions/topology/link_graph.h"

namespace net {
class BitStream;
}

class Router final : public PluginInterface, public RouterInterface {
 public:
  // Normally the graph that a `ConnectionGraph` on the same peer keeps. Not owned.
  void SetLinkGraph(DataStructures::LinkGraph* graph);
  // With the filter on, only the allowed message ids are forwarded and delivered.
  void SetFilterByType(bool filter);
  void AllowMessageType(uint8_t id);
  void DisallowMessageType(uint8_t id);

  // False for no recipient, no bits, no graph, or a peer that cannot name itself in the graph.
  // Recipients that the graph cannot reach get nothing.
  bool RouteMulticast(const char* data, uint32_t bitLength, PacketPriority priority,
                      PacketReliability reliability, char orderingChannel,
                      const AddressList& recipients);

  void OnPluginAdded(NetPeerInterface* peer) override;
  void OnPluginRemoved(NetPeerInterface* peer) override;
  PluginReceiveResult OnReceive(NetPeerInterface* peer, Packet* packet) override;

  // A routed message is never routed again.
  bool RouteMessage(const char* data, uint32_t bitLength, PacketPriority priority,
                    PacketReliability reliability, char orderingChannel, PlayerID target) override;

 private:
  DataStructures::LinkGraph* graph_ = nullptr;
  bool filterByType_ = false;
  DataStructures::OrderedList<uint8_t> routableIds_;
  NetPeerInterface* peer_ = nullptr;
};
