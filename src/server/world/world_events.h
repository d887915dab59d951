// How the world raises an event in the scripts: the filterscripts' half and the gamemode's half,
// each present or not, both reached through the host. Each raiser chooses the order and what the
// results decide.
#pragma once

#include <type_traits>

#include "server/world/event_receiver.h"
#include "server/world/world_host.h"

inline EventReceiver* FilterScriptsOf(WorldHost& game) { return game.FilterScriptEvents(); }

inline EventReceiver* GameModeOf(WorldHost& game) { return game.GameModeEvents(); }

// The filterscripts, then the gamemode, each when present; the results are ignored.
template <typename... Parameters>
void RaiseInFilterScriptsThenGameMode(WorldHost& game, const Event<Parameters...>& event,
                                      std::type_identity_t<Parameters>... arguments) {
  if (EventReceiver* filterScripts = FilterScriptsOf(game)) {
    filterScripts->Raise(event, arguments...);
  }
  if (EventReceiver* gameMode = GameModeOf(game)) gameMode->Raise(event, arguments...);
}
