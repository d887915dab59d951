// What the query responder reads of the game. The game object implements `QueryGame` and its player
// pool implements `QueryPlayers`; both outlive the responder.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "protocol/limits.h"

// The players as a server browser sees them. Main thread only.
class QueryPlayers {
 public:
  struct Listed {
    PlayerIndex id;
    std::string_view name;
    int32_t score;
    uint32_t pingMs;  // The link's last ping.
  };

  // Connected players that are not bots.
  virtual int GetPlayerCount() const = 0;
  // Connected bots.
  virtual int GetNpcCount() const = 0;
  // Every connected player that is not a bot, in id order.
  virtual void ForEachListedPlayer(const std::function<void(const Listed&)>& visit) const = 0;

 protected:
  ~QueryPlayers() = default;
};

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
