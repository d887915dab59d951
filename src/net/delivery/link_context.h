// What the collaborators of one delivery layer share. It outlives each connection that uses it.
#pragma once

#include <cstdint>

#include "net/delivery/connection_statistics.h"
#include "net/delivery/link_interfaces.h"

class NetHost;

struct SimulatorSettings {
  double maxSendBitsPerSecond = 0;  // 0 for no artificial loss.
  uint32_t extraDelayMs = 0;
  uint32_t delayVarianceMs = 0;
};

struct LinkContext {
  NetHost& host;
  const LinkRole role;
  bool dead = false;
  uint32_t timeoutMs = 0;
  int splitNoticeInterval = 0;       // 0 for no notices.
  int64_t unreliableLifetimeUs = 0;  // 0 for no limit.
  SimulatorSettings simulator{};
  ConnectionStatistics statistics{};

  int64_t TimeoutUs() const { return int64_t{timeoutMs} * 1000; }
};
