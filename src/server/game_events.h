// How the game raises an event in the scripts: the filterscripts' half and the gamemode's half,
// each present or not, reached as the hosts themselves, so that an event may carry texts. Each
// raiser chooses the order and what the results decide. The world raises through its host instead
// (see world_events.h).
#pragma once

#include <type_traits>

#include "server/game_scripts.h"
#include "server/game_server.h"
#include "server/scripting/filter_scripts.h"
#include "server/scripting/game_mode.h"

inline FilterScripts* FilterScriptsOf(GameServer& game) {
  GameScripts* scripts = game.Scripts();
  return scripts ? scripts->FilterScriptHost() : nullptr;
}

inline GameMode* GameModeOf(GameServer& game) {
  GameScripts* scripts = game.Scripts();
  return scripts ? scripts->GameModeHost() : nullptr;
}

// The filterscripts, then the gamemode, each when present; the results are ignored.
template <typename... Parameters>
void RaiseInFilterScriptsThenGameMode(GameServer& game, const Event<Parameters...>& event,
                                      std::type_identity_t<Parameters>... arguments) {
  if (FilterScripts* filterScripts = FilterScriptsOf(game)) {
    filterScripts->Raise(event, arguments...);
  }
  if (GameMode* gameMode = GameModeOf(game)) gameMode->Raise(event, arguments...);
}
