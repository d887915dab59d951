/*
 * Binds script calls on global text draws to the gamemode's pool. A `GlobalTextDraw` parameter
 * turns the script's id into a pool, an id and a draw before a native's body runs. Natives that
 * concern players or the draw's lifetime go through the pool by id, while the shared setter
 * templates change the draw object directly. Selection uses neither and only sends a message to
 * one player.
 */
#include "natives/text_draw_natives.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/text_draw_setters.h"
#include "natives/world_lookups.h"
#include "server/world/text_draw_pool.h"

namespace {

// A global text draw in use: the cell's low 16 bits, below 2048, while the gamemode has its pool.
struct GlobalTextDraw {
  // A returned value has both pointers set, since a null pool also gives a null draw. The natives
  // below rely on this and dereference without checks.
  static std::optional<GlobalTextDraw> Read(const NativeCall& call, int number) {
    TextDrawPool* const pool = GamePool(&GameServer::textDrawPool);
    // The cast drops the high bits before the lookup, so a cell of 65541 (0x10005) finds the same
    // text draw as 5.
    const auto id = static_cast<TextDrawIndex>(call.args[number]);
    TextDraw* const draw = pool ? pool->Get(id) : nullptr;
    if (!draw) return std::nullopt;
    return GlobalTextDraw{pool, id, draw};
  }

  TextDrawPool* pool;
  TextDrawIndex id;
  TextDraw* draw;
};

// Selection on or off, then the colour as the script passed it (not reversed), right after the bit.
net::BitStream SelectMessage(bool enable, uint32_t colour) { return RpcPayload(enable, colour); }

bool SelectTextDraw(const Player& player, uint32_t colour) {
  SendToPlayer(player, SelectTextDrawRpc, SelectMessage(true, colour));
  return true;
}

bool CancelSelectTextDraw(const Player& player) {
  // Both messages carry a colour after the bit, so cancelling fills that field with 0.
  SendToPlayer(player, SelectTextDrawRpc, SelectMessage(false, 0));
  return true;
}

cell TextDrawCreate(float x, float y, std::string_view text) {
  TextDrawPool* const pool = GamePool(&GameServer::textDrawPool);
  // Without a pool the script gets the same value that `OnFailure` names for this native in the
  // table, so it has one failure value to test.
  return pool ? pool->Create(x, y, text) : kNoTextDraw;
}

bool TextDrawSetString(GlobalTextDraw draw, std::string_view text) {
  // The text goes through the pool by id, unlike the setters of the look, which are given only the
  // draw.
  draw.pool->SetString(draw.id, text);
  return true;
}

bool TextDrawShowForPlayer(const Player& player, GlobalTextDraw draw) {
  draw.pool->ShowForPlayer(player.id, draw.id);
  return true;
}

bool TextDrawShowForAll(GlobalTextDraw draw) {
  // The 1 that follows means that the id named a text draw, not that somebody was there to see it.
  draw.pool->ShowForAll(draw.id);
  return true;
}

// 1 also for a player who does not have it shown, who gets nothing.
bool TextDrawHideForPlayer(const Player& player, GlobalTextDraw draw) {
  draw.pool->HideForPlayer(player.id, draw.id);
  return true;
}

bool TextDrawHideForAll(GlobalTextDraw draw) {
  draw.pool->HideForAll(draw.id);
  return true;
}

bool TextDrawDestroy(GlobalTextDraw draw) {
  // The pool needs only the id. `draw.draw` was looked up before this call, so don't read through
  // it afterwards.
  draw.pool->Destroy(draw.id);
  return true;
}

using namespace text_draw_setters;

// The look setters are templates, instantiated here with `GlobalTextDraw` so that its `Read` does
// the lookup.
constexpr ScriptNativeEntry kTextDrawNatives[] = {
    Native<SelectTextDraw>("SelectTextDraw"),
    Native<CancelSelectTextDraw>("CancelSelectTextDraw"),
    Native<TextDrawCreate, OnFailure<kNoTextDraw>>("TextDrawCreate"),
    Native<TextDrawSetString>("TextDrawSetString"),
    Native<LetterSize<GlobalTextDraw>>("TextDrawLetterSize"),
    Native<TextSize<GlobalTextDraw>>("TextDrawTextSize"),
    Native<Alignment<GlobalTextDraw>>("TextDrawAlignment"),
    Native<Color<GlobalTextDraw>>("TextDrawColor"),
    Native<UseBox<GlobalTextDraw>>("TextDrawUseBox"),
    Native<BoxColor<GlobalTextDraw>>("TextDrawBoxColor"),
    Native<SetShadow<GlobalTextDraw>>("TextDrawSetShadow"),
    Native<SetOutline<GlobalTextDraw>>("TextDrawSetOutline"),
    Native<BackgroundColor<GlobalTextDraw>>("TextDrawBackgroundColor"),
    Native<Font<GlobalTextDraw>>("TextDrawFont"),
    Native<SetProportional<GlobalTextDraw>>("TextDrawSetProportional"),
    Native<SetSelectable<GlobalTextDraw>>("TextDrawSetSelectable"),
    Native<SetPreviewModel<GlobalTextDraw>>("TextDrawSetPreviewModel"),
    Native<SetPreviewRot<GlobalTextDraw>>("TextDrawSetPreviewRot"),
    Native<SetPreviewVehCol<GlobalTextDraw>>("TextDrawSetPreviewVehCol"),
    Native<TextDrawShowForPlayer>("TextDrawShowForPlayer"),
    Native<TextDrawShowForAll>("TextDrawShowForAll"),
    Native<TextDrawHideForPlayer>("TextDrawHideForPlayer"),
    Native<TextDrawHideForAll>("TextDrawHideForAll"),
    Native<TextDrawDestroy>("TextDrawDestroy"),
};

}  // namespace

std::span<const ScriptNativeEntry> TextDrawNatives() { return kTextDrawNatives; }
