/*
 * Keeps the state of one object and turns it into messages. A move begins in StartMove, which
 * stores the target and lists the object with the pool; the pool's tick then calls StepMove until
 * it reports arrival or the object is stopped. Material setters append to one list of slots, and
 * SpawnForPlayer writes that list behind the object's basic fields and its attachment. The pool
 * fills in the id and owner after construction, and both moves and messages depend on them.
 */
#include "server/world/object.h"

#include "net/wire/bit_stream.h"
#include "net/wire/message_writer.h"
#include "net/wire/string_compressor.h"
#include "protocol/channels.h"
#include "server/world/object_pool.h"
#include "server/world/world_host.h"

namespace {

// 0xFFFF on the wire for none.
uint16_t WireId(int16_t attachment) { return static_cast<uint16_t>(attachment); }

// The cut happens only when a name is too long: one of 70 characters loses its last 6, a shorter
// one is stored whole.
std::string CutName(std::string_view name) {
  return std::string(name.substr(0, kMaterialNameLength));
}

}  // namespace

void WriteMaterialEntry(const ObjectMaterialSlot& slot, net::BitStream& stream) {
  // The kind goes out as the first byte because the two layouts differ from the third field on,
  // and a reader has to know which one follows.
  switch (slot.kind) {
    case MaterialKind::Texture:
      WriteFields(stream, static_cast<uint8_t>(slot.kind), slot.materialIndex,
                  static_cast<uint16_t>(slot.textureModel), Text8{slot.textureLibrary},
                  Text8{slot.textureName}, slot.textureColour);
      break;
    case MaterialKind::Text:
      WriteFields(stream, static_cast<uint8_t>(slot.kind), slot.materialIndex, slot.materialSize,
                  Text8{slot.fontName}, slot.fontSize, slot.bold, slot.fontColour,
                  slot.backgroundColour, slot.alignment,
                  CompressedText{slot.text, static_cast<int>(slot.text.size()) + 1});
      break;
    case MaterialKind::Empty:
      break;
  }
}

GameObject::GameObject(WorldHost& game, int32_t modelId, Vector3 startPosition,
                       Vector3 startRotation, float distance)
    : model(modelId),
      rotation(startRotation),
      noCameraCollision(game.world.objectsDefaultCameraCollision ? 1 : 0),
      drawDistance(distance),
      game_(game) {
  // The move target is not set here, so RemainingMoveDistance has a meaning only after a
  // StartMove.
  placement.position = startPosition;
}

float GameObject::RemainingMoveDistance() const {
  const Vector3 from = placement.position;
  const Vector3 to = moveTarget.position;
  return VectorLength(Vector3{to.x - from.x, to.y - from.y, to.z - from.z});
}

float GameObject::StartMove(Vector3 target, float speed, Vector3 targetRotation) {
  moveSpeed = speed;
  moveTarget.position = target;
  // One component is enough to keep all three: (0, -1000, 90) leaves the old rotation untouched.
  // NaN fails the comparison too and has the same effect.
  if (targetRotation.x > kKeepRotation && targetRotation.y > kKeepRotation &&
      targetRotation.z > kKeepRotation) {
    rotation = targetRotation;
  }
  stateFlags |= kMovingFlag;
  // The pool keeps a set of owner and id, so starting an object that already moves redirects it
  // without listing it twice.
  if (game_.objectPool) game_.objectPool->NoteMoving(owner, id);
  // A speed of 0, below 0 or NaN would give an endless, negative or undefined time.
  if (!(speed > 0)) return 0;
  // A target 10 units away at speed 2.5 gives 4 seconds. The time is only an answer to the caller;
  // arrival is decided in StepMove.
  return RemainingMoveDistance() / speed;
}

bool GameObject::StepMove(float elapsedSeconds) {
  if (!IsMoving()) return false;
  const float step = elapsedSeconds * moveSpeed;
  const float remaining = RemainingMoveDistance();
  // Without a step forward, the object arrives only where it already is; it never drifts.
  const bool arrived = step > 0 ? step >= remaining : remaining == 0;
  // Landing on the target itself avoids overshoot and leftover rounding. The flag is cleared
  // before the pool raises the arrival event, so a new move that a script starts in that event
  // keeps its own flag.
  if (arrived) {
    placement.position = moveTarget.position;
    StopMoving();
    return true;
  }
  // The object stays flagged as moving but does not change place. This also keeps a step of 0 out
  // of the division below.
  if (!(step > 0)) return false;
  // The number of steps of this size still to go, above 1 at this point. Each axis covers the same
  // share of its gap, which keeps the path straight: with 10 units left and a step of 2.5 there
  // are 4 parts, so a gap of 8 on x shrinks by 2.
  const float parts = remaining / step;
  Vector3& position = placement.position;
  const Vector3 target = moveTarget.position;
  position.x += (target.x - position.x) / parts;
  position.y += (target.y - position.y) / parts;
  position.z += (target.z - position.z) / parts;
  return false;
}

void GameObject::AttachToVehicle(VehicleIndex vehicle, Vector3 offset, Vector3 attachedRotation) {
  // Vehicle and object attachments share one offset and one rotation, so the latest call of either
  // kind sets them. The id of the other kind is left alone.
  if (vehicle == kNoVehicle) {
    attachedVehicle = kObjectNotAttached;
    attachOffset = {};
    attachRotation = {};
    return;
  }
  attachedVehicle = static_cast<int16_t>(vehicle);
  attachOffset = offset;
  attachRotation = attachedRotation;
}

void GameObject::AttachToObject(ObjectIndex object, Vector3 offset, Vector3 attachedRotation,
                                uint8_t sync) {
  if (object == kNoObject) {
    attachedObject = kObjectNotAttached;
    attachOffset = {};
    attachRotation = {};
    syncRotation = 1;
    return;
  }
  attachedObject = static_cast<int16_t>(object);
  attachOffset = offset;
  attachRotation = attachedRotation;
  syncRotation = sync;
}

// The pointer leads into the vector and holds only until the next slot is added, so a caller fills
// it at once.
ObjectMaterialSlot* GameObject::NextMaterialSlot() {
  if (MaterialCount() >= kObjectMaterialSlots) return nullptr;
  return &materials.emplace_back();
}

bool GameObject::SetMaterial(uint8_t materialIndex, uint16_t textureModelId,
                             std::string_view library, std::string_view texture, uint32_t colour) {
  ObjectMaterialSlot* slot = NextMaterialSlot();
  if (!slot) return false;
  slot->kind = MaterialKind::Texture;
  slot->materialIndex = materialIndex;
  // The cast keeps the bits, and WriteMaterialEntry casts them back: model 40000 is held as -25536
  // and sent as 40000.
  slot->textureModel = static_cast<int16_t>(textureModelId);
  slot->textureLibrary = CutName(library);
  slot->textureName = CutName(texture);
  slot->textureColour = colour;
  return true;
}

bool GameObject::SetMaterialText(uint8_t materialIndex, std::string_view materialText, uint8_t size,
                                 std::string_view font, uint8_t fontSizeValue, uint8_t boldValue,
                                 uint32_t fontColourValue, uint32_t backgroundColourValue,
                                 uint8_t alignmentValue) {
  ObjectMaterialSlot* slot = NextMaterialSlot();
  if (!slot) return false;
  slot->kind = MaterialKind::Text;
  slot->materialIndex = materialIndex;
  slot->text = std::string(materialText);
  slot->materialSize = size;
  slot->fontName = CutName(font);
  slot->fontSize = fontSizeValue;
  slot->bold = boldValue;
  slot->fontColour = fontColourValue;
  slot->backgroundColour = backgroundColourValue;
  slot->alignment = alignmentValue;
  return true;
}

void GameObject::WriteMaterial(int slot, net::BitStream& stream) const {
  if (slot >= 0 && slot < MaterialCount()) WriteMaterialEntry(materials[slot], stream);
}

void GameObject::SpawnForPlayer(PlayerIndex player) const {
  net::BitStream message;
  WriteFields(message, id, model, placement.position, rotation, drawDistance, noCameraCollision,
              WireId(attachedVehicle), WireId(attachedObject));
  // These fields are sent only when one of the two ids just written names something, so those ids
  // tell the reader whether they follow.
  if (attachedVehicle != kObjectNotAttached || attachedObject != kObjectNotAttached) {
    WriteFields(message, attachOffset, attachRotation, syncRotation);
  }
  // At most 16, so it fits a byte. An empty slot would be counted yet write nothing, which is why
  // both setters give a new slot its kind at once.
  WriteFields(message, static_cast<uint8_t>(MaterialCount()));
  for (int slot = 0; slot < MaterialCount(); ++slot) WriteMaterial(slot, message);
  game_.SendRpcToPlayer(CreateObjectRpc, message, player, kWorldChannel);
}
