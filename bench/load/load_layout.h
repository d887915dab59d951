// What the load benchmark's gamemode and its driver agree on: the square that the world fills,
// where each group of players stands, and the lines by which the gamemode speaks to the driver.
#pragma once

#include <cmath>

// The vehicles, objects and pickups cover the square from -half to +half on both axes.
inline constexpr float kWorldHalfSide = 3000.0f;

// Groups stand on a grid this far apart: well beyond the default stream distance of 200, so
// that each player streams in his own group alone.
inline constexpr float kGroupSpacing = 800.0f;
inline constexpr int kGroupsPerRow = 5;
// Each player walks round a circle of this radius about his group's centre.
inline constexpr float kGroupRadius = 20.0f;

struct GroundPoint {
  float x, y;
};

inline GroundPoint GroupCentre(int group) {
  const int column = group % kGroupsPerRow;
  const int row = group / kGroupsPerRow;
  return {(static_cast<float>(column) - 2.0f) * kGroupSpacing,
          (static_cast<float>(row) - 2.0f) * kGroupSpacing};
}

inline constexpr char kGameModeReadyLine[] = "load gamemode: ready";
// Printed once a second, for that second: the server's tick rate; the longest time from one tick
// to the next (its rest included), in milliseconds; and the reports folded, that is taken in while
// the same player's last one waited to be relayed. The driver reads it back with the same format.
inline constexpr char kSecondLineFormat[] =
    "load gamemode: tick rate %d, longest tick %d ms, reports folded %d";
inline constexpr char kSecondLinePrefix[] = "load gamemode: tick rate ";

// Chat reaches those within this distance of the sender: the whole of his group, and nobody else.
inline constexpr float kChatRadius = 4 * kGroupRadius;

// Printed once a second for the next players in turn, by id, up to this many a second: the id and
// the server's ping of him in milliseconds (-1 for an id that nobody holds).
inline constexpr int kPingsPerSecond = 100;
inline constexpr char kPingLineFormat[] = "load gamemode: ping %d %d";
inline constexpr char kPingLinePrefix[] = "load gamemode: ping ";

// The gamemode that also reads ten players' network statistics in every tick, as a gamemode that
// shows them would; it is written beside the plain one under this name.
inline constexpr char kStatsImageName[] = "load_stats.amx";
inline constexpr int kStatsPlayersPerTick = 10;

// A chat line that the gamemode does not pass on but answers by printing the server's network
// statistics after a line of its own, which the driver reads back from the log.
inline constexpr char kStatisticsRequest[] = "load: statistics";
inline constexpr char kStatisticsLine[] = "load gamemode: statistics";
