// What the game object asks of its scripts: the gamemode host, the filterscripts and the script
// timers. The game owns one and drives it from the main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/limits.h"

class FilterScripts;
class GameMode;

class GameScripts {
 public:
  virtual ~GameScripts() = default;

  // Creates the gamemode host when there is none and loads the image at `path` into it, which runs
  // `OnGameModeInit`. A failure is logged, and the host stays without a script.
  virtual void StartGameMode(const std::string& path) = 0;
  // Unloads the gamemode and destroys its host. Nothing when there is none.
  virtual void EndGameMode() = 0;
  virtual bool HasGameModeHost() const = 0;
  // The two hosts whose halves of each event the world raises; null when absent.
  virtual GameMode* GameModeHost() = 0;
  virtual FilterScripts* FilterScriptHost() = 0;

  // Resumes a sleeping `main` when its time has come.
  virtual void TickGameMode(float seconds) = 0;
  virtual void TickTimers(int elapsedMs) = 0;
  // Hands the finished web requests to their scripts.
  virtual void ProcessHttpRequests() = 0;

  // Each logs its own failures.
  virtual bool LoadFilterScript(const std::string& name) = 0;
  virtual bool UnloadFilterScript(const std::string& name) = 0;

  virtual void FilterScriptsOnPlayerConnect(PlayerIndex player) = 0;
  virtual void GameModeOnPlayerConnect(PlayerIndex player) = 0;

  // What the plug-ins ask of the scripts: a public with no arguments run by name, and a
  // filterscript loaded from an image in memory.
  virtual int CallFilterScriptPublic(const char* name) = 0;
  virtual int CallGameModePublic(const char* name) = 0;
  virtual bool LoadFilterScriptFromMemory(const char* name, const void* image) = 0;

  // The first non-zero answer of a filterscript, else 0.
  virtual int FilterScriptsOnRconCommand(std::string_view line) = 0;
  // Nothing when no gamemode is loaded.
  virtual std::optional<int> GameModeOnRconCommand(std::string_view line) = 0;
};
