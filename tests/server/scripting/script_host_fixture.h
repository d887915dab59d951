// A game with real hosts and timers, for the tests of scripts: it runs in a folder of its own,
// binds a few natives through which scripts report what they see and reach the hosts, and records
// the log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/log.h"
#include "server/scripting/filter_scripts.h"
#include "server/scripting/game_mode.h"
#include "server/scripting/script_game.h"
#include "server/scripting/script_http_requests.h"
#include "server/scripting/script_timer_manager.h"
#include "support/base/temp_folder.h"
#include "support/script/script_builder.h"

// What a script noted with "Note" (numbers) or "NoteText" (its one text).
struct Noted {
  std::vector<cell> values;
  std::string text;

  bool operator==(const Noted&) const = default;
};

// The natives that the game binds besides the machine's libraries:
//   Note(...)              notes its values
//   NoteText(text)         notes a text
//   NoteArray(array, n)    notes n cells of an array
//   LoadFs(name), UnloadFs(name), FsCount()
//   SetTimer, SetTimerEx, KillTimer, CallRemoteFunction, CallLocalFunction, HTTP as the game has
//   them
class FakeScriptGame : public ScriptGame {
 public:
  FakeScriptGame();
  ~FakeScriptGame() override;

  GameMode* GameModeHost() override { return gameMode.get(); }
  FilterScripts* FilterScriptHost() override { return filterScripts.get(); }
  ScriptTimerManager* TimerManager() override { return timers.get(); }
  ScriptHttpRequests* HttpRequests() override { return httpRequests.get(); }
  void RegisterServerNatives(ScriptMachine& machine) override;
  void ScriptLoaded(ScriptMachine& machine) override;
  void ScriptUnloading(ScriptMachine& machine) override;
  void ScriptFreed(ScriptMachine& machine) override;
  bool IsPlayerConnected(int playerId) override { return connected.contains(playerId); }
  void SendPlayerText(int playerId, std::string_view text) override {
    sentTexts.push_back(std::to_string(playerId) + ":" + std::string(text));
  }

  // Builds and starts a gamemode from "gamemodes/<name>.amx".
  GameMode& StartGameMode(const ScriptBuilder& script, const std::string& name = "test");
  bool LoadFilterScript(const ScriptBuilder& script, const std::string& name);

  TempFolder folder;
  std::unique_ptr<ScriptTimerManager> timers;
  std::unique_ptr<ScriptHttpRequests> httpRequests = std::make_unique<ScriptHttpRequests>();
  std::unique_ptr<FilterScripts> filterScripts;
  std::unique_ptr<GameMode> gameMode;
  std::set<int> connected;
  std::vector<std::string> sentTexts;
  std::vector<Noted> noted;
  // "loaded", "unloading" and "freed", as the plug-ins and the database would see them.
  std::vector<std::string> lifecycle;

 private:
  std::filesystem::path previousFolder_;
};

// Collects the lines that this thread logs.
class LogLines {
 public:
  LogLines();
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  LogEcho echo_;
};

Noted Values(std::vector<cell> values);
Noted Text(std::string text);
