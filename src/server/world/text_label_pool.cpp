/*
 * Stores the global labels and carries each change to the players who have them. The pool holds no
 * list of receivers: it walks the connected players, asks each one's streamedLabels and calls his
 * stream methods, which come back here for the sending. The two sending methods look the label up
 * again, so it has to be in the pool whenever a player streams it in or out.
 */
#include "server/world/text_label_pool.h"

#include "protocol/channels.h"
#include "server/world/player.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"
#include "server/world/world_host.h"

TextLabelPool::TextLabelPool(WorldHost& game) : game_(game) {}

TextLabelPool::~TextLabelPool() {
  // Goes through Destroy so that clients get the delete message; with no player pool left, the
  // labels are just freed.
  labels_.ForEach([this](int id, TextLabel&) { Destroy(id); });
}

template <typename Visit>
void TextLabelPool::ForEachPlayerWith(int id, Visit visit) {
  PlayerPool* players = game_.playerPool.get();
  if (!players) return;
  for (int playerId = 0; playerId <= players->HighestId(); ++playerId) {
    if (!players->IsConnected(playerId)) continue;
    Player* player = players->Get(playerId);
    if (player && player->streamedLabels.Has(id)) visit(*player);
  }
}

TextLabelIndex TextLabelPool::Create(std::string_view text, uint32_t colour, Vector3 position,
                                     float drawDistance, int32_t virtualWorld,
                                     uint8_t testLineOfSight) {
  const int id = labels_.FreeId();
  if (id == kTextLabelCapacity) return kNoTextLabel;
  // Stored before the walk below, because streaming in looks the label up by id to build its
  // message.
  labels_.Emplace(id, text, colour, position, drawDistance, virtualWorld, testLineOfSight);
  PlayerPool* players = game_.playerPool.get();
  if (!players) return static_cast<TextLabelIndex>(id);

  // Spawned players of the label's own world that are near enough get it at once; streaming
  // would take it off anybody else again at his next pass.
  for (int playerId = 0; playerId <= players->HighestId(); ++playerId) {
    if (!players->IsConnected(playerId) || players->world[playerId] != virtualWorld) continue;
    Player* player = players->Get(playerId);
    if (!player || player->State() == PlayerState::None ||
        player->State() == PlayerState::Spectating || player->streamedLabels.Has(id)) {
      continue;
    }
    // A NaN distance or draw distance fails the test.
    if (player->DistanceToPoint(position) <= drawDistance) {
      // Called on the player rather than on StreamInForPlayer, so that his own record of the label
      // is kept as well.
      player->StreamInTextLabel(static_cast<TextLabelIndex>(id));
    }
  }
  return static_cast<TextLabelIndex>(id);
}

bool TextLabelPool::Destroy(int id) {
  if (!labels_.Has(id)) return false;
  // Done while the label is still stored: StreamOutForPlayer sends nothing for a free id, so after
  // Take the clients would keep the label.
  StreamOutForAll(id);
  labels_.Take(id);
  return true;
}

void TextLabelPool::UpdateText(int id, uint32_t colour, std::string_view text) {
  TextLabel* label = labels_.Get(id);
  if (!label) return;
  label->SetText(colour, text);
  Refresh(id);
}

bool TextLabelPool::AttachToPlayer(int id, int player, Vector3 offset) {
  TextLabel* label = labels_.Get(id);
  if (!label || !game_.playerPool || !game_.playerPool->IsConnected(player)) return false;
  label->Entry().attachedPlayer = static_cast<int16_t>(player);
  label->Entry().position = offset;
  // The attachment travels in the create message, so clients that already have the label need it
  // sent again.
  Refresh(id);
  return true;
}

bool TextLabelPool::AttachToVehicle(int id, int vehicle, Vector3 offset) {
  TextLabel* label = labels_.Get(id);
  if (!label || !game_.vehiclePool || vehicle < 0 || vehicle >= kVehicleCapacity ||
      !game_.vehiclePool->IsUsed(vehicle)) {
    return false;
  }
  label->Entry().attachedVehicle = static_cast<int16_t>(vehicle);
  label->Entry().position = offset;
  Refresh(id);
  return true;
}

void TextLabelPool::StreamInForPlayer(int id, PlayerIndex player) {
  if (const TextLabel* label = labels_.Get(id)) {
    game_.SendRpcToPlayer(Create3DTextLabelRpc, label->CreateMessage(static_cast<uint16_t>(id)),
                          player, kWorldChannel);
  }
}

void TextLabelPool::StreamOutForPlayer(int id, PlayerIndex player) {
  if (labels_.Has(id)) {
    game_.SendRpcToPlayer(Delete3DTextLabelRpc, TextLabel::DeleteMessage(static_cast<uint16_t>(id)),
                          player, kWorldChannel);
  }
}

void TextLabelPool::StreamOutForAll(int id) {
  const auto label = static_cast<TextLabelIndex>(id);
  ForEachPlayerWith(id, [label](Player& player) { player.StreamOutTextLabel(label); });
}

void TextLabelPool::Refresh(int id) {
  const auto label = static_cast<TextLabelIndex>(id);
  ForEachPlayerWith(id, [label](Player& player) {
    // The delete goes first because both messages carry the same id. The create that follows is
    // built from the entry as it now stands, with the changed text or attachment.
    player.StreamOutTextLabel(label);
    player.StreamInTextLabel(label);
  });
}
