#include "natives/game_mode_natives.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/world_lookups.h"
#include "server/console/process_requests.h"
#include "server/console/variable_store.h"
#include "server/log.h"

namespace {

// The status with which the server stops when the rotation has nothing left to start; operators'
// watchdogs restart it on it.
constexpr int kNoNextGameModeStatus = 1;

// Nothing of the process is torn down orderly: other threads still run, and the files must not
// be left half written.
void EndProcessNow(int status) {
  CloseServerLog();
  fcloseall();
  _exit(status);
}

ProcessEnd g_processEnd = EndProcessNow;

// The client asks for a spawn with this value.
constexpr int32_t kSpawnRequestGranted = 2;

// The weapons and ammunition come in pairs, and lie apart in the record.
SpawnInfo MakeSpawnInfo(uint8_t team, int32_t skin, Vector3 position, float facingAngle,
                        const int32_t (&weaponsAndAmmunition)[2 * kSpawnWeaponCount]) {
  SpawnInfo info;
  info.team = team;
  info.skin = skin;
  info.position = position;
  info.facingAngle = facingAngle;
  for (int pair = 0; pair < kSpawnWeaponCount; ++pair) {
    info.weapons[pair] = weaponsAndAmmunition[2 * pair];
    info.ammunition[pair] = weaponsAndAmmunition[2 * pair + 1];
  }
  return info;
}

cell GameModeExit() {
  GameServer* const game = TheGame();
  if (!game) return 0;
  if (game->SelectGameMode(nullptr)) {
    GameModeExitRequested = true;
    return 0;
  }
  ServerLog("The gamemode finished and I couldn't start another script.");
  g_processEnd(kNoNextGameModeStatus);
  return 0;
}

cell SetGameModeText(std::string_view text) {
  Console().SetStringVariable("gamemodetext", text);
  return 0;
}

cell SetTeamCount(cell) { return 0; }

cell AddClass(uint8_t team, int32_t skin, Vector3 position, float facingAngle, int32_t weapon1,
              int32_t ammunition1, int32_t weapon2, int32_t ammunition2, int32_t weapon3,
              int32_t ammunition3) {
  GameServer* const game = TheGame();
  if (!game) return kClassCapacity;
  return game->AddPlayerClass(
      MakeSpawnInfo(team, skin, position, facingAngle,
                    {weapon1, ammunition1, weapon2, ammunition2, weapon3, ammunition3}));
}

cell AddPlayerClass(int32_t skin, Vector3 position, float facingAngle, int32_t weapon1,
                    int32_t ammunition1, int32_t weapon2, int32_t ammunition2, int32_t weapon3,
                    int32_t ammunition3) {
  return AddClass(kNoTeam, skin, position, facingAngle, weapon1, ammunition1, weapon2, ammunition2,
                  weapon3, ammunition3);
}

bool SetSpawnInfo(Player& player, uint8_t team, int32_t skin, Vector3 position, float facingAngle,
                  int32_t weapon1, int32_t ammunition1, int32_t weapon2, int32_t ammunition2,
                  int32_t weapon3, int32_t ammunition3) {
  player.StoreSpawnInfo(
      MakeSpawnInfo(team, skin, position, facingAngle,
                    {weapon1, ammunition1, weapon2, ammunition2, weapon3, ammunition3}));
  player.spawnAllowed = true;
  SendToPlayer(player, SetSpawnInfoRpc, RpcPayload(player.spawnInfo));
  return true;
}

bool SpawnPlayer(Player& player) {
  player.spawnAllowed = true;
  SendToPlayer(player, PlayerRequestSpawnRpc, RpcPayload(kSpawnRequestGranted));
  return true;
}

bool ForceClassSelection(Player& player) {
  SendToPlayer(player, ForceClassSelectionRpc);
  return true;
}

bool SetPlayerTeam(Player& player, uint8_t team) {
  player.spawnInfo.team = team;
  SendToEveryone(player, SetPlayerTeamRpc, RpcPayload(player.id, team));
  return true;
}

cell GetPlayerTeam(const Player& player) { return player.spawnInfo.team; }

// Before a spawn record exists the client has no skin to change, so only the record takes it.
bool SetPlayerSkin(Player& player, int32_t skin) {
  if (player.spawnInfoSet) {
    // The id as it was checked, not the whole cell the script passed.
    const uint32_t playerId = player.id;
    SendToStreamersThenPlayer(player, SetPlayerSkinRpc, RpcPayload(playerId, skin));
  }
  player.spawnInfo.skin = skin;
  return true;
}

cell GetPlayerSkin(const Player& player) { return player.spawnInfo.skin; }

constexpr ScriptNativeEntry kGameModeNatives[] = {
    Native<GameModeExit>("GameModeExit"),
    Native<SetGameModeText>("SetGameModeText"),
    Native<SetTeamCount>("SetTeamCount"),
    Native<AddPlayerClass, OnFailure<kClassCapacity>>("AddPlayerClass"),
    Native<AddClass, OnFailure<kClassCapacity>>("AddPlayerClassEx"),
    Native<SetSpawnInfo>("SetSpawnInfo"),
    Native<SpawnPlayer>("SpawnPlayer"),
    Native<SetPlayerTeam>("SetPlayerTeam"),
    Native<GetPlayerTeam, OnFailure<-1>>("GetPlayerTeam"),
    Native<SetPlayerSkin>("SetPlayerSkin"),
    Native<GetPlayerSkin>("GetPlayerSkin"),
    Native<ForceClassSelection>("ForceClassSelection"),
};

}  // namespace

std::span<const ScriptNativeEntry> GameModeNatives() { return kGameModeNatives; }

void SetProcessEnd(ProcessEnd end) { g_processEnd = end ? end : EndProcessNow; }
