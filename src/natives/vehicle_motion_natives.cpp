// Where a vehicle is and how it moves, its health and damage, and its trailers. Most setters only
// tell the clients that simulate the vehicle; the server's copy follows their next reports.
#include <array>
#include <cstdint>

#include "natives/binding.h"
#include "natives/vehicle_natives.h"
#include "natives/world_lookups.h"
#include "net/wire/message_writer.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"

namespace {

// What `SetVehicleVelocityRpc` changes. The message names no vehicle: the driver's client applies
// it to whatever he drives.
enum class VelocityKind : uint8_t { Linear = 0, Angular = 1 };

// The vehicle's last reporter while he still drives it: connected, with this vehicle as his. The
// vehicle keeps his id after he has left it, or left the game and his id passed to another.
Player* CurrentDriver(const Vehicle& vehicle) {
  PlayerPool* const players = GamePool(&GameServer::playerPool);
  if (!players || !players->IsConnected(vehicle.driver)) return nullptr;
  Player* const driver = players->Get(vehicle.driver);
  return driver && driver->vehicle == vehicle.id ? driver : nullptr;
}

template <typename... Fields>
void SendToStreamersOf(const Vehicle& vehicle, RpcId rpc, Fields... fields) {
  net::BitStream message;
  WriteFields(message, fields...);
  vehicle.Game().SendRpcToVehicleStreamers(rpc, message, vehicle.id, kNoPlayer, kWorldChannel);
}

bool SendVelocity(const Vehicle& vehicle, VelocityKind kind, Vector3 velocity) {
  const Player* const driver = CurrentDriver(vehicle);
  if (!driver) return false;
  net::BitStream message;
  WriteFields(message, static_cast<uint8_t>(kind), velocity);
  vehicle.Game().SendRpcToPlayer(SetVehicleVelocityRpc, message, driver->id, kWorldChannel);
  return true;
}

// 0 and 0xFFFF both mean none.
VehicleIndex HitchedTrailer(const Vehicle& vehicle) {
  return vehicle.trailer == kNoVehicle ? 0 : vehicle.trailer;
}

bool GetVehiclePos(const Vehicle& vehicle, Ref<float> x, Ref<float> y, Ref<float> z) {
  StoreVector(vehicle.position, x, y, z);
  return true;
}

// The server moves it at once; its driver's reports are held back until he has arrived there, so
// that his old position does not undo the move for the others.
bool SetVehiclePos(Vehicle& vehicle, Vector3 position) {
  PlayerPool* const players = GamePool(&GameServer::playerPool);
  if (!players) return false;
  vehicle.MoveTo(position);
  vehicle.placement.position = position;
  Player* const driver = CurrentDriver(vehicle);
  std::array<PlayerIndex, kPlayerCapacity> streamers;
  for (const PlayerIndex streamer : vehicle.Streamers(streamers)) {
    vehicle.SendPositionToPlayer(streamer, position);
    if (driver && driver->id == streamer) driver->SetTeleportTarget(position);
  }
  return true;
}

bool GetVehicleZAngle(const Vehicle& vehicle, Ref<float> angle) {
  angle = vehicle.GetZAngle();
  return true;
}

bool GetVehicleRotationQuat(const Vehicle& vehicle, Ref<float> w, Ref<float> x, Ref<float> y,
                            Ref<float> z) {
  const Quaternion rotation = vehicle.GetRotationQuat();
  w = rotation.w;
  x = rotation.x;
  y = rotation.y;
  z = rotation.z;
  return true;
}

// The message names the vehicle, so its last reporter's client can tell whether it still applies.
bool SetVehicleZAngle(const Vehicle& vehicle, float angle) {
  if (vehicle.driver != kNoPlayer) {
    net::BitStream message;
    WriteFields(message, vehicle.id, angle);
    vehicle.Game().SendRpcToPlayer(SetVehicleZAngleRpc, message, vehicle.driver, kWorldChannel);
  }
  return true;
}

bool RepairVehicle(Vehicle& vehicle) {
  vehicle.Repair();
  return true;
}

bool SetVehicleHealth(Vehicle& vehicle, float health) {
  vehicle.SetHealth(health);
  return true;
}

bool GetVehicleHealth(const Vehicle& vehicle, Ref<float> health) {
  health = vehicle.health;
  return true;
}

// Nothing is stored: the towing driver's reports name the trailer once his client has hitched it.
// Scripts get 1 also when an id names no vehicle; only a gamemode without vehicles gives 0.
bool AttachTrailerToVehicle(VehicleInPool trailer, VehicleInPool vehicle) {
  if (trailer.entity && vehicle.entity) {
    SendToStreamersOf(*trailer.entity, AttachTrailerToVehicleRpc, trailer.entity->id,
                      vehicle.entity->id);
  }
  return true;
}

bool DetachTrailerFromVehicle(VehicleInPool vehicle) {
  if (vehicle.entity) {
    SendToStreamersOf(*vehicle.entity, DetachTrailerFromVehicleRpc, vehicle.entity->id);
  }
  return true;
}

bool IsTrailerAttachedToVehicle(const Vehicle& vehicle) { return HitchedTrailer(vehicle) != 0; }

VehicleIndex GetVehicleTrailer(const Vehicle& vehicle) { return HitchedTrailer(vehicle); }

bool GetVehicleVelocity(const Vehicle& vehicle, Ref<float> x, Ref<float> y, Ref<float> z) {
  StoreVector(vehicle.velocity, x, y, z);
  return true;
}

bool SetVehicleVelocity(const Vehicle& vehicle, Vector3 velocity) {
  return SendVelocity(vehicle, VelocityKind::Linear, velocity);
}

bool SetVehicleAngularVelocity(const Vehicle& vehicle, Vector3 velocity) {
  return SendVelocity(vehicle, VelocityKind::Angular, velocity);
}

bool GetVehicleDamageStatus(const Vehicle& vehicle, Ref<cell> damageA, Ref<cell> damageB,
                            Ref<cell> damageC, Ref<cell> damageD) {
  damageA = static_cast<cell>(vehicle.damageA);
  damageB = static_cast<cell>(vehicle.damageB);
  damageC = vehicle.damageC;
  damageD = vehicle.damageD;
  return true;
}

// From a script no callback is raised, and every streamer is told.
bool UpdateVehicleDamageStatus(Vehicle& vehicle, uint32_t damageA, uint32_t damageB,
                               uint8_t damageC, uint8_t damageD) {
  vehicle.SetDamageStatus(kNoPlayer, damageA, damageB, damageC, damageD);
  return true;
}

constexpr ScriptNativeEntry kVehicleMotionNatives[] = {
    Native<GetVehiclePos>("GetVehiclePos"),
    Native<SetVehiclePos>("SetVehiclePos"),
    Native<GetVehicleZAngle>("GetVehicleZAngle"),
    Native<GetVehicleRotationQuat>("GetVehicleRotationQuat"),
    Native<SetVehicleZAngle>("SetVehicleZAngle"),
    Native<RepairVehicle>("RepairVehicle"),
    Native<SetVehicleHealth>("SetVehicleHealth"),
    Native<GetVehicleHealth>("GetVehicleHealth"),
    Native<AttachTrailerToVehicle>("AttachTrailerToVehicle"),
    Native<DetachTrailerFromVehicle>("DetachTrailerFromVehicle"),
    Native<IsTrailerAttachedToVehicle>("IsTrailerAttachedToVehicle"),
    Native<GetVehicleTrailer>("GetVehicleTrailer"),
    Native<GetVehicleVelocity>("GetVehicleVelocity"),
    Native<SetVehicleVelocity>("SetVehicleVelocity"),
    Native<SetVehicleAngularVelocity>("SetVehicleAngularVelocity"),
    Native<GetVehicleDamageStatus>("GetVehicleDamageStatus"),
    Native<UpdateVehicleDamageStatus>("UpdateVehicleDamageStatus"),
};

}  // namespace

std::span<const ScriptNativeEntry> VehicleMotionNatives() { return kVehicleMotionNatives; }
