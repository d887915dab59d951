// The base of the modules that can be attached to a peer. The order of its ten hooks is a binary
// interface, which is why it has no virtual destructor. Each hook names the thread that calls it;
// the network thread holds the peer's delivery lock during its calls.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "net/wire/player_id.h"

class NetPeerInterface;
struct InternalPacket;
struct Packet;

enum class PluginReceiveResult : int32_t {
  StopAndFree,         // The peer frees the packet and takes the next.
  ContinueProcessing,  // It goes to the next module, and at last to the peer's user.
  StopKeep,            // The module has taken it, and frees it later with `FreePacket`.
};

class PluginInterface {
 public:
  // On the thread that calls `AddPlugin`, `RemovePlugin` and `Initialize`.
  virtual void OnPluginAdded(NetPeerInterface* /*peer*/) {}
  virtual void OnPluginRemoved(NetPeerInterface* /*peer*/) {}
  virtual void OnPeerStarted(NetPeerInterface* /*peer*/) {}

  // Inside `PopPacket`: once before it looks for a packet, and once for each packet that it finds.
  virtual void Update(NetPeerInterface* /*peer*/) {}
  virtual PluginReceiveResult OnReceive(NetPeerInterface* /*peer*/, Packet* /*packet*/) {
    return PluginReceiveResult::ContinueProcessing;
  }

  // Inside `Disconnect`, while the network thread still runs.
  virtual void OnPeerStopping(NetPeerInterface* /*peer*/) {}

  // On the network thread, when a connection's record is taken out of use.
  virtual void OnConnectionClosed(NetPeerInterface* /*peer*/, PlayerID /*address*/) {}

  // For datagrams outside any link, on the thread that sends or receives them.
  virtual void OnDatagramSent(const char* /*data*/, unsigned /*bitLength*/, PlayerID /*target*/) {}
  virtual void OnDatagramReceived(const char* /*data*/, unsigned /*bitLength*/,
                                  PlayerID /*sender*/) {}

  // On the network thread, for each record that a link writes into a datagram or reads from one.
  virtual void OnDeliveryRecord(InternalPacket* /*record*/, uint32_t /*datagramNumber*/,
                                PlayerID /*address*/, NetTime /*time*/, bool /*sent*/) {}

 protected:
  ~PluginInterface() = default;
};
