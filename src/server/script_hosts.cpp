#include "server/script_hosts.h"

#include "server/game_server.h"
#include "server/world/event_table.h"

ScriptHosts::ScriptHosts(GameServer& game, Hooks hooks)
    : game_(game), hooks_(std::move(hooks)), timers_(*this) {
  filterScripts_ = std::make_unique<FilterScripts>(*this);
  SetCurrentScriptGame(this);
}

ScriptHosts::~ScriptHosts() {
  gameMode_.reset();
  filterScripts_.reset();
  SetCurrentScriptGame(nullptr);
}

void ScriptHosts::StartGameMode(const std::string& path) {
  if (!gameMode_) gameMode_ = std::make_unique<GameMode>(*this);
  gameMode_->Load(path);
}

void ScriptHosts::EndGameMode() { gameMode_.reset(); }

void ScriptHosts::TickGameMode(float seconds) {
  if (gameMode_) gameMode_->Tick(seconds);
}

bool ScriptHosts::LoadFilterScript(const std::string& name) {
  return filterScripts_->LoadFilterScript(name);
}

bool ScriptHosts::UnloadFilterScript(const std::string& name) {
  return filterScripts_->UnloadFilterScriptByName(name);
}

void ScriptHosts::FilterScriptsOnPlayerConnect(PlayerIndex player) {
  filterScripts_->Raise(events::OnPlayerConnect, player);
}

void ScriptHosts::GameModeOnPlayerConnect(PlayerIndex player) {
  if (gameMode_) gameMode_->Raise(events::OnPlayerConnect, player);
}

int ScriptHosts::CallFilterScriptPublic(const char* name) {
  return filterScripts_->CallPublic(name);
}

int ScriptHosts::CallGameModePublic(const char* name) {
  return gameMode_ ? gameMode_->CallPublic(name) : 0;
}

bool ScriptHosts::LoadFilterScriptFromMemory(const char* name, const void* image) {
  return filterScripts_->LoadFilterScriptFromMemory(name, image);
}

int ScriptHosts::FilterScriptsOnRconCommand(std::string_view line) {
  return filterScripts_->Raise(events::OnRconCommand, line);
}

std::optional<int> ScriptHosts::GameModeOnRconCommand(std::string_view line) {
  if (!gameMode_ || !gameMode_->IsLoaded()) return std::nullopt;
  return gameMode_->Raise(events::OnRconCommand, line);
}

void ScriptHosts::RegisterServerNatives(ScriptMachine& machine) {
  if (hooks_.registerNatives) hooks_.registerNatives(machine);
}

void ScriptHosts::ScriptLoaded(ScriptMachine& machine) {
  if (hooks_.scriptLoaded) hooks_.scriptLoaded(machine);
}

void ScriptHosts::ScriptUnloading(ScriptMachine& machine) {
  if (hooks_.scriptUnloading) hooks_.scriptUnloading(machine);
}

void ScriptHosts::ScriptFreed(ScriptMachine& machine) {
  if (hooks_.scriptFreed) hooks_.scriptFreed(machine);
}

bool ScriptHosts::IsPlayerConnected(int playerId) { return game_.IsPlayerConnected(playerId); }

void ScriptHosts::SendPlayerText(int playerId, std::string_view text) {
  game_.SendPlayerText(playerId, text);
}
