/*
 * Runs one gamemode script from its load to its unload and turns its publics' results into the
 * answers that events expect. `Load` attaches the natives, raises the init event and starts `main`
 * through `RunMain`. When `main` sleeps, its registers and remaining time are kept, and `Tick`
 * counts the time down and resumes it. `loaded_` decides whether events reach the machine, and
 * `sleeping_` whether a tick has anything to do.
 */
#include "server/scripting/game_mode.h"

#include "server/log.h"
#include "server/scripting/filter_scripts.h"
#include "server/scripting/script_loading.h"
#include "server/scripting/script_timer_manager.h"
#include "vm/machine.h"

namespace {

std::string g_currentGameModePath;

}  // namespace

const std::string& CurrentGameModePath() { return g_currentGameModePath; }

// The machine's run-time error lines name the gamemode file last loaded.
GameMode::GameMode(ScriptGame& game) : game_(game) {
  vm_SetErrorReporter({[](std::string_view line) { ServerLogText(line); },
                       [] { return CurrentGameModePath().c_str(); }});
}

GameMode::~GameMode() { Unload(); }

bool GameMode::Load(const std::string& path) {
  if (loaded_) Unload();
  if (!FileOpens(path)) {
    ServerLog("Failed to load '%s' script.", path.c_str());
    return false;
  }
  machine_ = ScriptMachine{};
  sleepLeft_ = 0;
  // Set before the image loads, so that an error in loading it is reported under this path and not
  // the previous one.
  g_currentGameModePath = path;
  if (const int code = vm_LoadImageFile(&machine_, path.c_str()); code != VM_RESULT_NONE) {
    vm_ReportError(code);
    ServerLog("Failed to load '%s' script.", path.c_str());
    machine_ = ScriptMachine{};
    return false;
  }
  AttachScriptNatives(machine_, game_);
  ReportUnboundNatives(machine_, "Gamemode '" + path + "'");
  // Must precede the init event: while it is false, `Raise` and `CallPublic` give 0 without
  // calling the script.
  loaded_ = true;
  event_dispatch::CallEvent(machine_, events::OnGameModeInit.name);
  if (FilterScripts* const filterScripts = game_.FilterScriptHost()) {
    filterScripts->Raise(events::OnGameModeInit);
  }
  // The filterscripts may have ended the gamemode.
  if (loaded_) RunMain(VM_RUN_MAIN);
  return true;
}

void GameMode::Unload() {
  if (loaded_) event_dispatch::CallEvent(machine_, events::OnGameModeExit.name);
  if (FilterScripts* const filterScripts = game_.FilterScriptHost()) {
    filterScripts->Raise(events::OnGameModeExit);
  }
  // After both exit events, so that timers made during them go too, and before the machine is
  // released.
  if (ScriptTimerManager* const timers = game_.TimerManager())
    timers->KillTimersOfScript(&machine_);
  if (loaded_) ReleaseScript(machine_, game_);
  loaded_ = false;
  sleeping_ = false;
}

void GameMode::Tick(float seconds) {
  if (!loaded_ || !sleeping_) return;
  // The tick that uses up the time does not resume `main`; the next one does. With 0.05 s left and
  // ticks of 0.1 s, the first leaves -0.05 and the second runs it.
  if (sleepLeft_ > 0) {
    sleepLeft_ -= seconds;
    return;
  }
  RunMain(VM_RUN_CONTINUE);
}

// `main` is the one run that does not go through a `ScriptCall`: while it sleeps its frames stay on
// the stack, and the machine is left as the suspension left it, so that every other call nests
// below them.
void GameMode::RunMain(int entry) {
  // Other publics and timers may have run on this machine since `main` went to sleep and moved its
  // registers.
  if (entry == VM_RUN_CONTINUE) sleepingMain_.RestoreTo(machine_);
  cell value = 0;
  const int code = vm_Exec(&machine_, &value, entry);
  if (code == VM_RESULT_SLEEP_MODE) {
    // For a sleep, `value` holds the time asked for: 1500 becomes 1.5.
    sleeping_ = true;
    // Scripts sleep in milliseconds; the host counts seconds.
    sleepLeft_ = static_cast<float>(value) / 1000.0f;
    sleepingMain_ = MachineRegisters::Of(machine_);
    return;
  }
  sleeping_ = false;
  vm_ReportError(code);
}

cell GameMode::CallPublic(const char* name) {
  if (!loaded_) return 0;
  return event_dispatch::CallEvent(machine_, name).value_or(0);
}

cell GameMode::OnPlayerText(EventId playerId, std::string& text) {
  const cell result = Raise(events::OnPlayerText, playerId, text);
  // With no gamemode loaded the result is 0 and nothing is sent. When the script lacks the public,
  // the event's initial result decides.
  if (result != 0) game_.SendPlayerText(playerId, text);
  return result;
}

cell GameMode::RaiseWithCells(const EventRule& event, std::span<const cell> arguments) {
  if (!loaded_) return 0;
  // The check for emptiness comes first because `front()` needs at least one argument.
  if (!arguments.empty() && event.needsConnectedPlayer &&
      !game_.IsPlayerConnected(arguments.front())) {
    return event.gameModeInitial;
  }
  return Answer(event, event_dispatch::CallEventWithCells(machine_, event.name, arguments));
}

cell GameMode::Answer(const EventRule& event, std::optional<cell> result) {
  if (!result) return event.gameModeInitial;
  switch (event.gameModeResult) {
    case GameModeResult::AlwaysOne:
      return 1;
    case GameModeResult::AsBool:
      // A return of -3 becomes 1.
      return *result != 0 ? 1 : 0;
    case GameModeResult::AsReturned:
      break;
  }
  return *result;
}
