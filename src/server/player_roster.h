// What the game object asks of the players: who is connected, who sees whom, and the resets of a
// gamemode change. The player pool implements it. Main thread only.
#pragma once

#include <string>

#include "protocol/limits.h"

class PlayerRoster {
 public:
  virtual ~PlayerRoster() = default;

  // One above the highest id in use; the loops over players stop there.
  virtual int UpperIndex() const = 0;
  virtual bool IsConnected(PlayerIndex player) const = 0;
  // Connected and with a player object in the world.
  virtual bool HasPlayerObject(PlayerIndex player) const = 0;
  virtual std::string Name(PlayerIndex player) const = 0;

  // Whether `receiver` has the player or the vehicle streamed in.
  virtual bool IsPlayerStreamedIn(PlayerIndex receiver, PlayerIndex player) const = 0;
  virtual bool IsVehicleStreamedIn(PlayerIndex receiver, VehicleIndex vehicle) const = 0;
  virtual float DistanceBetween(PlayerIndex first, PlayerIndex second) const = 0;

  // Streaming, once per tick while a gamemode runs.
  virtual void Tick(float seconds) = 0;
  // A new gamemode starts: scores, money and virtual worlds of every slot go back to 0.
  virtual void ResetForNewGameMode() = 0;
  // The gamemode ends: each connected player leaves the scripts' view, but stays connected.
  virtual void ResetForGameModeChange() = 0;
  // Tells the player about everybody else who is in the game.
  virtual void SendPlayerListTo(PlayerIndex player) = 0;
  enum class LeaveReason { TimedOut = 0, Quit = 1, Kicked = 2 };
  virtual void RemovePlayer(PlayerIndex player, LeaveReason reason) = 0;
};
