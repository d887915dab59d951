// The ids of the game's messages that do not travel as RPCs. Including this header also brings in
// the network layer's own ids.
#pragma once

#include <cstdint>

#include "net/wire/message_ids.h"

enum GameMessageId : uint8_t {
  // Reports of a client that are relayed to the players who see it.
  ID_VEHICLE_SYNC = 200,
  ID_AIM_SYNC = 203,
  ID_WEAPON_SHOT_SYNC = 206,
  ID_PLAYER_SYNC = 207,
  ID_UNOCCUPIED_SYNC = 209,
  ID_TRAILER_SYNC = 210,
  ID_PASSENGER_SYNC = 211,

  // From a client, for the server alone.
  ID_RCON_COMMAND = 201,
  ID_WEAPONS_UPDATE = 204,
  ID_STATS_UPDATE = 205,
  ID_SPECTATOR_SYNC = 212,

  // From the server.
  ID_MARKER_POSITIONS = 208,

  // Never sent, since console replies go out as client messages. Packet logs show this spelling.
  ID_RCON_RESPONCE = 202,
};
