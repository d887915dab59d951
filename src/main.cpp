// The server process: it sets up the console, the plug-ins and the game, runs the main loop until a
// stop is asked for, and takes everything down again in reverse order. It takes no arguments and
// reads no keyboard; "server.cfg" in the working folder says everything.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "natives/database_natives.h"
#include "natives/game_natives.h"
#include "server/console/process_requests.h"
#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/freed_memory.h"
#include "server/game_server.h"
#include "server/log.h"
#include "server/plugins/plugin_manager.h"
#include "server/process_values.h"
#include "server/script_hosts.h"

namespace {

constexpr int kFailed = 1;

void LogBanner() {
  ServerLogText();
  ServerLogText("Velk Dedicated Server");
  ServerLogText("----------------------");
  ServerLogText("Version 0.5\n");
}

// A test aid: before anything reads the clock, so that every time the server keeps counts from
// the same start.
void StartClockWhereAsked() {
  const char* const text = std::getenv(kClockStartVariable);
  if (!text) return;
  if (const std::optional<int64_t> startMs = ClockStartMs(text)) {
    SetClockStartMs(*startMs);
    ServerLog("The clock starts at %lld ms, as %s asks.", static_cast<long long>(*startMs),
              kClockStartVariable);
  } else {
    ServerLog("%s is no whole number of milliseconds up to %lld; the clock starts at 0.",
              kClockStartVariable, static_cast<long long>(kLargestClockStartMs));
  }
}

constexpr char kPluginFolder[] = "plugins";

// Makes the game known to the console, the plug-ins and everything above the network for its life.
class PublishedGame {
 public:
  PublishedGame(GameServer& game, PluginManager& plugins) : plugins_(plugins) {
    SetTheGame(&game);
    SetConsoleGame(&game);
    plugins.AttachGame(&game);
  }
  ~PublishedGame() {
    plugins_.AttachGame(nullptr);
    SetConsoleGame(nullptr);
    SetTheGame(nullptr);
  }

  PublishedGame(const PublishedGame&) = delete;
  PublishedGame& operator=(const PublishedGame&) = delete;

 private:
  PluginManager& plugins_;
};

void RunMainLoop(GameServer& game) {
  const Settings& config = Config();
  while (!StopRequested) {
    ServeSignals();
    if (ReopenLogRequested.exchange(false)) OpenServerLog();
    if (ReloadBansRequested.exchange(false)) game.LoadBanList();

    game.Tick();

    game.ServeGameModeExitRequest();
    RenewCookieSeedWhenDue(GetClockMs(), config.connSeedTimeMs);
    // A negative pause is none; SleepMs counts in a width that cannot overflow.
    SleepMs(std::max(config.sleepMs.load(), 0));
    ServeSignals();
  }
}

int RunServer() {
  ConsoleVariableStore console;
  Settings settings;
  console.RunConsoleLine("exec server");
  if (std::strcmp(settings.rconPassword.c_str(), kDefaultRconPassword) == 0) {
    ServerLogText(
        "Error: Your password must be changed from the default password, please change it.");
    return kFailed;
  }
  settings.FreezeStartOnlySettings();
  settings.AddBuildRules();
  const FreedMemoryReturner freedMemory;

  // Plug-ins load before the game exists, and unload after it is gone.
  PluginManager plugins;
  plugins.LoadPlugins(kPluginFolder);

  GameServer::Parts parts;
  parts.pluginTicks = [&plugins] { plugins.CallProcessTick(); };
  parts.makeScripts = [&plugins](GameServer& game) {
    ScriptHosts::Hooks hooks;
    hooks.registerNatives = [](ScriptMachine& machine) {
      RegisterGameNatives(&machine);
      RegisterDbNatives(&machine);
    };
    hooks.scriptLoaded = [&plugins](ScriptMachine& machine) { plugins.CallAmxLoad(&machine); };
    hooks.scriptUnloading = [&plugins](ScriptMachine& machine) { plugins.CallAmxUnload(&machine); };
    hooks.scriptFreed = [](ScriptMachine& machine) { CleanupDbNatives(&machine); };
    return std::make_unique<ScriptHosts>(game, std::move(hooks));
  };
  auto game = std::make_unique<GameServer>(std::move(parts));
  if (!game->IsReady()) return kFailed;
  {
    const PublishedGame published(*game, plugins);
    game->StartGameMode(/*loadFilterScripts=*/true);
    // A stop asked for during the start ends the server before its first tick.
    ServeSignals();
    RunMainLoop(*game);
  }
  game.reset();
  return 0;
}

}  // namespace

int main() {
  InstallSignalHandlers();
  OpenServerLog();
  LogBanner();
  StartClockWhereAsked();
  DrawStartupValues();
  const int status = RunServer();
  CloseServerLog();
  return status;
}
