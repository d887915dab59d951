// The packets that the network thread passes to the receiving thread (peer_core.h says which is
// which), oldest first. The network thread pushes them one at a time; the receiving thread takes
// all that have come at once, so that it pays for the lock and the hand-over's cache lines once a
// batch rather than once a packet, and then walks its own array.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "net/peer/packet.h"

class PacketHandover {
 public:
  void Push(Packet* packet) {
    const std::lock_guard lock(mutex_);
    pushed_.push_back(packet);
    waiting_.store(pushed_.size(), std::memory_order_relaxed);
  }

  // How many the receiving thread has yet to take, as the pushing side last saw it.
  size_t Waiting() const { return waiting_.load(std::memory_order_relaxed); }

  // Replaces `into` with every packet pushed since the last call, oldest first. `into`'s storage
  // goes to the pushing side for the next batch, so that neither side allocates once both have
  // grown to the load.
  void TakeAll(std::vector<Packet*>& into) {
    into.clear();
    const std::lock_guard lock(mutex_);
    pushed_.swap(into);
    waiting_.store(0, std::memory_order_relaxed);
  }

 private:
  std::mutex mutex_;
  std::vector<Packet*> pushed_;
  std::atomic<size_t> waiting_ = 0;
};
