// What the collaborators of one delivery layer share. It outlives each connection that uses it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/block_encryptor.h"
#include "net/delivery/connection_statistics.h"
#include "net/delivery/internal_packet.h"
#include "net/delivery/link_interfaces.h"
#include "net/delivery/network_simulator.h"

class NetHost;

// A link whose reliable backlog, queued and sent, passes this has stopped keeping up with what it
// is sent, though it may still acknowledge now and then, which the time-out alone would never end:
// it is closed as one that timed out. In a crowd of 1000 in groups of 200 relaying at full rate no
// link held more than 2000 reliable messages at once, the world that its join brings; a world that
// filled every pool to its limit would bring some 15000.
inline constexpr size_t kMaxReliableBacklog = 50'000;

struct LinkContext {
  NetHost& host;
  const LinkRole role;
  TEABlockEncryptor cipher{};
  bool dead = false;
  // Dead because the other side left too many reliable messages unacknowledged.
  bool isBacklogOverrun = false;
  uint32_t timeoutMs = 0;
  int splitNoticeInterval = 0;       // 0 for no notices.
  int64_t unreliableLifetimeUs = 0;  // 0 for no limit.
  SimulatorSettings simulator{};
  ConnectionStatistics statistics{};

  int64_t TimeoutUs() const { return int64_t{timeoutMs} * 1000; }
};

// The observer gets a copy, so nothing that it does to the record reaches the link.
inline void ShowRecord(RecordObserver* observer, const InternalPacket& record, PlayerID address,
                       int64_t timeUs, bool sent) {
  if (observer == nullptr) return;
  InternalPacket shown = record;
  observer->OnDeliveryRecord(&shown, record.datagramNumber, address,
                             static_cast<NetTime>(timeUs / 1000), sent);
}
