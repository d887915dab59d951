// How a vehicle raises its events: only while both script hosts exist, the filterscripts first for
// the notices, and the gamemode first for the changes that the scripts may refuse.
#pragma once

#include <type_traits>

#include "server/world/world_events.h"

// The filterscripts, then the gamemode; the results are ignored. Nothing unless both hosts exist.
template <typename... Parameters>
void RaiseWhenBothHosts(WorldHost& game, const Event<Parameters...>& event,
                        std::type_identity_t<Parameters>... arguments) {
  if (!FilterScriptsOf(game) || !GameModeOf(game)) return;
  RaiseInFilterScriptsThenGameMode(game, event, arguments...);
}

// The gamemode, then, when it lets the change pass, the filterscripts. False when either refuses
// or either host is absent. Scripts rely on this order, which is the reverse of the notices'.
template <typename... Parameters>
bool ApprovedByGameModeThenFilterScripts(WorldHost& game, const Event<Parameters...>& event,
                                         std::type_identity_t<Parameters>... arguments) {
  EventReceiver* gameMode = GameModeOf(game);
  if (!gameMode || !FilterScriptsOf(game)) return false;
  if (gameMode->Raise(event, arguments...) == 0) return false;
  EventReceiver* filterScripts = FilterScriptsOf(game);
  return filterScripts && filterScripts->Raise(event, arguments...) != 0;
}
