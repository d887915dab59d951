// Every game event that reaches the scripts, one row each: the public's name and parameters, how
// the filterscripts' results combine, and what each host returns when no script answers. The
// raiser calls the hosts in the order that its event needs and uses their results; the hosts
// apply the row (see `FilterScripts::Raise` and `GameMode::Raise`).
//
// Parameters are pushed as cells: ids and bytes zero-extended, `int16_t` sign-extended, floats as
// their bit pattern, texts as unpacked strings that are released after the call. A `std::string&`
// is the one text that scripts may rewrite; each script sees what the one before it left.
//
// The rows stand however uneven they look: scripts are written against each one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vm/machine_types.h"

// How the filterscripts' results combine, in slot order.
enum class Walk {
  StopAtZero,     // A 0 ends the walk with 0; else the last result.
  StopAtNonZero,  // A non-zero result ends the walk with 1; else the last result.
  All,            // Every script runs; the last result stands.
  And,            // Every script runs; 1 unless any returned 0.
  Ignore,         // Every script runs; always 1.
};

// What the gamemode's dispatcher makes of the public's result.
enum class GameModeResult {
  AsReturned,
  AlwaysOne,  // Once the gamemode is loaded, whatever the public returned.
  AsBool,
};

using EventId = uint16_t;
using EventByte = uint8_t;
using EventValue = int32_t;

// What a row says, whatever its parameters.
struct EventRule {
  const char* name;
  Walk walk;
  cell filterScriptsInitial;
  cell gameModeInitial;
  // The gamemode is only asked about a connected player, named by the first parameter.
  bool needsConnectedPlayer = false;
  GameModeResult gameModeResult = GameModeResult::AsReturned;
};

template <typename... Parameters>
struct Event : EventRule {};

inline constexpr bool kConnected = true;

namespace events {

using Id = EventId;
using Byte = EventByte;
using Value = EventValue;
using Text = std::string_view;
using EditableText = std::string&;

// clang-format off
inline constexpr Event<Id> OnPlayerConnect{"OnPlayerConnect", Walk::StopAtZero, 0, 0};
inline constexpr Event<Id, Byte> OnPlayerDisconnect{"OnPlayerDisconnect", Walk::StopAtZero, 0, 0};
inline constexpr Event<> OnGameModeInit{"OnGameModeInit", Walk::StopAtZero, 0, 0};
inline constexpr Event<> OnGameModeExit{"OnGameModeExit", Walk::StopAtZero, 0, 0};
inline constexpr Event<Id> OnPlayerSpawn{"OnPlayerSpawn", Walk::StopAtZero, 0, 0};
// The killer is 65535 when there is none.
inline constexpr Event<Id, Id, Byte> OnPlayerDeath{"OnPlayerDeath", Walk::StopAtZero, 0, 0};
inline constexpr Event<Id> OnVehicleSpawn{"OnVehicleSpawn", Walk::StopAtZero, 0, 0};
inline constexpr Event<Id, Id> OnVehicleDeath{"OnVehicleDeath", Walk::All, 0, 0};
inline constexpr Event<Id, EditableText> OnPlayerText{"OnPlayerText", Walk::StopAtZero, 1, 1};
inline constexpr Event<Id, Text> OnPlayerCommandText{"OnPlayerCommandText", Walk::StopAtNonZero, 0, 0, kConnected};
// Never raised; scripts may still declare it.
inline constexpr Event<Id> OnPlayerInfoChange{"OnPlayerInfoChange", Walk::All, 0, 0};
inline constexpr Event<Id, Value> OnPlayerRequestClass{"OnPlayerRequestClass", Walk::All, 1, 1, kConnected};
inline constexpr Event<Id> OnPlayerRequestSpawn{"OnPlayerRequestSpawn", Walk::StopAtZero, 1, 1, kConnected};
inline constexpr Event<Id, Id, Byte> OnPlayerEnterVehicle{"OnPlayerEnterVehicle", Walk::All, 0, 0, kConnected};
inline constexpr Event<Id, Id> OnPlayerExitVehicle{"OnPlayerExitVehicle", Walk::All, 0, 0, kConnected};
inline constexpr Event<Id, Byte, Byte> OnPlayerStateChange{"OnPlayerStateChange", Walk::All, 0, 0, kConnected};
inline constexpr Event<Id, Value, Value> OnPlayerInteriorChange{"OnPlayerInteriorChange", Walk::All, 0, 0, kConnected};
inline constexpr Event<Id> OnPlayerEnterCheckpoint{"OnPlayerEnterCheckpoint", Walk::All, 0, 0, kConnected};
inline constexpr Event<Id> OnPlayerLeaveCheckpoint{"OnPlayerLeaveCheckpoint", Walk::All, 0, 0};
inline constexpr Event<Id> OnPlayerEnterRaceCheckpoint{"OnPlayerEnterRaceCheckpoint", Walk::All, 0, 0};
inline constexpr Event<Id> OnPlayerLeaveRaceCheckpoint{"OnPlayerLeaveRaceCheckpoint", Walk::All, 0, 0};
inline constexpr Event<Id, Value, Value> OnPlayerKeyStateChange{"OnPlayerKeyStateChange", Walk::All, 0, 0};
inline constexpr Event<Text> OnRconCommand{"OnRconCommand", Walk::All, 0, 0};
inline constexpr Event<Id> OnObjectMoved{"OnObjectMoved", Walk::All, 0, 0};
inline constexpr Event<Id, Id> OnPlayerObjectMoved{"OnPlayerObjectMoved", Walk::All, 0, 0};
inline constexpr Event<Id, Value> OnPlayerPickUpPickup{"OnPlayerPickUpPickup", Walk::All, 0, 0};
inline constexpr Event<Id> OnPlayerExitedMenu{"OnPlayerExitedMenu", Walk::All, 0, 0};
inline constexpr Event<Id, Byte> OnPlayerSelectedMenuRow{"OnPlayerSelectedMenuRow", Walk::All, 0, 0};
inline constexpr Event<Id, Id, Value, Value> OnVehicleRespray{"OnVehicleRespray", Walk::All, 1, 1};
inline constexpr Event<Id, Id, Value> OnVehicleMod{"OnVehicleMod", Walk::And, 1, 1};
inline constexpr Event<Id, Value, Value> OnEnterExitModShop{"OnEnterExitModShop", Walk::And, 1, 1};
inline constexpr Event<Id, Id, Byte> OnVehiclePaintjob{"OnVehiclePaintjob", Walk::All, 1, 1};
inline constexpr Event<Id, Value, Value> OnScriptCash{"OnScriptCash", Walk::All, 1, 1};
// Address, password, success.
inline constexpr Event<Text, Text, Value> OnRconLoginAttempt{"OnRconLoginAttempt", Walk::Ignore, 1, 1, false, GameModeResult::AlwaysOne};
inline constexpr Event<Id> OnPlayerUpdate{"OnPlayerUpdate", Walk::All, 1, 1};
// The one now seen, then the one who sees him; the same for the other stream events.
inline constexpr Event<Id, Id> OnPlayerStreamIn{"OnPlayerStreamIn", Walk::All, 1, 1};
inline constexpr Event<Id, Id> OnPlayerStreamOut{"OnPlayerStreamOut", Walk::All, 1, 1};
inline constexpr Event<Id, Id> OnVehicleStreamIn{"OnVehicleStreamIn", Walk::All, 1, 1};
inline constexpr Event<Id, Id> OnVehicleStreamOut{"OnVehicleStreamOut", Walk::All, 1, 1};
inline constexpr Event<Id, Id> OnActorStreamIn{"OnActorStreamIn", Walk::All, 1, 1};
inline constexpr Event<Id, Id> OnActorStreamOut{"OnActorStreamOut", Walk::All, 1, 1};
// Player, dialog, response, list item, input.
inline constexpr Event<Id, Id, Byte, int16_t, Text> OnDialogResponse{"OnDialogResponse", Walk::StopAtNonZero, 0, 0, kConnected};
inline constexpr Event<Id, Id, Byte> OnPlayerClickPlayer{"OnPlayerClickPlayer", Walk::StopAtNonZero, 0, 0, kConnected};
// Player, other player, then the damage report's three values as received.
inline constexpr Event<Id, Id, Value, Value, Value> OnPlayerTakeDamage{"OnPlayerTakeDamage", Walk::StopAtNonZero, 0, 0};
inline constexpr Event<Id, Id, Value, Value, Value> OnPlayerGiveDamage{"OnPlayerGiveDamage", Walk::StopAtNonZero, 0, 0};
inline constexpr Event<Id, Id, Value, Value, Value> OnPlayerGiveDamageActor{"OnPlayerGiveDamageActor", Walk::StopAtNonZero, 0, 0};
inline constexpr Event<Id, Id> OnVehicleDamageStatusUpdate{"OnVehicleDamageStatusUpdate", Walk::StopAtNonZero, 0, 0};
// Vehicle, player, seat, position, velocity.
inline constexpr Event<Id, Id, Byte, float, float, float, float, float, float> OnUnoccupiedVehicleUpdate{"OnUnoccupiedVehicleUpdate", Walk::StopAtZero, 1, 1};
inline constexpr Event<Id, float, float, float> OnPlayerClickMap{"OnPlayerClickMap", Walk::StopAtNonZero, 0, 0};
// Player, the payload's two values, then 11 of the 13 cells of the attachment slot.
inline constexpr Event<Id, Value, Value, Value, Value, Value, Value, Value, Value, Value, Value, Value, Value, Value> OnPlayerEditAttachedObject{"OnPlayerEditAttachedObject", Walk::StopAtNonZero, 0, 0};
// Player, per-player flag, object, value, position, rotation.
inline constexpr Event<Id, Value, Id, Value, float, float, float, float, float, float> OnPlayerEditObject{"OnPlayerEditObject", Walk::StopAtNonZero, 0, 0};
// Player, type (1 global, 2 per-player), object, model, position.
inline constexpr Event<Id, Value, Id, Value, float, float, float> OnPlayerSelectObject{"OnPlayerSelectObject", Walk::StopAtNonZero, 0, 0};
inline constexpr Event<Id, Id> OnPlayerClickTextDraw{"OnPlayerClickTextDraw", Walk::StopAtNonZero, 0, 0};
inline constexpr Event<Id, Id> OnPlayerClickPlayerTextDraw{"OnPlayerClickPlayerTextDraw", Walk::StopAtNonZero, 0, 0};
// Player, type, address, checksum. Only filterscripts are asked.
inline constexpr Event<Id, Byte, Value, Byte> OnClientCheckResponse{"OnClientCheckResponse", Walk::StopAtNonZero, 0, 0, false, GameModeResult::AsBool};
// Player, weapon, hit type, hit id, hit offset.
inline constexpr Event<Id, Byte, Byte, Id, float, float, float> OnPlayerWeaponShot{"OnPlayerWeaponShot", Walk::StopAtZero, 1, 1};
// Player, dotted address without port, port.
inline constexpr Event<Id, Text, Value> OnIncomingConnection{"OnIncomingConnection", Walk::StopAtNonZero, 0, 0};
inline constexpr Event<Id, Id> OnTrailerUpdate{"OnTrailerUpdate", Walk::All, 1, 1};
inline constexpr Event<Id, Id, Byte> OnVehicleSirenStateChange{"OnVehicleSirenStateChange", Walk::All, 0, 1};
// clang-format on

// A filterscript's own, raised in that script alone.
inline constexpr Event<> OnFilterScriptInit{"OnFilterScriptInit", Walk::Ignore, 1, 0};
inline constexpr Event<> OnFilterScriptExit{"OnFilterScriptExit", Walk::Ignore, 1, 0};

}  // namespace events
