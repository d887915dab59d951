// The random seed that a server can share with its clients, and when they are due a new one. Only
// the thread that pumps the server's packets touches it.
#pragma once

#include <cstdint>
#include <optional>

#include "base/clock.h"

class NetPeerInterface;
struct Packet;

// How long a seed stays in force before its successor does.
inline constexpr NetTime kSharedSeedLifetimeMs = 9000;

// Clients take a seed for odd: an even draw is lowered by one, so 0 wraps to all ones.
constexpr uint32_t MakeSeedOdd(uint32_t draw) { return draw % 2 == 1 ? draw : draw - 1; }

class SharedSeed {
 public:
  uint32_t Current() const { return current_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  // Reseeds the process's generator from the clock, and draws the seed and its successor.
  void Restart();

  // While enabled, renews the seed and sends it: to the sender when `packet`, which may be null,
  // completes a connection, and otherwise to everybody when the seed's time is up.
  void Share(NetPeerInterface& peer, const Packet* packet);

 private:
  uint32_t current_ = 0;
  uint32_t next_ = 0;
  std::optional<NetTime> nextBroadcastTime_;
  bool enabled_ = false;
};
