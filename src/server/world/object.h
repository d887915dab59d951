// One object of the world, global or one player's own: its model, position and rotation, an
// attachment to a vehicle or to another object, up to 16 material replacements (textures or
// texts) and the state of a straight-line move. The object pool makes and owns them; clients learn
// of one through `SpawnForPlayer`, which sends it whole. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/limits.h"
#include "server/world/geometry.h"

namespace net {
class BitStream;
}
class WorldHost;

inline constexpr int kObjectMaterialSlots = 16;
// Texture library, texture and font names are cut to this many characters when stored.
inline constexpr size_t kMaterialNameLength = 64;
// A move's rotation component at or below this keeps the object's whole rotation.
inline constexpr float kKeepRotation = -999.0f;
// An attachment that names nothing, in memory; 0xFFFF on the wire.
inline constexpr int16_t kObjectNotAttached = -1;

enum class MaterialKind : uint8_t { Empty = 0, Texture = 1, Text = 2 };

// One material of a model replaced by a texture of another model, or by a text. Only the fields of
// its kind are meaningful; the others stay zero.
struct ObjectMaterialSlot {
  MaterialKind kind = MaterialKind::Empty;
  uint8_t materialIndex = 0;
  // Texture.
  int16_t textureModel = 0;
  uint32_t textureColour = 0;
  std::string textureLibrary;
  std::string textureName;
  // Text.
  uint8_t materialSize = 0;
  std::string fontName;
  uint8_t fontSize = 0;
  uint8_t bold = 0;
  uint32_t fontColour = 0;
  uint32_t backgroundColour = 0;
  uint8_t alignment = 0;
  std::string text;
};

// Appends the wire form of one material entry, as the object message and the per-player material
// message carry it. A slot of neither kind writes nothing.
void WriteMaterialEntry(const ObjectMaterialSlot& slot, net::BitStream& stream);

class GameObject {
 public:
  // Not moving, attached to nothing, without materials; it ignores the camera when the game's
  // default says so at this moment.
  GameObject(WorldHost& game, int32_t modelId, Vector3 startPosition, Vector3 startRotation,
             float distance);

  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  void SetRotation(Vector3 newRotation) { rotation = newRotation; }
  const Vector3& GetRotation() const { return rotation; }
  Vector3 Position() const { return placement.position; }
  void SetPosition(Vector3 position) { placement.position = position; }
  bool IsMoving() const { return (stateFlags & kMovingFlag) != 0; }
  void StopMoving() { stateFlags &= static_cast<uint8_t>(~kMovingFlag); }

  // The 3D distance from the position to the move target.
  float RemainingMoveDistance() const;
  // Sets off toward the target and gives the travel time in seconds. The rotation is taken over at
  // once unless a component is at or below `kKeepRotation`. A speed that is not above 0 is stored
  // as given, but the time is 0: such an object only arrives where it already is.
  float StartMove(Vector3 target, float speed, Vector3 targetRotation);
  // Moves on by the elapsed time; true once, on arrival, which lands exactly on the target.
  bool StepMove(float elapsedSeconds);

  // 0xFFFF detaches and zeroes the offset and the rotation.
  void AttachToVehicle(VehicleIndex vehicle, Vector3 offset, Vector3 attachRotation);
  // 0xFFFF detaches, zeroes the offset and the rotation, and sets the sync rotation to 1.
  void AttachToObject(ObjectIndex object, Vector3 offset, Vector3 attachRotation, uint8_t sync);

  // Fill the next of the 16 slots, whatever material index they name; once all are filled they
  // change nothing and give false. Names are cut to `kMaterialNameLength`; the text is kept whole.
  bool SetMaterial(uint8_t materialIndex, uint16_t textureModelId, std::string_view library,
                   std::string_view texture, uint32_t colour);
  bool SetMaterialText(uint8_t materialIndex, std::string_view materialText, uint8_t size,
                       std::string_view font, uint8_t fontSizeValue, uint8_t boldValue,
                       uint32_t fontColourValue, uint32_t backgroundColourValue,
                       uint8_t alignmentValue);
  void WriteMaterial(int slot, net::BitStream& stream) const;

  // Sends the whole object to the player.
  void SpawnForPlayer(PlayerIndex player) const;

  static constexpr uint8_t kMovingFlag = 0x01;

  ObjectIndex id = 0;
  // The player who alone holds it, or `kNoPlayer` for a global object.
  PlayerIndex owner = kNoPlayer;
  int32_t model = 0;
  // Only the position row is used; the rotation rows stay zero.
  GameMatrix placement{};
  // As the script gave it, in the client's units.
  Vector3 rotation;
  // Only the position row is used.
  GameMatrix moveTarget{};
  uint8_t stateFlags = 0;
  uint8_t noCameraCollision = 0;
  float moveSpeed = 0;
  float drawDistance = 0;
  int16_t attachedVehicle = kObjectNotAttached;
  int16_t attachedObject = kObjectNotAttached;
  Vector3 attachOffset;
  Vector3 attachRotation;
  uint8_t syncRotation = 0;
  // The slots filled so far, at most `kObjectMaterialSlots`, in the order they were set. Most
  // objects have none, and a slot costs its room only once it is filled.
  std::vector<ObjectMaterialSlot> materials;

  int MaterialCount() const { return static_cast<int>(materials.size()); }

 private:
  // A new empty slot for filling; null when all are filled.
  ObjectMaterialSlot* NextMaterialSlot();

  WorldHost& game_;
};
