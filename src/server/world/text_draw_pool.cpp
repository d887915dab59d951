/*
 * Keeps the text draws and tells clients when one appears, changes or goes. Each operation looks
 * the entry up by id first, and a free id ends it there. The show calls set bits in the entry's
 * shown set, and the hide calls and SetString read those bits to choose their receivers, so a flag
 * and its message have to change together.
 */
#include "server/world/text_draw_pool.h"

#include "protocol/channels.h"
#include "server/world/world_host.h"

TextDrawPool::TextDrawPool(WorldHost& game) : game_(game) {}

TextDrawPool::~TextDrawPool() = default;

TextDraw* TextDrawPool::Get(int id) const {
  Entry* entry = draws_.Get(id);
  return entry ? &entry->draw : nullptr;
}

bool TextDrawPool::IsShownFor(TextDrawIndex id, PlayerIndex player) const {
  const Entry* entry = draws_.Get(id);
  // The bound is tested first because std::bitset::test throws for a position outside the set.
  return entry && player < kPlayerCapacity && entry->shown.test(player);
}

TextDrawIndex TextDrawPool::Create(float x, float y, std::string_view text) {
  const int id = draws_.FreeId();
  if (id == kTextDrawCapacity) return kNoTextDraw;
  draws_.Emplace(id, x, y, text);
  return static_cast<TextDrawIndex>(id);
}

bool TextDrawPool::Destroy(TextDrawIndex id) {
  if (!draws_.Has(id)) return false;
  // Has to come before Take: the flags that say who must get the hide message are part of the
  // entry.
  HideForAll(id);
  draws_.Take(id);
  return true;
}

void TextDrawPool::ShowForPlayer(PlayerIndex player, TextDrawIndex id) {
  Entry* entry = draws_.Get(id);
  if (!entry || player >= kPlayerCapacity) return;
  game_.SendRpcToPlayer(TextDrawShowRpc, entry->draw.ShowMessage(id), player, kWorldChannel);
  entry->shown.set(player);
}

void TextDrawPool::ShowForAll(TextDrawIndex id) {
  Entry* entry = draws_.Get(id);
  if (!entry) return;
  game_.SendRpcToAll(TextDrawShowRpc, entry->draw.ShowMessage(id), kNoPlayer, kWorldChannel);
  entry->shown.set();
}

void TextDrawPool::HideForPlayer(PlayerIndex player, TextDrawIndex id) {
  Entry* entry = draws_.Get(id);
  if (!entry || player >= kPlayerCapacity) return;
  if (entry->shown.test(player)) {
    game_.SendRpcToPlayer(TextDrawHideRpc, TextDraw::HideMessage(id), player, kWorldChannel);
  }
  entry->shown.reset(player);
}

void TextDrawPool::HideForAll(TextDrawIndex id) {
  Entry* entry = draws_.Get(id);
  if (!entry || entry->shown.none()) return;
  // The message holds no player, so one copy serves all receivers.
  const net::BitStream message = TextDraw::HideMessage(id);
  for (int player = 0; player < kPlayerCapacity; ++player) {
    if (!entry->shown.test(player)) continue;
    game_.SendRpcToPlayer(TextDrawHideRpc, message, player, kWorldChannel);
    entry->shown.reset(player);
  }
}

void TextDrawPool::SetString(TextDrawIndex id, std::string_view text) {
  Entry* entry = draws_.Get(id);
  if (!entry) return;
  entry->draw.SetText(text);
  // The text is stored by now, so a draw shown to nobody keeps it without a message being built.
  if (entry->shown.none()) return;
  const net::BitStream message = entry->draw.SetStringMessage(id);
  for (int player = 0; player < kPlayerCapacity; ++player) {
    if (entry->shown.test(player)) {
      game_.SendRpcToPlayer(TextDrawSetStringRpc, message, player, kWorldChannel);
    }
  }
}
