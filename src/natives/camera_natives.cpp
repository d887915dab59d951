/*
 * Steers a player's camera by messages to his client and answers camera queries from the server's
 * record of him. The binding has already found the player when one of these functions runs, so
 * none checks him on entry. The setters do not write the aim report that the view queries read: a
 * query straight after a setter still gives the earlier view. Spectating does keep state: toggling
 * clears the kind and target in the player's record, and the two spectate natives fill them
 * through one shared helper.
 */
#include "natives/camera_natives.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "natives/native_rpc.h"
#include "natives/world_lookups.h"
#include "server/world/object_pool.h"

namespace {

// What the four camera-target natives give when the player is not found.
constexpr cell kNone = 0xFFFF;
constexpr uint8_t kCutSmooth = 2;

// The client knows the cuts 1 (at once) and 2 (smoothly); any other value moves smoothly.
uint8_t CutOf(cell cut) {
  // Only the low byte counts: 257 becomes 1 and cuts at once. A cut that the script left out reads
  // as 0 and so moves smoothly.
  const auto low = static_cast<uint8_t>(cut);
  return low == 1 || low == 2 ? low : kCutSmooth;
}

// An object id is the low 16 bits of the cell.
int ObjectIdOf(cell object) { return static_cast<int>(static_cast<ucell>(object) & 0xFFFF); }

bool SetPlayerCameraLookAt(const Player& player, Vector3 point, cell cut) {
  SendToPlayer(player, SetPlayerCameraLookAtRpc, RpcPayload(point, CutOf(cut)));
  return true;
}

bool SetPlayerCameraPos(const Player& player, Vector3 position) {
  SendToPlayer(player, SetPlayerCameraPosRpc, RpcPayload(position));
  return true;
}

bool SetCameraBehindPlayer(const Player& player) {
  SendToPlayer(player, SetCameraBehindPlayerRpc);
  return true;
}

cell GetPlayerCameraMode(const Player& player) { return player.aimReport.cameraMode; }

float GetPlayerCameraAspectRatio(const Player& player) {
  // Maps 0 to 255 onto 1.0 to 2.0: a reported 85 gives 85 / 255 + 1, about 1.333.
  return static_cast<float>(player.aimReport.aspectRatio / 255.0 + 1.0);
}

float GetPlayerCameraZoom(const Player& player) {
  constexpr uint8_t kZoomBits = 63;
  // The zoom shares its field with the weapon state, so the mask keeps the low six bits. They map
  // onto 35.0 to 70.0: 0 gives 35 and 63 gives 70.
  const int zoom = player.aimReport.zoomAndWeaponState & kZoomBits;
  return static_cast<float>(zoom / 63.0 * 35.0 + 35.0);
}

bool GetPlayerCameraPos(const Player& player, Ref<float> x, Ref<float> y, Ref<float> z) {
  StoreVector(player.aimReport.cameraPosition, x, y, z);
  return true;
}

bool GetPlayerCameraFrontVector(const Player& player, Ref<float> x, Ref<float> y, Ref<float> z) {
  StoreVector(player.aimReport.cameraFront, x, y, z);
  return true;
}

bool EnablePlayerCameraTarget(Player& player, bool enable) {
  player.EnableCameraTarget(enable);
  return true;
}

cell GetPlayerCameraTargetObject(const Player& player) { return player.cameraTargetObject; }
cell GetPlayerCameraTargetVehicle(const Player& player) { return player.cameraTargetVehicle; }
cell GetPlayerCameraTargetPlayer(const Player& player) { return player.cameraTargetPlayer; }
cell GetPlayerCameraTargetActor(const Player& player) { return player.cameraTargetActor; }

// Sends the id unchecked: both callers first find the object, and their ids already fit in 16
// bits.
bool AttachCamera(const Player& player, int object) {
  SendToPlayer(player, AttachCameraToObjectRpc, RpcPayload(static_cast<uint16_t>(object)));
  return true;
}

bool AttachCameraToObject(const Player& player, cell object) {
  const ObjectPool* objects = GamePool(&GameServer::objectPool);
  const int id = ObjectIdOf(object);
  // The range check must come before the lookup, since the mask still lets through ids up to
  // 65535. A cell of 0x10005 names object 5.
  if (!objects || !ObjectPool::IsValidId(id) || !objects->Get(id)) return false;
  return AttachCamera(player, id);
}

bool AttachCameraToPlayerObject(const Player& player, cell object) {
  const ObjectPool* objects = GamePool(&GameServer::objectPool);
  const int id = ObjectIdOf(object);
  // Looks among this player's own objects, yet the message sent is the same as for a global
  // object.
  if (!objects || !ObjectPool::IsValidId(id) || !objects->GetForPlayer(player.id, id)) {
    return false;
  }
  return AttachCamera(player, id);
}

// `position` picks what moves: true the camera itself, false the point it looks at. The fields
// must be written in this order. A negative time wraps: -1 is sent as 4294967295.
bool InterpolateCamera(const Player& player, bool position, Vector3 from, Vector3 to, cell time,
                       cell cut) {
  net::BitStream payload;
  payload.Write(position);
  payload.Write(from);
  payload.Write(to);
  payload.Write(static_cast<uint32_t>(time));
  payload.Write(CutOf(cut));
  SendToPlayer(player, InterpolateCameraRpc, payload);
  return true;
}

bool InterpolateCameraPos(const Player& player, Vector3 from, Vector3 to, cell time, cell cut) {
  return InterpolateCamera(player, true, from, to, time, cut);
}

bool InterpolateCameraLookAt(const Player& player, Vector3 from, Vector3 to, cell time, cell cut) {
  return InterpolateCamera(player, false, from, to, time, cut);
}

// The server's state of the player stays: his client reports spectating itself.
bool TogglePlayerSpectating(Player& player, cell toggle) {
  // Cleared when spectating is switched on as well as off, so a script names the target after this
  // call, not before it.
  player.spectateKind = SpectateKind::None;
  player.spectateTarget = -1;
  SendToPlayer(player, TogglePlayerSpectatingRpc, RpcPayload(static_cast<uint32_t>(toggle)));
  return true;
}

// Moves the spectator's streaming to the target and puts him in the spectating state. Both steps
// raise events that may remove him or the target: `targetPosition` looks the target up again and
// gives nothing once it is gone, and the spectator's record is held, so nothing more is done or
// sent then.
template <typename FindTarget>
bool Spectate(Player& player, SpectateKind kind, int target, RpcId rpc, cell mode,
              FindTarget targetPosition) {
  const std::shared_ptr<Player> self = player.HoldSelf();
  const auto stillThere = [&] { return player.IsStillInGame() && targetPosition(); };
  // Stored before the steps that raise events, so scripts run by them already read the new kind
  // and target.
  player.spectateKind = kind;
  player.spectateTarget = target;
  // Needs no check: the binding has just found the target, and nothing before this line raises an
  // event. Later steps use this position even if the target has moved since.
  const Vector3 position = *targetPosition();
  player.ApplyNewPosition(position, true);
  if (!stillThere()) return false;
  player.SetTeleportTarget(position);
  player.ChangeState(PlayerState::Spectating);
  if (!stillThere()) return false;
  // Sent last, once both are known to remain. Only the low byte of the mode goes out: 258 is sent
  // as 2.
  SendToPlayer(player, rpc, RpcPayload(static_cast<uint16_t>(target), static_cast<uint8_t>(mode)));
  return true;
}

bool PlayerSpectatePlayer(Player& player, const Player& target, cell mode) {
  // Copied because `target` may dangle once events have run; the lambda holds the id alone and
  // finds the record anew each time.
  const PlayerIndex targetId = target.id;
  return Spectate(player, SpectateKind::Player, targetId, PlayerSpectatePlayerRpc, mode,
                  [targetId]() -> std::optional<Vector3> {
                    const Player* found = FindEntity<Player>(targetId);
                    if (!found) return std::nullopt;
                    return found->Position();
                  });
}

bool PlayerSpectateVehicle(Player& player, const Vehicle& vehicle, cell mode) {
  const VehicleIndex vehicleId = vehicle.id;
  return Spectate(player, SpectateKind::Vehicle, vehicleId, PlayerSpectateVehicleRpc, mode,
                  [vehicleId]() -> std::optional<Vector3> {
                    const Vehicle* found = FindEntity<Vehicle>(vehicleId);
                    if (!found) return std::nullopt;
                    return found->placement.position;
                  });
}

// Entries without an `OnFailure` give 0 for a missing player, which a script reads as 0.0 from the
// float queries. A zoom of 0.0 therefore means failure, as a found player's is at least 35.
constexpr ScriptNativeEntry kCameraNatives[] = {
    Native<SetPlayerCameraLookAt>("SetPlayerCameraLookAt"),
    Native<SetPlayerCameraPos>("SetPlayerCameraPos"),
    Native<SetCameraBehindPlayer>("SetCameraBehindPlayer"),
    Native<GetPlayerCameraMode, OnFailure<-1>>("GetPlayerCameraMode"),
    Native<GetPlayerCameraAspectRatio>("GetPlayerCameraAspectRatio"),
    Native<GetPlayerCameraZoom>("GetPlayerCameraZoom"),
    Native<GetPlayerCameraPos>("GetPlayerCameraPos"),
    Native<GetPlayerCameraFrontVector>("GetPlayerCameraFrontVector"),
    Native<EnablePlayerCameraTarget>("EnablePlayerCameraTarget"),
    Native<GetPlayerCameraTargetObject, OnFailure<kNone>>("GetPlayerCameraTargetObject"),
    Native<GetPlayerCameraTargetVehicle, OnFailure<kNone>>("GetPlayerCameraTargetVehicle"),
    Native<GetPlayerCameraTargetPlayer, OnFailure<kNone>>("GetPlayerCameraTargetPlayer"),
    Native<GetPlayerCameraTargetActor, OnFailure<kNone>>("GetPlayerCameraTargetActor"),
    Native<AttachCameraToObject>("AttachCameraToObject"),
    Native<AttachCameraToPlayerObject>("AttachCameraToPlayerObject"),
    Native<InterpolateCameraPos>("InterpolateCameraPos"),
    Native<InterpolateCameraLookAt>("InterpolateCameraLookAt"),
    Native<TogglePlayerSpectating>("TogglePlayerSpectating"),
    Native<PlayerSpectateVehicle>("PlayerSpectateVehicle"),
    Native<PlayerSpectatePlayer>("PlayerSpectatePlayer"),
};

}  // namespace

std::span<const ScriptNativeEntry> CameraNatives() { return kCameraNatives; }
