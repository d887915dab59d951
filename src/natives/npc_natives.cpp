#include "natives/npc_natives.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "natives/binding.h"
#include "natives/world_lookups.h"
#include "server/console/variable_store.h"
#include "server/log.h"
#include "server/world/player_pool.h"

namespace {

constexpr char kDefaultNpcHost[] = "127.0.0.1";

// Starts the bot program, which joins as a player and runs the named bot script. Its arguments are
// its interface: -h host -p port -n name -m script, and -z with the join password when there is
// one. The argument list holds the password, so it is never logged.
bool ConnectNPC(std::string_view name, std::string_view script) {
  if (name.empty() || script.empty()) {
    ServerLog("ConnectNPC: Bad parameters");
    return false;
  }
  GameServer* const game = TheGame();
  if (!game) return false;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return false;
  const std::string program = (folder / kNpcProgram).string();

  const ConsoleVariableStore& console = Console();
  const char* const bind = console.GetStringVariable("bind");
  const char* const password = console.GetStringVariable("password");
  std::vector<std::string> arguments{program,
                                     "-h",
                                     bind && *bind ? bind : kDefaultNpcHost,
                                     "-p",
                                     std::to_string(console.GetIntVariable("port")),
                                     "-n",
                                     std::string(name),
                                     "-m",
                                     std::string(script)};
  if (password && *password) {
    arguments.push_back("-z");
    arguments.push_back(password);
  }
  return game->npcPrograms.Start(program, arguments);
}

bool IsPlayerNPC(const Player& player) {
  const PlayerPool* const pool = GamePool(&GameServer::playerPool);
  return pool && pool->npc[player.id];
}

constexpr ScriptNativeEntry kNpcNatives[] = {
    Native<ConnectNPC>("ConnectNPC"),
    Native<IsPlayerNPC>("IsPlayerNPC"),
};

}  // namespace

std::span<const ScriptNativeEntry> NpcNatives() { return kNpcNatives; }
