#include "natives/admin_natives.h"

#include <string>
#include <string_view>

#include "natives/binding.h"
#include "natives/world_lookups.h"
#include "net/peer/ban_list.h"
#include "server/world/player_pool.h"

namespace {

constexpr std::string_view kScriptBanReason = "INGAME BAN";

// The pool ignores an id above 999, and a second removal of a player whose `OnPlayerDisconnect`
// is running.
bool Kick(uint16_t player) {
  if (GameServer* const game = TheGame()) game->KickPlayer(player);
  return true;
}

// The kick runs `OnPlayerDisconnect`, which may remove the player: only his id is used after it.
bool BanEx(Player& player, std::string_view reason) {
  GameServer& game = *TheGame();
  const PlayerIndex id = player.id;
  const std::string address = game.Net().GetPlayerIDOfSlot(id).FormatAddress(/*withPort=*/false);
  game.Bans().AddBan(game.playerPool->name[id], address.c_str(), reason);
  game.KickPlayer(id);
  return true;
}

bool Ban(Player& player) { return BanEx(player, kScriptBanReason); }

// A block that the network's list would drop is no success.
bool BlockIpAddress(const std::string& address, cell milliseconds) {
  GameServer* const game = TheGame();
  if (!game || !PeerBanList::Accepts(address)) return false;
  game->Bans().BlockIp(address.c_str(), static_cast<NetTime>(milliseconds));
  return true;
}

bool UnBlockIpAddress(const std::string& address) {
  GameServer* const game = TheGame();
  if (!game || address.empty()) return false;
  game->Bans().UnblockIp(address.c_str());
  return true;
}

bool IsPlayerAdmin(const Player& player) { return player.Game().playerPool->admin[player.id]; }

constexpr ScriptNativeEntry kAdminNatives[] = {
    Native<IsPlayerAdmin>("IsPlayerAdmin"),
    Native<Kick>("Kick"),
    Native<Ban>("Ban"),
    Native<BanEx>("BanEx"),
    Native<BlockIpAddress>("BlockIpAddress"),
    Native<UnBlockIpAddress>("UnBlockIpAddress"),
};

}  // namespace

std::span<const ScriptNativeEntry> AdminNatives() { return kAdminNatives; }
