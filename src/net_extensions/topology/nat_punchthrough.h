// Lets two systems behind address-translating routers connect with the help of a third, the
// facilitator, to which both are connected. The requester asks the facilitator, which measures
// both pings for half a second and then tells both to act at one moment: the target pings the
// requester's public address, which opens its router, while the requester connects to the target.
// One class plays all three roles.
//
// `Update` and `OnReceive` run on the thread that pumps the peer and hold the attempts' lock;
// `OnConnectionClosed`, on the network thread, only notes the address for the next `Update`.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "net/peer/plugin_interface.h"
#include "net/wire/player_id.h"
#include "net_extensions/closed_connections.h"

class NatPunchthrough : public PluginInterface {
 public:
  // Every attempt ends this long after it began at the latest.
  static constexpr NetTime kAttemptLifetimeMs = 30000;
  // The facilitator pings both systems this often while it measures.
  static constexpr NetTime kPingIntervalMs = 100;

  // Facilitation is on by default.
  void EnableFacilitation(bool facilitate);
  // False, with nothing recorded, when this peer is not connected to the facilitator.
  bool RequestPunch(PlayerID target, const char* passwordData, int passwordDataLength,
                    PlayerID facilitator);
  bool RequestPunch(const char* host, uint16_t port, const char* passwordData,
                    int passwordDataLength, PlayerID facilitator);
  void ClearAttempts();

  void OnPluginAdded(NetPeerInterface* peer) override;
  void Update(NetPeerInterface* peer) override;
  PluginReceiveResult OnReceive(NetPeerInterface* peer, Packet* packet) override;
  void OnConnectionClosed(NetPeerInterface* peer, PlayerID address) override;

 private:
  struct PunchAttempt {
    // When the next step is due; none while waiting for the facilitator's instruction.
    std::optional<NetTime> dueTime;
    bool asFacilitator = false;
    // The system to connect to (requester), the target (facilitator), or none (target).
    PlayerID target = UNASSIGNED_PLAYER_ID;
    NetTime expiry = 0;
    PlayerID facilitator = UNASSIGNED_PLAYER_ID;
    std::vector<char> password;
    PlayerID requester = UNASSIGNED_PLAYER_ID;
    // The facilitator's measuring step, 1 to 6.
    uint8_t step = 0;
  };

  void HandlePunchRequest(NetPeerInterface* peer, const Packet& packet);
  // Drops the first of this system's requests through `facilitator`; false when there is none.
  bool DropAttemptsOf(PlayerID facilitator);
  void HandleStartConnect(const Packet& packet);
  void HandleStartPing(const Packet& packet);
  void HandleClosedConnection(NetPeerInterface* peer, PlayerID system);
  // False when the attempt is done and goes.
  bool RunFacilitatorStep(NetPeerInterface* peer, PunchAttempt& attempt, NetTime now);

  bool facilitate_ = true;
  NetPeerInterface* peer_ = nullptr;
  std::mutex mutex_;
  std::vector<PunchAttempt> attempts_;

  ClosedConnections closed_;
};
