// The closed connections that a module hears of on the peer's network thread, kept for the thread
// that pumps the peer. The network thread reports them while it holds the peer's delivery lock,
// which the pumping thread takes for its own calls into the peer, so a module only notes the
// address there and acts on it in its next `Update`. Any thread may call these.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "net/wire/player_id.h"

class ClosedConnections {
 public:
  void Add(PlayerID address) {
    const std::lock_guard lock(mutex_);
    addresses_.push_back(address);
  }

  // What was added since the last call, oldest first.
  std::vector<PlayerID> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(addresses_, {});
  }

  void Clear() { Take(); }

 private:
  std::mutex mutex_;
  std::vector<PlayerID> addresses_;
};
