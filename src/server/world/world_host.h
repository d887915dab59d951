// What the world asks of the game that holds it: the sends to clients, the network, the console
// settings that it reads and the two script hosts that take its events. It also holds what the
// world is made of, its pools and its settings, so that the world reads them without a call. The
// game object is the one implementation; every record and pool of the world keeps a reference to
// it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "net/peer/net_server_interface.h"
#include "net/wire/bit_stream.h"
#include "protocol/limits.h"
#include "protocol/rpc_ids.h"
#include "server/world/world_settings.h"

class ActorPool;
class EventReceiver;
class GangZonePool;
class MenuPool;
class ObjectPool;
class PickupPool;
class PlayerPool;
class TextDrawPool;
class TextLabelPool;
class VehiclePool;

class WorldHost {
 public:
  WorldHost(const WorldHost&) = delete;
  WorldHost& operator=(const WorldHost&) = delete;

  // Sending to clients. The RPC forms send nothing while there are no players.
  virtual bool SendRpcToPlayer(RpcId id, const net::BitStream& parameters, int player,
                               uint8_t channel) = 0;
  virtual void SendRpcToAll(RpcId id, const net::BitStream& parameters, PlayerIndex except,
                            uint8_t channel) = 0;
  virtual void SendRpcToPlayerStreamers(RpcId id, const net::BitStream& parameters,
                                        PlayerIndex player, uint8_t channel) = 0;
  virtual void SendRpcToVehicleStreamers(RpcId id, const net::BitStream& parameters,
                                         VehicleIndex vehicle, PlayerIndex except,
                                         uint8_t channel) = 0;
  virtual void SendPacketToPlayer(const net::BitStream& packet, PlayerIndex player) = 0;
  virtual void SendSyncToPlayerStreamers(const net::BitStream& packet, PlayerIndex player,
                                         bool thin) = 0;
  virtual void SendSyncToVehicleStreamers(const net::BitStream& packet, VehicleIndex vehicle,
                                          PlayerIndex except) = 0;
  // A chat line that the scripts let pass: to everybody, or to those near enough when the chat
  // radius is limited.
  virtual void SendPlayerText(int playerId, std::string_view text) = 0;

  virtual NetServerInterface& Net() = 0;

  // The console's settings that the world reads, as they stand at each reading.
  virtual float StreamDistance() const = 0;
  virtual int StreamRateMs() const = 0;
  virtual int ChatLogging() const = 0;

  // The two hosts whose halves of each event the world raises; null when absent.
  virtual EventReceiver* FilterScriptEvents() = 0;
  virtual EventReceiver* GameModeEvents() = 0;

  WorldSettings world;

  // The pools of the world. The players' lives from the first gamemode to the game's end; the
  // others live while a gamemode runs. Null when absent.
  std::unique_ptr<PlayerPool> playerPool;
  std::unique_ptr<VehiclePool> vehiclePool;
  std::unique_ptr<PickupPool> pickupPool;
  std::unique_ptr<ObjectPool> objectPool;
  std::unique_ptr<MenuPool> menuPool;
  std::unique_ptr<TextDrawPool> textDrawPool;
  std::unique_ptr<TextLabelPool> textLabelPool;
  std::unique_ptr<GangZonePool> gangZonePool;
  std::unique_ptr<ActorPool> actorPool;

 protected:
  WorldHost();
  // The pools send as they go, so the implementation takes them down in its own destructor.
  ~WorldHost();
};
