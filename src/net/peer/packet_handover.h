// The packets that the network thread passes to the receiving thread (peer_core.h says which is
// which), oldest first. The network thread pushes them one at a time; the receiving thread takes
// all that have come at once, so that it pays for the lock and the hand-over's cache lines once a
// batch rather than once a packet, and then walks its own array.
#pragma once

#include <mutex>
#include <vector>

#include "net/peer/packet.h"

class PacketHandover {
 public:
  void Push(Packet* packet) {
    const std::lock_guard lock(mutex_);
    pushed_.push_back(packet);
  }

  // Replaces `into` with every packet pushed since the last call, oldest first. `into`'s storage
  // goes to the pushing side for the next batch, so that neither side allocates once both have
  // grown to the load.
  void TakeAll(std::vector<Packet*>& into) {
    into.clear();
    const std::lock_guard lock(mutex_);
    pushed_.swap(into);
  }

 private:
  std::mutex mutex_;
  std::vector<Packet*> pushed_;
};
