#include "natives/object_natives.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/world_lookups.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_writer.h"
#include "protocol/attached_object.h"
#include "protocol/rpc_ids.h"
#include "server/log.h"
#include "server/world/object_pool.h"
#include "server/world/player_pool.h"

namespace {

constexpr size_t kMaxMaterialNameLength = 32;
constexpr size_t kMaxMaterialTextLength = 2048;
// A move's rotation argument below this keeps that component.
constexpr float kKeepRotationBelow = -999.0f;
// What an older script that passes no rotation to a move means: keep it.
constexpr float kNoRotation = -1000.0f;
constexpr cell kNoObjectResult = kNoObject;

// The player named by the first cell and what he holds under the id in the second, for the
// natives that answer 1 for an id that he does not hold: the player must be connected, and
// `object` is null for such an id. The id is the second cell's low 16 bits.
struct PlayerAndObject {
  static constexpr int kCells = 2;
  static std::optional<PlayerAndObject> Read(const NativeCall& call, int number) {
    Player* const player = FindEntity<Player>(call.args[number]);
    ObjectPool* const pool = GamePool(&GameServer::objectPool);
    if (!player || !pool) return std::nullopt;
    return PlayerAndObject{player, pool->GetForPlayer(player->id, call.args[number + 1] & 0xFFFF)};
  }

  Player* player;
  GameObject* object;
};

// An object that the player named by the first cell holds under the id in the second.
struct HeldObject {
  static constexpr int kCells = 2;
  static std::optional<HeldObject> Read(const NativeCall& call, int number) {
    const std::optional<PlayerAndObject> read = PlayerAndObject::Read(call, number);
    if (!read || !read->object) return std::nullopt;
    return HeldObject{read->player, read->object};
  }

  Player* player;
  GameObject* object;
};

// A global object id that may name nothing.
using ObjectInPool = InPool<GameObject, ObjectPool, &GameServer::objectPool>;

GameObject& Of(GameObject& object) { return object; }
GameObject& Of(HeldObject held) { return *held.object; }

bool IsGlobal(const GameObject& object) { return object.owner == kNoPlayer; }

net::BitStream IdMessage(ObjectIndex id) {
  net::BitStream message;
  message.Write(id);
  return message;
}

// A global object's messages go to every player, a player's own object's to him alone.
void SendAbout(const GameObject& object, RpcId rpc, const net::BitStream& message) {
  GameServer& game = *TheGame();
  if (IsGlobal(object)) {
    game.SendRpcToAll(rpc, message, kNoPlayer, kWorldChannel);
  } else {
    game.SendRpcToPlayer(rpc, message, object.owner, kWorldChannel);
  }
}

// Sends the whole object again, with no destroy message before it: to every connected player in
// id order, or to its owner.
void Resend(const GameObject& object) {
  if (!IsGlobal(object)) {
    object.SpawnForPlayer(object.owner);
    return;
  }
  const PlayerPool* const players = TheGame()->playerPool.get();
  if (!players) return;
  for (int id = 0; id <= players->HighestId(); ++id) {
    if (players->IsConnected(id)) object.SpawnForPlayer(static_cast<PlayerIndex>(id));
  }
}

// Whole milliseconds, truncated. A time that is negative or not finite (a speed of 0 or below, or
// positions that are no numbers) gives 0, and a longer one than a cell holds gives the most.
cell TravelMs(float seconds) {
  const double ms = static_cast<double>(seconds) * 1000.0;
  if (!std::isfinite(ms) || ms < 0) return 0;
  constexpr double kMostMs = 2147483647.0;
  return ms >= kMostMs ? static_cast<cell>(kMostMs) : static_cast<cell>(ms);
}

bool IsMaterialName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxMaterialNameLength;
}

// Material index, model, texture library, texture name and colour. Both names have 1 to 32
// characters; the colour is kept with bytes 0 and 2 exchanged.
struct TextureMaterial {
  static constexpr int kCells = 5;
  static std::optional<TextureMaterial> Read(const NativeCall& call, int number) {
    ObjectMaterialSlot slot;
    slot.kind = MaterialKind::Texture;
    slot.materialIndex = static_cast<uint8_t>(call.args[number]);
    slot.textureModel = static_cast<int16_t>(call.args[number + 1]);
    slot.textureLibrary = call.Text(number + 2);
    slot.textureName = call.Text(number + 3);
    slot.textureColour = SwapRedBlue(static_cast<uint32_t>(call.args[number + 4]));
    if (!IsMaterialName(slot.textureLibrary) || !IsMaterialName(slot.textureName)) {
      return std::nullopt;
    }
    return TextureMaterial{std::move(slot)};
  }

  ObjectMaterialSlot slot;
};

// Text, material index, material size, font, font size, bold flag, font colour, back colour and
// alignment. The text has 1 to 2048 characters and the font 1 to 32; the bytes are the cells' low
// bytes and the colours are kept as they are.
struct TextMaterial {
  static constexpr int kCells = 9;
  static std::optional<TextMaterial> Read(const NativeCall& call, int number) {
    const auto byte = [&](int offset) { return static_cast<uint8_t>(call.args[number + offset]); };
    ObjectMaterialSlot slot;
    slot.kind = MaterialKind::Text;
    slot.text = call.Text(number);
    slot.materialIndex = byte(1);
    slot.materialSize = byte(2);
    slot.fontName = call.Text(number + 3);
    slot.fontSize = byte(4);
    slot.bold = byte(5);
    slot.fontColour = static_cast<uint32_t>(call.args[number + 6]);
    slot.backgroundColour = static_cast<uint32_t>(call.args[number + 7]);
    slot.alignment = byte(8);
    if (slot.text.empty() || slot.text.size() > kMaxMaterialTextLength ||
        !IsMaterialName(slot.fontName)) {
      return std::nullopt;
    }
    return TextMaterial{std::move(slot)};
  }

  ObjectMaterialSlot slot;
};

// A global object keeps the material in its next free slot and goes to everybody again; once its
// 16 slots are full it refuses, as nothing changed. A player's own object keeps nothing: the
// material goes to him alone, and a later re-send of the object drops it.
bool ApplyMaterial(GameObject& object, const ObjectMaterialSlot& slot) {
  if (!IsGlobal(object)) {
    net::BitStream message = IdMessage(object.id);
    WriteMaterialEntry(slot, message);
    TheGame()->SendRpcToPlayer(SetPlayerObjectMaterialRpc, message, object.owner, kWorldChannel);
    return true;
  }
  const bool stored =
      slot.kind == MaterialKind::Texture
          ? object.SetMaterial(slot.materialIndex, static_cast<uint16_t>(slot.textureModel),
                               slot.textureLibrary, slot.textureName, slot.textureColour)
          : object.SetMaterialText(slot.materialIndex, slot.text, slot.materialSize, slot.fontName,
                                   slot.fontSize, slot.bold, slot.fontColour, slot.backgroundColour,
                                   slot.alignment);
  if (!stored) return false;
  Resend(object);
  return true;
}

bool StopIfMoving(GameObject& object) {
  if (!object.IsMoving()) return false;
  object.StopMoving();
  SendAbout(object, StopObjectRpc, IdMessage(object.id));
  return true;
}

// The natives that both kinds share, for `GameObject&` (global) and `HeldObject` (a player's own).

// The object's id and a position or a rotation.
void SendPlacement(const GameObject& object, RpcId rpc, Vector3 value) {
  net::BitStream message = IdMessage(object.id);
  message.Write(value);
  SendAbout(object, rpc, message);
}

template <typename Object>
bool SetPosition(Object handle, Vector3 position) {
  SendPlacement(Of(handle), SetObjectPosRpc, position);
  Of(handle).SetPosition(position);
  return true;
}

template <typename Object>
bool SetRotation(Object handle, Vector3 rotation) {
  SendPlacement(Of(handle), SetObjectRotRpc, rotation);
  Of(handle).SetRotation(rotation);
  return true;
}

template <typename Object>
bool GetPosition(Object handle, Ref<float> x, Ref<float> y, Ref<float> z) {
  StoreVector(Of(handle).Position(), x, y, z);
  return true;
}

template <typename Object>
bool GetRotation(Object handle, Ref<float> x, Ref<float> y, Ref<float> z) {
  StoreVector(Of(handle).GetRotation(), x, y, z);
  return true;
}

// A global object goes to everybody again; a player's own gets the short message.
template <typename Object>
bool SetNoCameraCollision(Object handle) {
  GameObject& object = Of(handle);
  object.noCameraCollision = 1;
  if (IsGlobal(object)) {
    Resend(object);
  } else {
    TheGame()->SendRpcToPlayer(SetPlayerObjectNoCameraColRpc, IdMessage(object.id), object.owner,
                               kWorldChannel);
  }
  return true;
}

template <typename Object>
bool IsValid(Object) {
  return true;
}

template <typename Object>
bool Destroy(Object handle) {
  GameObject& object = Of(handle);
  const ObjectIndex id = object.id;
  SendAbout(object, DestroyObjectRpc, IdMessage(id));
  ObjectPool& pool = *TheGame()->objectPool;
  if (IsGlobal(object)) {
    pool.Destroy(id);
  } else {
    pool.DestroyForPlayer(object.owner, id);
  }
  return true;
}

template <typename Object>
bool IsMoving(Object handle) {
  return Of(handle).IsMoving();
}

// A global object passes rotations below -999 on as they are, and its move keeps its whole
// rotation then; a player's own object has each such component replaced by its current one first.
// Scripts rely on both.
template <typename Object>
cell Move(Object handle, Vector3 target, float speed, WithFloatDefault<kNoRotation> rx,
          WithFloatDefault<kNoRotation> ry, WithFloatDefault<kNoRotation> rz) {
  GameObject& object = Of(handle);
  Vector3 rotation{rx, ry, rz};
  if (!IsGlobal(object)) {
    const Vector3& current = object.GetRotation();
    if (rotation.x < kKeepRotationBelow) rotation.x = current.x;
    if (rotation.y < kKeepRotationBelow) rotation.y = current.y;
    if (rotation.z < kKeepRotationBelow) rotation.z = current.z;
  }
  StopIfMoving(object);
  net::BitStream message = IdMessage(object.id);
  WriteFields(message, object.Position(), target, speed, rotation);
  SendAbout(object, MoveObjectRpc, message);
  return TravelMs(object.StartMove(target, speed, rotation));
}

template <typename Object>
bool Stop(Object handle) {
  return StopIfMoving(Of(handle));
}

// Any vehicle id is taken; 0xFFFF detaches.
template <typename Object>
bool AttachToVehicle(Object handle, VehicleIndex vehicle, Vector3 offset, Vector3 rotation) {
  GameObject& object = Of(handle);
  object.AttachToVehicle(vehicle, offset, rotation);
  Resend(object);
  return true;
}

// Opens the client's editor on the object; the flag lets the game take the editor's answers.
bool OpenEditor(Player& player, const GameObject& object) {
  SendToPlayer(player, EditObjectRpc, RpcPayload(!IsGlobal(object), object.id));
  player.editingObject = 1;
  return true;
}

template <typename Object>
bool SetTextureMaterial(Object handle, TextureMaterial material) {
  return ApplyMaterial(Of(handle), material.slot);
}

template <typename Object>
bool SetTextMaterial(Object handle, TextMaterial material) {
  return ApplyMaterial(Of(handle), material.slot);
}

// The natives of global objects alone.

cell CreateObject(int32_t model, Vector3 position, Vector3 rotation, float drawDistance) {
  ObjectPool* const pool = GamePool(&GameServer::objectPool);
  if (!pool) return 0;
  const ObjectIndex id = pool->Create(model, position, rotation, drawDistance);
  if (id == kNoObject) return kNoObjectResult;
  Resend(*pool->Get(id));
  return id;
}

bool IsValidObject(const GameObject* object) { return object != nullptr; }

int32_t GetObjectModel(const GameObject& object) { return object.model; }

// Any other-object id is taken; 0xFFFF detaches and sets the sync flag.
bool AttachObjectToObject(GameObject& object, ObjectIndex other, Vector3 offset, Vector3 rotation,
                          WithDefault<true> syncRotation) {
  object.AttachToObject(other, offset, rotation, syncRotation ? 1 : 0);
  Resend(object);
  return true;
}

// Stores nothing: the attachment lives in the clients that got it, which are the player's
// streamers and the player himself. Scripts have always seen 0 from it.
void AttachObjectToPlayer(const GameObject& object, Player& player, Vector3 offset,
                          Vector3 rotation) {
  SendToStreamersThenPlayer(player, AttachObjectToPlayerRpc,
                            RpcPayload(object.id, player.id, offset, rotation));
}

cell AttachPlayerObjectToPlayer() {
  ServerLog("AttachPlayerObjectToPlayer : removed in 0.3. I can only attach global objects.");
  return 0;
}

// Without such an object the editor stays shut, and scripts still get 1.
bool EditObject(Player& player, ObjectInPool object) {
  if (object.entity) OpenEditor(player, *object.entity);
  return true;
}

// Scripts get 1 also for an id that names no object.
bool SetObjectPos(ObjectInPool object, Vector3 position) {
  if (object.entity) SetPosition<GameObject&>(*object.entity, position);
  return true;
}

bool SetObjectRot(ObjectInPool object, Vector3 rotation) {
  if (object.entity) SetRotation<GameObject&>(*object.entity, rotation);
  return true;
}

// The pick needs no object, but like every object native it needs the objects of a gamemode.
bool SelectObject(Player& player) {
  if (!GamePool(&GameServer::objectPool)) return false;
  SendToPlayer(player, SelectObjectRpc);
  player.editingObject = 1;
  return true;
}

// The edit flag stays: the client may still send the answer of the edit it closes.
bool CancelEdit(const Player& player) {
  if (!GamePool(&GameServer::objectPool)) return false;
  SendToPlayer(player, CancelEditRpc);
  return true;
}

// Needs no gamemode: the default outlives gamemode changes.
bool SetObjectsDefaultCameraCol(bool ignoreCamera) {
  GameServer* const game = TheGame();
  if (!game) return false;
  game->world.objectsDefaultCameraCollision = ignoreCamera;
  return true;
}

// The natives of a player's own objects alone.

cell CreatePlayerObject(const Player& player, int32_t model, Vector3 position, Vector3 rotation,
                        float drawDistance) {
  ObjectPool* const pool = GamePool(&GameServer::objectPool);
  if (!pool) return 0;
  const ObjectIndex id = pool->CreateForPlayer(player.id, model, position, rotation, drawDistance);
  if (id == kNoObject) return kNoObjectResult;
  Resend(*pool->GetForPlayer(player.id, id));
  return id;
}

// Both give 1 also for an object that he does not hold.
bool EditPlayerObject(PlayerAndObject held) {
  if (held.object) OpenEditor(*held.player, *held.object);
  return true;
}

bool DestroyPlayerObject(PlayerAndObject held) {
  if (held.object) Destroy(HeldObject{held.player, held.object});
  return true;
}

// 0 for a player who is not connected, -1 for an object that he does not hold.
int32_t GetPlayerObjectModel(const Player& player, ObjectIndex id) {
  const ObjectPool* const pool = GamePool(&GameServer::objectPool);
  const GameObject* const object = pool ? pool->GetForPlayer(player.id, id) : nullptr;
  return object ? object->model : -1;
}

constexpr ScriptNativeEntry kObjectNatives[] = {
    Native<CreateObject>("CreateObject"),
    Native<AttachToVehicle<GameObject&>>("AttachObjectToVehicle"),
    Native<AttachToVehicle<HeldObject>>("AttachPlayerObjectToVehicle"),
    Native<AttachObjectToObject>("AttachObjectToObject"),
    Native<SetObjectPos>("SetObjectPos"),
    Native<SetObjectRot>("SetObjectRot"),
    Native<GetPosition<GameObject&>>("GetObjectPos"),
    Native<GetRotation<GameObject&>>("GetObjectRot"),
    Native<GetObjectModel, OnFailure<-1>>("GetObjectModel"),
    Native<SetNoCameraCollision<GameObject&>>("SetObjectNoCameraCol"),
    Native<IsValidObject>("IsValidObject"),
    Native<Destroy<GameObject&>>("DestroyObject"),
    Native<IsMoving<GameObject&>>("IsObjectMoving"),
    Native<Move<GameObject&>>("MoveObject"),
    Native<Stop<GameObject&>>("StopObject"),
    Native<EditObject>("EditObject"),
    Native<EditPlayerObject>("EditPlayerObject"),
    Native<SelectObject>("SelectObject"),
    Native<CancelEdit>("CancelEdit"),
    Native<SetTextureMaterial<GameObject&>>("SetObjectMaterial"),
    Native<SetTextMaterial<GameObject&>>("SetObjectMaterialText"),
    Native<CreatePlayerObject, OnFailure<kNoObjectResult>>("CreatePlayerObject"),
    Native<SetPosition<HeldObject>>("SetPlayerObjectPos"),
    Native<SetRotation<HeldObject>>("SetPlayerObjectRot"),
    Native<GetPosition<HeldObject>>("GetPlayerObjectPos"),
    Native<GetRotation<HeldObject>>("GetPlayerObjectRot"),
    Native<GetPlayerObjectModel>("GetPlayerObjectModel"),
    Native<SetNoCameraCollision<HeldObject>>("SetPlayerObjectNoCameraCol"),
    Native<IsValid<HeldObject>>("IsValidPlayerObject"),
    Native<DestroyPlayerObject>("DestroyPlayerObject"),
    Native<IsMoving<HeldObject>>("IsPlayerObjectMoving"),
    Native<Move<HeldObject>>("MovePlayerObject"),
    Native<Stop<HeldObject>>("StopPlayerObject"),
    Native<SetTextureMaterial<HeldObject>>("SetPlayerObjectMaterial"),
    Native<SetTextMaterial<HeldObject>>("SetPlayerObjectMaterialText"),
    Native<AttachObjectToPlayer>("AttachObjectToPlayer"),
    Native<AttachPlayerObjectToPlayer>("AttachPlayerObjectToPlayer"),
    Native<SetObjectsDefaultCameraCol>("SetObjectsDefaultCameraCol"),
};

}  // namespace

std::span<const ScriptNativeEntry> ObjectNatives() { return kObjectNatives; }
