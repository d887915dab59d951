#include "natives/player_position_natives.h"

#include <cstdint>

#include "natives/native_rpc.h"
#include "natives/world_lookups.h"

namespace {

constexpr cell kNone = 0xFFFF;
constexpr uint16_t kFirstSurfingObject = 2000;
constexpr uint16_t kSurfingObjectEnd = 3000;

bool InVehicle(const Player& player) {
  return player.State() == PlayerState::Driver || player.State() == PlayerState::Passenger;
}

bool OnFoot(const Player& player) { return player.State() == PlayerState::OnFoot; }

bool SendVector(Player& player, RpcId id, Vector3 value) {
  SendToPlayer(player, id, RpcPayload(value));
  return true;
}

bool SendFloat(Player& player, RpcId id, float value) {
  SendToPlayer(player, id, RpcPayload(value));
  return true;
}

bool SetPlayerWorldBounds(Player& player, float xMax, float xMin, float yMax, float yMin) {
  SendToPlayer(player, SetPlayerWorldBoundsRpc, RpcPayload(xMax, xMin, yMax, yMin));
  return true;
}

bool GetPlayerPos(const Player& player, Ref<float> x, Ref<float> y, Ref<float> z) {
  StoreVector(player.Position(), x, y, z);
  return true;
}

bool SetPlayerPos(Player& player, Vector3 position) {
  return SendVector(player, SetPlayerPosRpc, position);
}

bool SetPlayerPosFindZ(Player& player, Vector3 position) {
  return SendVector(player, SetPlayerPosFindZRpc, position);
}

bool GetPlayerLastShotVectors(const Player& player, Ref<float> originX, Ref<float> originY,
                              Ref<float> originZ, Ref<float> hitX, Ref<float> hitY,
                              Ref<float> hitZ) {
  StoreVector(player.lastShot.origin, originX, originY, originZ);
  StoreVector(player.lastShot.hitPosition, hitX, hitY, hitZ);
  return true;
}

bool GetPlayerHealth(const Player& player, Ref<float> health) {
  health = player.health;
  return true;
}

bool SetPlayerHealth(Player& player, float health) {
  return SendFloat(player, SetPlayerHealthRpc, health);
}

cell GetPlayerVehicleID(const Player& player) { return player.vehicle; }

cell GetPlayerVehicleSeat(const Player& player) { return InVehicle(player) ? player.seat : -1; }

// Only an on-foot report says what the player stands on.
cell GetPlayerSurfingVehicleID(const Player& player) {
  if (!OnFoot(player)) return kNone;
  const uint16_t surfing = player.onFootReport.surfingId;
  return surfing >= 1 && surfing < kFirstSurfingObject ? surfing : kNone;
}

cell GetPlayerSurfingObjectID(const Player& player) {
  if (!OnFoot(player)) return kNone;
  const uint16_t surfing = player.onFootReport.surfingId;
  return surfing >= kFirstSurfingObject && surfing < kSurfingObjectEnd
             ? surfing - kFirstSurfingObject
             : kNone;
}

// Each step that raises events (the stream-in, the new position) may remove the player or the
// vehicle; the record is held and both are looked up again before going on.
bool PutPlayerInVehicle(Player& player, Vehicle& vehicle, cell seat) {
  const VehicleIndex vehicleId = vehicle.id;
  const auto seatSent = static_cast<uint8_t>(seat);
  const net::BitStream payload = RpcPayload(vehicleId, seatSent);
  const std::shared_ptr<Player> self = player.HoldSelf();
  const auto stillThere = [&]() -> Vehicle* {
    return player.IsStillInGame() ? FindEntity<Vehicle>(vehicleId) : nullptr;
  };

  player.StreamInVehicle(vehicleId, false);
  Vehicle* target = stillThere();
  if (!target) return false;
  if (seatSent == 0) target->driver = player.id;
  player.vehicle = vehicleId;
  const Vector3 position = target->position;
  player.ApplyNewPosition(position, true);
  if (!stillThere()) return false;
  player.SetTeleportTarget(position);
  SendToPlayer(player, PutPlayerInVehicleRpc, payload);
  return true;
}

bool RemovePlayerFromVehicle(Player& player) {
  SendToPlayer(player, RemovePlayerFromVehicleRpc);
  return true;
}

bool IsPlayerInVehicle(const Player& player, cell vehicle) {
  return InVehicle(player) && player.vehicle == vehicle;
}

bool IsPlayerInAnyVehicle(const Player& player) { return InVehicle(player); }

// The flag follows the byte that the client gets, so that both agree.
bool TogglePlayerControllable(Player& player, cell toggle) {
  const auto sent = static_cast<uint8_t>(toggle);
  player.controllable = sent != 0;
  SendToPlayer(player, TogglePlayerControllableRpc, RpcPayload(sent));
  return true;
}

bool SetPlayerFacingAngle(Player& player, float angle) {
  return SendFloat(player, SetPlayerFacingAngleRpc, angle);
}

bool GetPlayerFacingAngle(const Player& player, Ref<float> angle) {
  angle = player.facingAngle;
  return true;
}

bool SetPlayerArmour(Player& player, float armour) {
  return SendFloat(player, SetPlayerArmourRpc, armour);
}

bool GetPlayerArmour(const Player& player, Ref<float> armour) {
  armour = player.armour;
  return true;
}

bool GetPlayerKeys(const Player& player, Ref<cell> keys, Ref<cell> upDown, Ref<cell> leftRight) {
  switch (player.State()) {
    case PlayerState::OnFoot:
    case PlayerState::Driver:
    case PlayerState::Passenger:
    case PlayerState::Spectating:
      break;
    default:
      return false;
  }
  keys = static_cast<cell>(player.keys);
  upDown = static_cast<int16_t>(player.upDownKeys);
  leftRight = static_cast<int16_t>(player.leftRightKeys);
  return true;
}

cell GetPlayerTargetPlayer(const Player& player) { return player.targetPlayer; }

cell GetPlayerTargetActor(const Player& player) { return player.targetActor; }

// Writes zeros wherever it does not give the velocity.
bool GetPlayerVelocity(const Player* player, Ref<float> x, Ref<float> y, Ref<float> z) {
  const bool known = player && OnFoot(*player);
  StoreVector(known ? player->velocity : Vector3{}, x, y, z);
  return known;
}

bool SetPlayerVelocity(Player& player, Vector3 velocity) {
  return SendVector(player, SetPlayerVelocityRpc, velocity);
}

// In double precision, so that a point at the edge of the range is not lost to rounding.
bool IsPlayerInRangeOfPoint(const Player& player, float range, Vector3 point) {
  const double dx = static_cast<double>(player.Position().x) - point.x;
  const double dy = static_cast<double>(player.Position().y) - point.y;
  const double dz = static_cast<double>(player.Position().z) - point.z;
  const double reach = range;
  return reach * reach >= dx * dx + dy * dy + dz * dz;
}

float GetPlayerDistanceFromPoint(const Player& player, Vector3 point) {
  return player.DistanceToPoint(point);
}

bool IsPlayerStreamedIn(const Player& player, const Player& forPlayer) {
  return forPlayer.streamedPlayers.Has(player.id);
}

bool IsVehicleStreamedIn(const Vehicle& vehicle, const Player& forPlayer) {
  return forPlayer.streamedVehicles.Has(vehicle.id);
}

float GetVehicleDistanceFromPoint(const Vehicle& vehicle, Vector3 point) {
  return vehicle.DistanceToPoint(point);
}

constexpr ScriptNativeEntry kPlayerPositionNatives[] = {
    Native<SetPlayerWorldBounds>("SetPlayerWorldBounds"),
    Native<GetPlayerPos>("GetPlayerPos"),
    Native<SetPlayerPos>("SetPlayerPos"),
    Native<SetPlayerPosFindZ>("SetPlayerPosFindZ"),
    Native<GetPlayerLastShotVectors>("GetPlayerLastShotVectors"),
    Native<GetPlayerHealth>("GetPlayerHealth"),
    Native<SetPlayerHealth>("SetPlayerHealth"),
    Native<GetPlayerVehicleID>("GetPlayerVehicleID"),
    Native<GetPlayerVehicleSeat, OnFailure<-1>>("GetPlayerVehicleSeat"),
    Native<GetPlayerSurfingVehicleID, OnFailure<kNone>>("GetPlayerSurfingVehicleID"),
    Native<GetPlayerSurfingObjectID, OnFailure<kNone>>("GetPlayerSurfingObjectID"),
    Native<PutPlayerInVehicle>("PutPlayerInVehicle"),
    Native<RemovePlayerFromVehicle>("RemovePlayerFromVehicle"),
    Native<IsPlayerInVehicle>("IsPlayerInVehicle"),
    Native<IsPlayerInAnyVehicle>("IsPlayerInAnyVehicle"),
    Native<TogglePlayerControllable>("TogglePlayerControllable"),
    Native<SetPlayerFacingAngle>("SetPlayerFacingAngle"),
    Native<GetPlayerFacingAngle>("GetPlayerFacingAngle"),
    Native<SetPlayerArmour>("SetPlayerArmour"),
    Native<GetPlayerArmour>("GetPlayerArmour"),
    Native<GetPlayerKeys>("GetPlayerKeys"),
    Native<GetPlayerTargetPlayer, OnFailure<kNone>>("GetPlayerTargetPlayer"),
    Native<GetPlayerTargetActor, OnFailure<kNone>>("GetPlayerTargetActor"),
    Native<GetPlayerVelocity>("GetPlayerVelocity"),
    Native<SetPlayerVelocity>("SetPlayerVelocity"),
    Native<IsPlayerInRangeOfPoint>("IsPlayerInRangeOfPoint"),
    Native<GetPlayerDistanceFromPoint>("GetPlayerDistanceFromPoint"),
    Native<IsPlayerStreamedIn>("IsPlayerStreamedIn"),
    Native<IsVehicleStreamedIn>("IsVehicleStreamedIn"),
    Native<GetVehicleDistanceFromPoint>("GetVehicleDistanceFromPoint"),
};

}  // namespace

std::span<const ScriptNativeEntry> PlayerPositionNatives() { return kPlayerPositionNatives; }
