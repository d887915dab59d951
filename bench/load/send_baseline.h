// The load benchmark's yardstick: the cheapest way to put the server's traffic on the wire. One
// socket sends, with `sendmmsg` in large batches, as many datagrams as the clients received in
// the window, each of the size it had and to the client that received it, in the order of a
// round over the clients. The caller keeps the clients' sockets drained meanwhile.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "net/wire/player_id.h"

struct BaselineTarget {
  PlayerID address;
  const std::vector<uint16_t>* sizes;
};

struct BaselineFigures {
  uint64_t datagrams = 0;
  uint64_t bytes = 0;
  double cpuSeconds = 0;  // Of the sending thread.
  double wallSeconds = 0;
};

BaselineFigures RunSendBaseline(std::span<const BaselineTarget> targets);
