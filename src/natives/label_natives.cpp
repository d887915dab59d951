#include "natives/label_natives.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/world_lookups.h"
#include "server/world/player_label_pool.h"
#include "server/world/text_label_pool.h"

namespace {

// A longer bubble is refused, not cut.
constexpr size_t kMaxChatBubbleLength = 144;

// A global label in use, below 1024.
using GlobalLabel = UsedId<TextLabelPool, &GameServer::textLabelPool, TextLabelIndex>;

// One of a connected player's labels in use: his id, then the slot, each the cell's low 16 bits.
struct PlayerLabel {
  static constexpr int kCells = 2;
  static std::optional<PlayerLabel> Read(const NativeCall& call, int number) {
    Player* const player = FindEntity<Player>(call.args[number]);
    if (!player) return std::nullopt;
    const auto slot = static_cast<uint16_t>(call.args[number + 1]);
    if (!player->Labels().IsUsed(slot)) return std::nullopt;
    return PlayerLabel{&player->Labels(), slot};
  }

  PlayerLabelPool* pool;
  uint16_t slot;
};

cell Create3DTextLabel(std::string_view text, uint32_t colour, Vector3 position, float drawDistance,
                       int32_t virtualWorld, uint8_t testLineOfSight) {
  TextLabelPool* const pool = GamePool(&GameServer::textLabelPool);
  return pool ? pool->Create(text, colour, position, drawDistance, virtualWorld, testLineOfSight)
              : kNoTextLabel;
}

bool Delete3DTextLabel(GlobalLabel label) { return label.pool->Destroy(label.id); }

// The other attachment stays as it was; the label is re-sent to every player who has it.
bool Attach3DTextLabelToPlayer(GlobalLabel label, uint16_t player, Vector3 offset) {
  return label.pool->AttachToPlayer(label.id, player, offset);
}

bool Attach3DTextLabelToVehicle(GlobalLabel label, uint16_t vehicle, Vector3 offset) {
  return label.pool->AttachToVehicle(label.id, vehicle, offset);
}

bool Update3DTextLabelText(GlobalLabel label, uint32_t colour, std::string_view text) {
  label.pool->UpdateText(label.id, colour, text);
  return true;
}

// What a script built before the attachments existed means: the label stands on its own.
using NoAttachment = WithDefault<int16_t{-1}>;

// The attachments are taken as they come: the owner's client alone resolves them.
cell CreatePlayer3DTextLabel(Player& player, std::string_view text, uint32_t colour,
                             Vector3 position, float drawDistance, NoAttachment attachedPlayer,
                             NoAttachment attachedVehicle, uint8_t testLineOfSight) {
  return player.Labels().Create(text, colour, position, drawDistance, attachedPlayer,
                                attachedVehicle, testLineOfSight);
}

bool DeletePlayer3DTextLabel(PlayerLabel label) { return label.pool->Destroy(label.slot); }

bool UpdatePlayer3DTextLabelText(PlayerLabel label, uint32_t colour, std::string_view text) {
  label.pool->UpdateText(label.slot, colour, text);
  return true;
}

// To those who have the player streamed in, not to him; the server keeps nothing of it.
bool SetPlayerChatBubble(const Player& player, std::string_view text, uint32_t colour,
                         float drawDistance, int32_t expireMs) {
  if (player.State() == PlayerState::None || player.State() == PlayerState::Spectating)
    return false;
  if (text.size() > kMaxChatBubbleLength) return false;
  TheGame()->SendRpcToPlayerStreamers(
      SetPlayerChatBubbleRpc, RpcPayload(player.id, colour, drawDistance, expireMs, Text8{text}),
      player.id, kWorldChannel);
  return true;
}

constexpr ScriptNativeEntry kLabelNatives[] = {
    Native<Create3DTextLabel, OnFailure<kNoTextLabel>>("Create3DTextLabel"),
    Native<Delete3DTextLabel>("Delete3DTextLabel"),
    Native<Attach3DTextLabelToPlayer>("Attach3DTextLabelToPlayer"),
    Native<Attach3DTextLabelToVehicle>("Attach3DTextLabelToVehicle"),
    Native<Update3DTextLabelText>("Update3DTextLabelText"),
    Native<CreatePlayer3DTextLabel, OnFailure<kNoTextLabel>>("CreatePlayer3DTextLabel"),
    Native<DeletePlayer3DTextLabel>("DeletePlayer3DTextLabel"),
    Native<UpdatePlayer3DTextLabelText>("UpdatePlayer3DTextLabelText"),
    Native<SetPlayerChatBubble>("SetPlayerChatBubble"),
};

}  // namespace

std::span<const ScriptNativeEntry> LabelNatives() { return kLabelNatives; }
