/*
 * Keeps one player's text draws in slots and tells his client about them. Messages go to the
 * current owner under the wire id derived from the slot. The shown flag ties the methods together:
 * Show sets it, Hide clears it, and SetString reads it to decide whether the new text must be
 * sent.
 */
#include "server/world/player_text_draw_pool.h"

#include "protocol/channels.h"
#include "server/world/world_host.h"

PlayerTextDrawPool::PlayerTextDrawPool(WorldHost& game, PlayerIndex owner)
    : game_(game), owner_(owner) {}

// The owner's client drops them on its own when his record is cleared.
PlayerTextDrawPool::~PlayerTextDrawPool() = default;

TextDraw* PlayerTextDrawPool::Get(int slot) const {
  Entry* entry = draws_.Get(slot);
  return entry ? &entry->draw : nullptr;
}

bool PlayerTextDrawPool::IsShown(int slot) const {
  const Entry* entry = draws_.Get(slot);
  return entry && entry->shown;
}

uint16_t PlayerTextDrawPool::Create(float x, float y, std::string_view text) {
  const int slot = draws_.FreeId();
  // FreeId gives the capacity, one past the last slot, when none is free; this must be caught
  // before Emplace.
  if (slot == kPlayerTextDrawCapacity) return kNoTextDraw;
  draws_.Emplace(slot, x, y, text);
  return static_cast<uint16_t>(slot);
}

void PlayerTextDrawPool::Show(int slot) {
  Entry* entry = draws_.Get(slot);
  if (!entry) return;
  game_.SendRpcToPlayer(TextDrawShowRpc, entry->draw.ShowMessage(WireId(slot)), owner_,
                        kWorldChannel);
  entry->shown = true;
}

void PlayerTextDrawPool::Hide(int slot) {
  Entry* entry = draws_.Get(slot);
  if (!entry) return;
  if (entry->shown) {
    game_.SendRpcToPlayer(TextDrawHideRpc, TextDraw::HideMessage(WireId(slot)), owner_,
                          kWorldChannel);
  }
  entry->shown = false;
}

bool PlayerTextDrawPool::Destroy(int slot) {
  if (!draws_.Has(slot)) return false;
  // Must come before Take, because Hide reads the entry to learn whether the client still shows
  // it.
  Hide(slot);
  draws_.Take(slot);
  return true;
}

void PlayerTextDrawPool::SetString(int slot, std::string_view text) {
  Entry* entry = draws_.Get(slot);
  if (!entry) return;
  entry->draw.SetText(text);
  if (entry->shown) {
    game_.SendRpcToPlayer(TextDrawSetStringRpc, entry->draw.SetStringMessage(WireId(slot)), owner_,
                          kWorldChannel);
  }
}
