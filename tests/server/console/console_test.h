// A console with every setting, in a fresh working folder, and a game that records what the
// commands ask of it. Every line that the test logs is kept.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "server/bans/ban_list.h"
#include "server/console/console_game.h"
#include "server/console/process_requests.h"
#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/log.h"
#include "support/base/temp_folder.h"
#include "tests/server/fake_net_server.h"

// Is the console's game for as long as it lives, so a test should hold one at a time. A test sets
// some of the public fields as answers and reads the others as the record of what was called.
class FakeConsoleGame final : public ConsoleGame {
 public:
  FakeConsoleGame() { SetConsoleGame(this); }
  ~FakeConsoleGame() { SetConsoleGame(nullptr); }

  // Fills in the network side too. Slot and link start with the same address; a test erases the
  // link to act out a closing one. The connection count rises with each call, even for an id
  // already in use.
  void AddPlayer(int id, std::string name, const char* address) {
    players[id] = std::move(name);
    net.addressOfSlot[id] = MakePlayerID(address, 7000);
    net.linkOfIndex[id] = MakePlayerID(address, 7000);
    ++net.connectionCount;
  }

  NetServerInterface& Net() override { return net; }
  BanList& Bans() override { return bans; }
  bool IsPlayerConnected(int id) const override { return players.contains(id); }
  // at() throws for an id without a player, so a command has to check the connection before it
  // asks for the name.
  std::string PlayerName(int id) const override { return players.at(id); }
  void KickPlayer(int id) override { kicked.push_back(id); }

  std::optional<std::string> NextGameModeName() override { return nextGameMode; }
  bool SelectGameMode(const std::string* name) override {
    // A null name is recorded as (next) and then refused, as is a name missing from gameModeFiles.
    selected.push_back(name ? *name : "(next)");
    return name && gameModeFiles.contains(*name);
  }

  void SendMessageToAll(uint32_t colour, std::string_view text) override {
    messages.emplace_back(colour, text);
  }
  void SetGravity(float value) override { gravity = value; }
  void SetWeather(uint8_t value) override { weather = value; }

  bool LoadFilterScript(const std::string& name) override {
    ServerLog("loading %s", name.c_str());
    // The file is looked for first, so an unknown name is not inserted. A second load of the same
    // name finds it in the set and fails.
    return filterScriptFiles.contains(name) && filterScripts.insert(name).second;
  }
  bool UnloadFilterScript(const std::string& name) override {
    ServerLog("unloading %s", name.c_str());
    return filterScripts.erase(name) == 1;
  }
  // No script runs in this fake, so each counts as idle and the action runs at once, before this
  // returns.
  void WhenFilterScriptIdle(const std::string&, std::function<void()> action) override { action(); }

  int FilterScriptsOnRconCommand(std::string_view line) override {
    rconLines.emplace_back(line);
    return onFilterScriptRcon ? onFilterScriptRcon(line) : 0;
  }
  std::optional<int> GameModeOnRconCommand(std::string_view) override { return gameModeRcon; }

  FakeNetServer net;
  // Built on net, so it has to be declared after it.
  BanList bans{net};
  std::map<int, std::string> players;
  std::vector<int> kicked;
  std::optional<std::string> nextGameMode;
  std::set<std::string> gameModeFiles;
  std::vector<std::string> selected;
  std::vector<std::pair<uint32_t, std::string>> messages;
  std::optional<float> gravity;
  std::optional<int> weather;
  std::set<std::string> filterScriptFiles;
  std::set<std::string> filterScripts;
  std::vector<std::string> rconLines;
  std::function<int(std::string_view)> onFilterScriptRcon;
  std::optional<int> gameModeRcon;
};

class ConsoleTest : public testing::Test {
 protected:
  ConsoleTest() { std::filesystem::current_path(folder_.Path()); }
  // The requests that a line sets are the process's: the next test starts without them.
  ~ConsoleTest() override {
    StopRequested = false;
    GameModeExitRequested = false;
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time folder_ goes.
    std::filesystem::current_path(previousFolder_);
  }

  void Run(std::string_view line) { console_.RunConsoleLine(line); }

  // The lines logged since the last call.
  std::vector<std::string> TakeLines() { return std::exchange(lines_, {}); }

  // Initialised before the constructor's body changes the folder, so it holds the one to return
  // to.
  const std::filesystem::path previousFolder_ = std::filesystem::current_path();
  TempFolder folder_;
  ConsoleVariableStore console_;
  Settings settings_;
  std::vector<std::string> lines_;
  // Declared after lines_, so it is destroyed first and its callback cannot append to a vector
  // that is gone.
  LogEcho echo_{LogEcho::Route::QueryPort,
                [this](std::string_view line) { lines_.emplace_back(line); }};
};
