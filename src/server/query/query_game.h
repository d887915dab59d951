// What the query responder reads of the game. The game object implements `QueryGame` and its player
// pool implements `QueryPlayers`; both outlive the responder.
#pragma once

#include "server/world/query_players.h"

class QueryGame {
 public:
  // Any thread, so it reads only an atomic: whether a gamemode runs. Between gamemodes, and from
  // the start of shutdown, it is false.
  virtual bool IsGameModeRunning() const = 0;
  // Main thread. Null while the game has no player pool.
  virtual const QueryPlayers* Players() const = 0;

 protected:
  ~QueryGame() = default;
};
