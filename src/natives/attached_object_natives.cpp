#include "natives/attached_object_natives.h"

#include <cstdint>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/world_lookups.h"
#include "net/wire/bit_stream.h"
#include "protocol/attached_object.h"
#include "protocol/rpc_ids.h"

namespace {

// A script built before the scale existed wears its models at their own size.
constexpr float kNaturalScale = 1.0f;

// Every slot gives 1; one out of range changes nothing and sends nothing.
bool SetPlayerAttachedObject(Player& player, cell slot, int32_t model, int32_t bone, Vector3 offset,
                             Vector3 rotation, WithFloatDefault<kNaturalScale> scaleX,
                             WithFloatDefault<kNaturalScale> scaleY,
                             WithFloatDefault<kNaturalScale> scaleZ, uint32_t colour1,
                             uint32_t colour2) {
  AttachedObjectSlot record;
  record.model = model;
  record.bone = bone;
  record.offset = offset;
  record.rotation = rotation;
  record.scale = Vector3{scaleX, scaleY, scaleZ};
  record.colour1 = SwapRedBlue(colour1);
  record.colour2 = SwapRedBlue(colour2);
  player.SetAttachedObject(slot, record);
  return true;
}

// Tells everybody, also when the slot was empty.
bool RemovePlayerAttachedObject(Player& player, cell slot) {
  player.RemoveAttachedObject(slot);
  return true;
}

bool IsPlayerAttachedObjectSlotUsed(const Player& player, cell slot) {
  return player.IsAttachedObjectSlotUsed(slot);
}

// The flag lets the game take the editor's answer. An unused slot opens nothing and gives 1.
bool EditAttachedObject(Player& player, cell slot) {
  if (!player.IsAttachedObjectSlotUsed(slot)) return true;
  SendToPlayer(player, EditAttachedObjectRpc, RpcPayload(static_cast<uint32_t>(slot)));
  player.editingAttachment = 1;
  return true;
}

// The table lists `SetPlayerAttachedObject` twice; a script binds the first.
constexpr ScriptNativeEntry kAttachedObjectNatives[] = {
    Native<SetPlayerAttachedObject>("SetPlayerAttachedObject"),
    Native<RemovePlayerAttachedObject>("RemovePlayerAttachedObject"),
    Native<SetPlayerAttachedObject>("SetPlayerAttachedObject"),
    Native<IsPlayerAttachedObjectSlotUsed>("IsPlayerAttachedObjectSlotUsed"),
    Native<EditAttachedObject>("EditAttachedObject"),
};

}  // namespace

std::span<const ScriptNativeEntry> AttachedObjectNatives() { return kAttachedObjectNatives; }
