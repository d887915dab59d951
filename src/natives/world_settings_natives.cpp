/*
 * Lets scripts change the world's shared settings and a single player's time, weather and stunt
 * bonus. World setters go through ChangeWorld, which hands a lambda the running game and its
 * settings, or skips it when there is no game. Hour, weather and gravity use the game's own
 * methods; the other settings are plain writes that send nothing from here, except the stunt
 * bonus. Natives for one player call the player's methods or send an RPC, and leave the world's
 * settings alone.
 */
#include "natives/world_settings_natives.h"

#include <cstdint>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/world_lookups.h"
#include "server/log.h"

namespace {

constexpr int kMinutesPerHour = 60;
constexpr int kMinutesPerDay = 24 * kMinutesPerHour;

// Runs `change` on the world's settings when there is a game; the native succeeds either way.
template <typename Change>
bool ChangeWorld(Change change) {
  // The change runs before this function returns, which is why callers may capture their
  // parameters by reference.
  if (GameServer* const game = TheGame()) change(*game, game->world);
  return true;
}

bool SetWorldTime(uint8_t hour) {
  return ChangeWorld([&](GameServer& game, WorldSettings&) { game.SetWorldTime(hour); });
}

bool SetWeather(uint8_t weather) {
  return ChangeWorld([&](GameServer& game, WorldSettings&) { game.SetWeather(weather); });
}

// The world's weather, and so that of later joins, stays.
bool SetPlayerWeather(Player& player, uint8_t weather) {
  SendToPlayer(player, SetWeatherRpc, RpcPayload(weather));
  return true;
}

bool SetGravity(float gravity) {
  return ChangeWorld([&](GameServer& game, WorldSettings&) { game.SetGravity(gravity); });
}

float GetGravity() {
  const GameServer* const game = TheGame();
  // Without a game the answer is 0, which a script cannot tell from a gravity that was set to 0.
  return game ? game->world.gravity : 0.0f;
}

bool SetPlayerTime(Player& player, uint8_t hour, cell minute) {
  // The minute arrives as a whole cell and is cut to its low 8 bits, so 300 is passed on as 44.
  player.SetTime(hour, static_cast<uint8_t>(minute));
  return true;
}

// The server's running copy of the player's clock, never the client's. It stays a time of day
// even if the copy has run past midnight.
bool GetPlayerTime(const Player& player, Ref<cell> hour, Ref<cell> minute) {
  // With the clock on, the copy is folded into 0..1439. The remainder is taken twice because it
  // keeps the sign of a negative number: 1500 gives 60, which is 1:00, while -30 stays -30, then
  // becomes 1410, which is 23:30. With the clock off, the world's hour is used with minute 0, and
  // it is not folded: 14 becomes 840 and is split into 14 and 0 again.
  const int minutes =
      player.clockOn != 0
          ? (static_cast<int>(player.clock) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay
          : player.Game().world.worldHour * kMinutesPerHour;
  hour = minutes / kMinutesPerHour;
  minute = minutes % kMinutesPerHour;
  return true;
}

bool TogglePlayerClock(Player& player, uint8_t on) {
  // The byte is handed on as it came, not reduced to 0 or 1.
  player.ToggleClock(on);
  return true;
}

bool ShowNameTags(bool show) {
  return ChangeWorld([&](GameServer&, WorldSettings& world) { world.showNameTags = show; });
}

bool ShowPlayerMarkers(int32_t mode) {
  return ChangeWorld([&](GameServer&, WorldSettings& world) { world.playerMarkerMode = mode; });
}

bool AllowInteriorWeapons(bool allow) {
  return ChangeWorld([&](GameServer&, WorldSettings& world) { world.interiorWeapons = allow; });
}

bool UsePlayerPedAnims() {
  return ChangeWorld([](GameServer&, WorldSettings& world) { world.playerPedAnimations = true; });
}

bool LimitGlobalChatRadius(float radius) {
  return ChangeWorld([&](GameServer&, WorldSettings& world) {
    // The flag puts the limit in force and the radius gives its size, so they are set together. No
    // native in this table clears the flag; a later call only changes the radius.
    world.chatRadiusLimited = true;
    world.chatRadius = radius;
  });
}

bool LimitPlayerMarkerRadius(float radius) {
  return ChangeWorld([&](GameServer&, WorldSettings& world) {
    // This pair is separate from the chat limit, and neither call touches the other's fields.
    world.markerRadiusLimited = true;
    world.markerRadius = radius;
  });
}

// Scripts rely on only 1 switching the bonus on: 2 switches it off.
bool IsStuntBonusOn(cell enable) { return enable == 1; }

bool EnableStuntBonusForAll(cell enable) {
  return ChangeWorld([&](GameServer& game, WorldSettings& world) {
    // The world's value is written first and the message is built from it, so the stored setting
    // and what is sent to the players cannot differ.
    world.stuntBonus = IsStuntBonusOn(enable);
    game.SendRpcToAll(EnableStuntBonusRpc, RpcPayload(world.stuntBonus), kNoPlayer, kWorldChannel);
  });
}

bool EnableStuntBonusForPlayer(Player& player, cell enable) {
  // Only the message goes out. The world's setting stays, and nothing here records that this
  // player differs from it.
  SendToPlayer(player, EnableStuntBonusRpc, RpcPayload(IsStuntBonusOn(enable)));
  return true;
}

bool DisableInteriorEnterExits() {
  // A one-way switch, like UsePlayerPedAnims and DisableNameTagLOS: it takes no argument, and no
  // native in this table sets it back.
  return ChangeWorld(
      [](GameServer&, WorldSettings& world) { world.interiorEntrancesDisabled = true; });
}

bool SetNameTagDrawDistance(float distance) {
  return ChangeWorld(
      [&](GameServer&, WorldSettings& world) { world.nameTagDrawDistance = distance; });
}

bool DisableNameTagLOS() {
  return ChangeWorld([](GameServer&, WorldSettings& world) { world.nameTagLineOfSight = false; });
}

bool SetDeathDropAmount(int32_t amount) {
  return ChangeWorld([&](GameServer&, WorldSettings& world) { world.deathDropAmount = amount; });
}

// Wraps at 32 bits; scripts compare differences.
cell GetTickCount() { return static_cast<cell>(GameServer::GetTime()); }

// Scripts that still call these learn on every call where the feature went.
bool AllowPlayerTeleport() {
  // No setting changes, yet the result is true, so a script that tests it carries on.
  ServerLogText("AllowPlayerTeleport() : function is deprecated. Please see OnPlayerClickMap()");
  return true;
}

bool AllowAdminTeleport() {
  ServerLogText("AllowAdminTeleport() : function is deprecated. Please see OnPlayerClickMap()");
  return true;
}

// The quoted name is the one scripts use; a new native needs its own row here as well as a
// function.
constexpr ScriptNativeEntry kWorldSettingsNatives[] = {
    Native<GetTickCount>("GetTickCount"),
    Native<LimitGlobalChatRadius>("LimitGlobalChatRadius"),
    Native<LimitPlayerMarkerRadius>("LimitPlayerMarkerRadius"),
    Native<SetWeather>("SetWeather"),
    Native<SetPlayerWeather>("SetPlayerWeather"),
    Native<ShowNameTags>("ShowNameTags"),
    Native<ShowPlayerMarkers>("ShowPlayerMarkers"),
    Native<SetWorldTime>("SetWorldTime"),
    Native<AllowInteriorWeapons>("AllowInteriorWeapons"),
    Native<SetGravity>("SetGravity"),
    Native<GetGravity>("GetGravity"),
    Native<AllowAdminTeleport>("AllowAdminTeleport"),
    Native<SetDeathDropAmount>("SetDeathDropAmount"),
    Native<UsePlayerPedAnims>("UsePlayerPedAnims"),
    Native<DisableInteriorEnterExits>("DisableInteriorEnterExits"),
    Native<SetNameTagDrawDistance>("SetNameTagDrawDistance"),
    Native<DisableNameTagLOS>("DisableNameTagLOS"),
    Native<AllowPlayerTeleport>("AllowPlayerTeleport"),
    Native<EnableStuntBonusForAll>("EnableStuntBonusForAll"),
    Native<EnableStuntBonusForPlayer>("EnableStuntBonusForPlayer"),
    Native<SetPlayerTime>("SetPlayerTime"),
    Native<TogglePlayerClock>("TogglePlayerClock"),
    Native<GetPlayerTime>("GetPlayerTime"),
};

}  // namespace

std::span<const ScriptNativeEntry> WorldSettingsNatives() { return kWorldSettingsNatives; }
