// Carries a peer's messages to systems that it has no link with. Called on the thread that sends,
// with none of the peer's locks held.
#pragma once

#include <cstdint>

#include "net/wire/player_id.h"
#include "net/wire/send_options.h"

class RouterInterface {
 public:
  // The result becomes that of the send.
  virtual bool RouteMessage(const char* data, uint32_t bitLength, PacketPriority priority,
                            PacketReliability reliability, char orderingChannel,
                            PlayerID target) = 0;

 protected:
  // Not virtual: `RouteMessage` is slot 0 for the plug-ins that supply a router.
  ~RouterInterface() = default;
};
