/*
 * Keeps one player's own text labels and sends each change straight to that player. Create fills a
 * slot and ends in ShowToOwner, while Destroy sends the removal and then frees the slot. Messages
 * carry the wire id made from the slot, never the slot itself.
 */
#include "server/world/player_label_pool.h"

#include "protocol/channels.h"
#include "server/world/world_host.h"

namespace {

// A per-player label exists in whatever world its owner is in.
constexpr int32_t kEveryWorld = -1;

}  // namespace

PlayerLabelPool::PlayerLabelPool(WorldHost& game, PlayerIndex owner) : game_(game), owner_(owner) {}

PlayerLabelPool::~PlayerLabelPool() {
  labels_.ForEach([this](int slot, TextLabel&) { Destroy(slot); });
}

uint16_t PlayerLabelPool::Create(std::string_view text, uint32_t colour, Vector3 position,
                                 float drawDistance, int16_t attachedPlayer,
                                 int16_t attachedVehicle, uint8_t testLineOfSight) {
  const int slot = labels_.FreeId();
  if (slot == kPlayerTextLabelCapacity) return kNoTextLabel;
  TextLabel& label =
      labels_.Emplace(slot, text, colour, position, drawDistance, kEveryWorld, testLineOfSight);
  // Both attachments are set before ShowToOwner, because the message is built from the label as it
  // stands at that moment.
  label.Entry().attachedPlayer = attachedPlayer;
  label.Entry().attachedVehicle = attachedVehicle;
  ShowToOwner(slot);
  return static_cast<uint16_t>(slot);
}

void PlayerLabelPool::ShowToOwner(int slot) {
  if (const TextLabel* label = labels_.Get(slot)) {
    game_.SendRpcToPlayer(Create3DTextLabelRpc, label->CreateMessage(WireId(slot)), owner_,
                          kWorldChannel);
  }
}

void PlayerLabelPool::HideFromOwner(int slot) {
  if (labels_.Has(slot)) {
    game_.SendRpcToPlayer(Delete3DTextLabelRpc, TextLabel::DeleteMessage(WireId(slot)), owner_,
                          kWorldChannel);
  }
}

bool PlayerLabelPool::Destroy(int slot) {
  if (!labels_.Has(slot)) return false;
  // The removal goes out first: HideFromOwner sends nothing for a free slot, so after Take the
  // label would stay on the client.
  HideFromOwner(slot);
  labels_.Take(slot);
  return true;
}

void PlayerLabelPool::UpdateText(int slot, uint32_t colour, std::string_view text) {
  TextLabel* label = labels_.Get(slot);
  if (!label) return;
  label->SetText(colour, text);
  // Both messages use the same wire id and channel.
  HideFromOwner(slot);
  ShowToOwner(slot);
}
