// What the script hosts, the timers and the calls between scripts need of the game server, which
// implements it. Main thread only.
#pragma once

#include <string_view>

#include "vm/machine_types.h"

class FilterScripts;
class GameMode;
class ScriptHttpRequests;
class ScriptTimerManager;

class ScriptGame {
 public:
  virtual ~ScriptGame() = default;

  // Null between gamemodes.
  virtual GameMode* GameModeHost() = 0;
  // Null while the game server is being built or torn down.
  virtual FilterScripts* FilterScriptHost() = 0;
  virtual ScriptTimerManager* TimerManager() = 0;
  virtual ScriptHttpRequests* HttpRequests() = 0;

  // A script's life, in the order in which the hosts call these. The machine's own libraries are
  // bound before `RegisterServerNatives`, so a native binds to the first of them that names it.
  // The game's and the database's natives.
  virtual void RegisterServerNatives(ScriptMachine& machine) = 0;
  // The plug-ins' load hook, once every native list has been offered.
  virtual void ScriptLoaded(ScriptMachine& machine) = 0;
  // The plug-ins' unload hook, while the image is still intact.
  virtual void ScriptUnloading(ScriptMachine& machine) = 0;
  // The database natives' clean-up, after the image has been freed.
  virtual void ScriptFreed(ScriptMachine& machine) = 0;

  // An id below 1000 whose player is connected.
  virtual bool IsPlayerConnected(int playerId) = 0;
  // Sends a player's chat line to everyone, once the scripts have let it pass.
  virtual void SendPlayerText(int playerId, std::string_view text) = 0;
};

// The game that the natives of timers, web requests and calls between scripts reach; null when none
// runs.
ScriptGame* CurrentScriptGame();
void SetCurrentScriptGame(ScriptGame* game);
