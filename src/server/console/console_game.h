// What the console commands and the change callbacks need of the game. The game object implements
// it and makes itself known once it is whole; until then there is none, and the commands that need
// it do nothing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class BanList;
class NetServerInterface;

class ConsoleGame {
 public:
  virtual NetServerInterface& Net() = 0;
  virtual BanList& Bans() = 0;

  virtual bool IsPlayerConnected(int playerId) const = 0;
  virtual std::string PlayerName(int playerId) const = 0;
  // Closes the player's link and removes him as kicked.
  virtual void KickPlayer(int playerId) = 0;

  // The name of the next entry of the rotation, if any.
  virtual std::optional<std::string> NextGameModeName() = 0;
  // True when the named gamemode, or the rotation's next one for none, can be started.
  virtual bool SelectGameMode(const std::string* name) = 0;

  virtual void SendMessageToAll(uint32_t colour, std::string_view text) = 0;
  virtual void SetGravity(float gravity) = 0;
  virtual void SetWeather(uint8_t weather) = 0;

  virtual bool LoadFilterScript(const std::string& name) = 0;
  virtual bool UnloadFilterScript(const std::string& name) = 0;
  // Runs `action` once the filterscript of that name is not running, which may be at once.
  virtual void WhenFilterScriptIdle(const std::string& name, std::function<void()> action) = 0;

  // The scripts' answers to a line that is neither a command nor a variable; non-zero handles it.
  virtual int FilterScriptsOnRconCommand(std::string_view line) = 0;
  // Nothing when no gamemode is loaded.
  virtual std::optional<int> GameModeOnRconCommand(std::string_view line) = 0;

 protected:
  ~ConsoleGame() = default;
};

// Null until the game is whole, and again once it is being torn down.
ConsoleGame* TheConsoleGame();
void SetConsoleGame(ConsoleGame* game);
