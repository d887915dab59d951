#include "natives/player_text_draw_natives.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "natives/binding.h"
#include "natives/text_draw_setters.h"
#include "natives/world_lookups.h"
#include "server/world/player_text_draw_pool.h"

namespace {

// One of a connected player's text draws in use: his id, then the slot, each the cell's low 16
// bits.
struct PlayerTextDraw {
  static constexpr int kCells = 2;
  static std::optional<PlayerTextDraw> Read(const NativeCall& call, int number) {
    Player* const player = FindEntity<Player>(call.args[number]);
    if (!player) return std::nullopt;
    PlayerTextDrawPool& pool = player->TextDraws();
    const auto slot = static_cast<uint16_t>(call.args[number + 1]);
    TextDraw* const draw = pool.Get(slot);
    if (!draw) return std::nullopt;
    return PlayerTextDraw{&pool, slot, draw};
  }

  PlayerTextDrawPool* pool;
  uint16_t slot;
  TextDraw* draw;
};

cell CreatePlayerTextDraw(Player& player, float x, float y, std::string_view text) {
  return player.TextDraws().Create(x, y, text);
}

bool PlayerTextDrawSetString(PlayerTextDraw draw, std::string_view text) {
  draw.pool->SetString(draw.slot, text);
  return true;
}

bool PlayerTextDrawShow(PlayerTextDraw draw) {
  draw.pool->Show(draw.slot);
  return true;
}

// 1 also when it is not shown, and nothing is sent.
bool PlayerTextDrawHide(PlayerTextDraw draw) {
  draw.pool->Hide(draw.slot);
  return true;
}

bool PlayerTextDrawDestroy(PlayerTextDraw draw) {
  draw.pool->Destroy(draw.slot);
  return true;
}

using namespace text_draw_setters;

constexpr ScriptNativeEntry kPlayerTextDrawNatives[] = {
    Native<CreatePlayerTextDraw, OnFailure<kNoTextDraw>>("CreatePlayerTextDraw"),
    Native<PlayerTextDrawSetString>("PlayerTextDrawSetString"),
    Native<LetterSize<PlayerTextDraw>>("PlayerTextDrawLetterSize"),
    Native<TextSize<PlayerTextDraw>>("PlayerTextDrawTextSize"),
    Native<Alignment<PlayerTextDraw>>("PlayerTextDrawAlignment"),
    Native<Color<PlayerTextDraw>>("PlayerTextDrawColor"),
    Native<UseBox<PlayerTextDraw>>("PlayerTextDrawUseBox"),
    Native<BoxColor<PlayerTextDraw>>("PlayerTextDrawBoxColor"),
    Native<SetShadow<PlayerTextDraw>>("PlayerTextDrawSetShadow"),
    Native<SetOutline<PlayerTextDraw>>("PlayerTextDrawSetOutline"),
    Native<BackgroundColor<PlayerTextDraw>>("PlayerTextDrawBackgroundColor"),
    Native<Font<PlayerTextDraw>>("PlayerTextDrawFont"),
    Native<SetProportional<PlayerTextDraw>>("PlayerTextDrawSetProportional"),
    Native<SetSelectable<PlayerTextDraw>>("PlayerTextDrawSetSelectable"),
    Native<SetPreviewModel<PlayerTextDraw>>("PlayerTextDrawSetPreviewModel"),
    Native<SetPreviewRot<PlayerTextDraw>>("PlayerTextDrawSetPreviewRot"),
    Native<SetPreviewVehCol<PlayerTextDraw>>("PlayerTextDrawSetPreviewVehCol"),
    Native<PlayerTextDrawShow>("PlayerTextDrawShow"),
    Native<PlayerTextDrawHide>("PlayerTextDrawHide"),
    Native<PlayerTextDrawDestroy>("PlayerTextDrawDestroy"),
};

}  // namespace

std::span<const ScriptNativeEntry> PlayerTextDrawNatives() { return kPlayerTextDrawNatives; }
