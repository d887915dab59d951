#include "natives/player_identity_natives.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/world_lookups.h"
#include "server/chat_text.h"
#include "server/console/settings.h"
#include "server/log.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"

namespace {

// The pool beside the player's record, which holds his name, score, world and client texts.
PlayerPool& PoolOf(const Player& player) { return *player.Game().playerPool; }

bool IsPlayerConnected(const Player&) { return true; }

cell GetPlayerPoolSize() {
  const PlayerPool* const players = GamePool(&GameServer::playerPool);
  return players ? players->HighestId() : -1;
}

cell GetVehiclePoolSize() {
  const VehiclePool* const vehicles = GamePool(&GameServer::vehiclePool);
  return vehicles ? vehicles->HighestId() : -1;
}

cell GetMaxPlayers() { return Config().maxPlayers; }

// The result for a name that no player may ever have.
constexpr cell kRefusedName = -1;

cell SetPlayerName(Player& player, std::string_view name) {
  if (HasInvalidNameChar(name) || name.size() > kMaxPlayerNameLength) return kRefusedName;
  PlayerPool& players = PoolOf(player);
  // Renaming a player to his own name, in any case, is refused as well.
  if (name.empty() || players.IsNameInUse(name)) return 0;
  std::string& stored = players.name[player.id];
  if (Config().chatLogging != 0) {
    ServerLog("[nick] %s nick changed to %.*s", stored.c_str(), static_cast<int>(name.size()),
              name.data());
  }
  stored = name;
  constexpr uint8_t kNameChanged = 1;
  net::BitStream payload = RpcPayload(player.id, static_cast<uint8_t>(name.size()));
  payload.WriteBytes(name);
  payload.Write(kNameChanged);
  SendToEveryone(player, SetPlayerNameRpc, payload);
  return 1;
}

cell GetPlayerName(const Player& player, StringRef destination, cell size) {
  return destination.Store(PoolOf(player).name[player.id], size);
}

cell GetPlayerVersion(const Player& player, StringRef destination, cell size) {
  return destination.Store(PoolOf(player).version[player.id], size);
}

cell Gpci(const Player& player, StringRef destination, cell size) {
  return destination.Store(PoolOf(player).serial[player.id], size);
}

bool SetPlayerColor(Player& player, uint32_t colour) {
  player.SetColor(colour);
  return true;
}

cell GetPlayerColor(const Player& player) { return static_cast<cell>(player.colour); }

// Clients learn scores when they ask for the list of scores and pings.
bool SetPlayerScore(const Player& player, int32_t score) {
  PoolOf(player).score[player.id] = score;
  return true;
}

cell GetPlayerScore(const Player& player) { return PoolOf(player).score[player.id]; }

bool SetPlayerVirtualWorld(const Player& player, int32_t world) {
  PoolOf(player).SetVirtualWorld(player.id, world);
  return true;
}

cell GetPlayerVirtualWorld(const Player& player) { return PoolOf(player).world[player.id]; }

// The server's copy follows the client's next report.
bool SetPlayerInterior(const Player& player, uint8_t interior) {
  SendToPlayer(player, SetPlayerInteriorRpc, RpcPayload(interior));
  return true;
}

cell GetPlayerInterior(const Player& player) { return player.interior; }

bool SetPlayerWantedLevel(Player& player, uint8_t level) {
  player.wantedLevel = level;
  SendToPlayer(player, SetPlayerWantedLevelRpc, RpcPayload(level));
  return true;
}

cell GetPlayerWantedLevel(const Player& player) { return player.wantedLevel; }

constexpr uint8_t kFightingStyles[] = {4, 5, 6, 7, 15, 16};
constexpr cell kDefaultFightingStyle = 4;

// The style is judged before the player, so that a style not allowed is refused for any id; an
// allowed one gives 1 also for an id that names nobody.
cell SetPlayerFightingStyle(Player* player, uint8_t style) {
  if (std::ranges::find(kFightingStyles, style) == std::end(kFightingStyles)) return 0;
  if (!player) return 1;
  player->fightingStyle = style;
  SendToStreamersThenPlayer(*player, SetPlayerFightingStyleRpc, RpcPayload(player->id, style));
  return 1;
}

cell GetPlayerFightingStyle(const Player& player) { return player.fightingStyle; }

// The server's copy follows the client's next report.
bool SetPlayerDrunkLevel(const Player& player, int32_t level) {
  SendToPlayer(player, SetPlayerDrunkLevelRpc, RpcPayload(level));
  return true;
}

cell GetPlayerDrunkLevel(const Player& player) { return PoolOf(player).drunkLevel[player.id]; }

cell GetPlayerState(const Player& player) { return static_cast<cell>(player.State()); }

constexpr ScriptNativeEntry kPlayerIdentityNatives[] = {
    Native<Gpci>("gpci"),
    Native<GetPlayerPoolSize>("GetPlayerPoolSize"),
    Native<GetVehiclePoolSize>("GetVehiclePoolSize"),
    Native<GetMaxPlayers>("GetMaxPlayers"),
    Native<GetPlayerVersion>("GetPlayerVersion"),
    Native<SetPlayerName>("SetPlayerName"),
    Native<SetPlayerColor>("SetPlayerColor"),
    Native<GetPlayerColor>("GetPlayerColor"),
    Native<GetPlayerName>("GetPlayerName"),
    Native<SetPlayerInterior>("SetPlayerInterior"),
    Native<GetPlayerInterior>("GetPlayerInterior"),
    Native<SetPlayerScore>("SetPlayerScore"),
    Native<GetPlayerScore>("GetPlayerScore"),
    Native<IsPlayerConnected>("IsPlayerConnected"),
    Native<GetPlayerState>("GetPlayerState"),
    Native<SetPlayerWantedLevel>("SetPlayerWantedLevel"),
    Native<GetPlayerWantedLevel>("GetPlayerWantedLevel"),
    Native<GetPlayerFightingStyle, OnFailure<kDefaultFightingStyle>>("GetPlayerFightingStyle"),
    Native<SetPlayerFightingStyle>("SetPlayerFightingStyle"),
    Native<SetPlayerVirtualWorld>("SetPlayerVirtualWorld"),
    Native<GetPlayerVirtualWorld>("GetPlayerVirtualWorld"),
    Native<GetPlayerDrunkLevel>("GetPlayerDrunkLevel"),
    Native<SetPlayerDrunkLevel>("SetPlayerDrunkLevel"),
};

}  // namespace

std::span<const ScriptNativeEntry> PlayerIdentityNatives() { return kPlayerIdentityNatives; }
