/*
 * Carries out script calls in one of two ways. The checkpoint natives change the `Player` itself,
 * and its `inside` flags are what the matching queries read back. The icon, colour and name tag
 * natives keep nothing here: they pack their arguments into an RPC for the one player who is to
 * see the change, and report success once it is handed over. The table at the end ties each
 * function to its script name.
 */
#include "natives/navigation_natives.h"

#include <cstdint>

#include "natives/native_rpc.h"
#include "natives/world_lookups.h"

namespace {

constexpr uint8_t kMapIcons = 100;

bool SetPlayerCheckpoint(Player& player, Vector3 position, float size) {
  player.SetCheckpoint(position, size);
  return true;
}

bool DisablePlayerCheckpoint(Player& player) {
  player.ToggleCheckpoint(false);
  return true;
}

// Reads the stored flag as it stands and measures no distance, so the answer is as old as the last
// write to it.
bool IsPlayerInCheckpoint(const Player& player) { return player.checkpoint.inside; }

bool SetPlayerRaceCheckpoint(Player& player, uint8_t type, Vector3 position, Vector3 next,
                             float size) {
  player.SetRaceCheckpoint(type, position, next, size);
  return true;
}

bool DisablePlayerRaceCheckpoint(Player& player) {
  player.ToggleRaceCheckpoint(false);
  return true;
}

bool IsPlayerInRaceCheckpoint(const Player& player) { return player.raceCheckpoint.inside; }

// The client's table of icons has no row 100 or above.
bool SetPlayerMapIcon(Player& player, uint8_t icon, Vector3 position, uint8_t markerType,
                      uint32_t colour, uint8_t style) {
  // A byte can hold up to 255, so the range needs this test: 99 is sent, while 100 gives false and
  // sends nothing.
  if (icon >= kMapIcons) return false;
  SendToPlayer(player, SetPlayerMapIconRpc, RpcPayload(icon, position, markerType, colour, style));
  return true;
}

bool RemovePlayerMapIcon(Player& player, uint8_t icon) {
  // The same bound as for setting. Which icons are shown is not recorded, so removing one that was
  // never set is still sent and gives true.
  if (icon >= kMapIcons) return false;
  SendToPlayer(player, RemovePlayerMapIconRpc, RpcPayload(icon));
  return true;
}

// Only the first player sees the colour; the server's copy of the other's colour stays.
bool SetPlayerMarkerForPlayer(Player& player, const Player& other, uint32_t colour) {
  SendToPlayer(player, SetPlayerColorRpc, RpcPayload(other.id, colour));
  return true;
}

bool ShowPlayerNameTagForPlayer(Player& player, const Player& other, uint8_t show) {
  SendToPlayer(player, ShowPlayerNameTagForPlayerRpc, RpcPayload(other.id, show));
  return true;
}

constexpr ScriptNativeEntry kNavigationNatives[] = {
    Native<SetPlayerCheckpoint>("SetPlayerCheckpoint"),
    Native<DisablePlayerCheckpoint>("DisablePlayerCheckpoint"),
    Native<IsPlayerInCheckpoint>("IsPlayerInCheckpoint"),
    Native<SetPlayerRaceCheckpoint>("SetPlayerRaceCheckpoint"),
    Native<DisablePlayerRaceCheckpoint>("DisablePlayerRaceCheckpoint"),
    Native<IsPlayerInRaceCheckpoint>("IsPlayerInRaceCheckpoint"),
    Native<SetPlayerMapIcon>("SetPlayerMapIcon"),
    Native<RemovePlayerMapIcon>("RemovePlayerMapIcon"),
    Native<SetPlayerMarkerForPlayer>("SetPlayerMarkerForPlayer"),
    Native<ShowPlayerNameTagForPlayer>("ShowPlayerNameTagForPlayer"),
};

}  // namespace

std::span<const ScriptNativeEntry> NavigationNatives() { return kNavigationNatives; }
