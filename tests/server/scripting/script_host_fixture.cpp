#include "tests/server/scripting/script_host_fixture.h"

#include "server/scripting/calls_between_scripts.h"
#include "server/scripting/script_timer_natives.h"
#include "vm/lib/library_native.h"
#include "vm/machine.h"

namespace {

FakeScriptGame* g_game = nullptr;

cell Note(const LibraryCall& call) {
  Noted noted;
  for (int number = 1; number <= call.args.Count(); ++number) {
    noted.values.push_back(call.args[number]);
  }
  g_game->noted.push_back(noted);
  return 0;
}

cell NoteText(const LibraryCall& call) {
  g_game->noted.push_back(Noted{{}, call.memory.Text(call.args[1])});
  return 0;
}

cell NoteArray(const LibraryCall& call) {
  Noted noted;
  if (const auto cells = call.memory.Cells(call.args[1], call.args[2])) {
    noted.values.assign(cells->begin(), cells->end());
  }
  g_game->noted.push_back(noted);
  return 0;
}

cell LoadFs(const LibraryCall& call) {
  return g_game->filterScripts->LoadFilterScript(call.memory.Text(call.args[1]));
}

cell UnloadFs(const LibraryCall& call) {
  return g_game->filterScripts->UnloadFilterScriptByName(call.memory.Text(call.args[1]));
}

cell FsCount(const LibraryCall&) { return g_game->filterScripts->Count(); }

// The game's own natives, with the game that they reach made explicit.
cell SetTimer(const LibraryCall& call) { return SetScriptTimer(g_game, *call.machine, call.args); }

cell SetTimerEx(const LibraryCall& call) {
  return SetScriptTimerEx(g_game, *call.machine, call.args);
}

cell KillTimer(const LibraryCall& call) { return KillScriptTimer(g_game, call.args); }

cell CallRemote(const LibraryCall& call) {
  return CallRemoteFunction(g_game, *call.machine, call.args);
}

cell CallLocal(const LibraryCall& call) { return CallLocalFunction(*call.machine, call.args); }

cell Http(const LibraryCall& call) {
  return StartScriptHttpRequest(g_game, *call.machine, call.args);
}

const ScriptNativeEntry kNatives[] = {
    LibraryNative<Note>("Note"),
    LibraryNative<NoteText>("NoteText"),
    LibraryNative<NoteArray>("NoteArray"),
    LibraryNative<LoadFs>("LoadFs"),
    LibraryNative<UnloadFs>("UnloadFs"),
    LibraryNative<FsCount>("FsCount"),
    LibraryNative<SetTimer>("SetTimer"),
    LibraryNative<SetTimerEx>("SetTimerEx"),
    LibraryNative<KillTimer>("KillTimer"),
    LibraryNative<CallRemote>("CallRemoteFunction"),
    LibraryNative<CallLocal>("CallLocalFunction"),
    LibraryNative<Http>("HTTP"),
};

}  // namespace

FakeScriptGame::FakeScriptGame() : previousFolder_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder.Path());
  g_game = this;
  SetCurrentScriptGame(this);
  timers = std::make_unique<ScriptTimerManager>(*this);
  filterScripts = std::make_unique<FilterScripts>(*this);
}

FakeScriptGame::~FakeScriptGame() {
  gameMode.reset();
  filterScripts.reset();
  timers.reset();
  SetCurrentScriptGame(nullptr);
  g_game = nullptr;
  std::filesystem::current_path(previousFolder_);
}

void FakeScriptGame::RegisterServerNatives(ScriptMachine& machine) {
  vm_Register(&machine, kNatives, static_cast<int>(std::size(kNatives)));
}

void FakeScriptGame::ScriptLoaded(ScriptMachine&) { lifecycle.push_back("loaded"); }
void FakeScriptGame::ScriptUnloading(ScriptMachine&) { lifecycle.push_back("unloading"); }
void FakeScriptGame::ScriptFreed(ScriptMachine&) { lifecycle.push_back("freed"); }

GameMode& FakeScriptGame::StartGameMode(const ScriptBuilder& script, const std::string& name) {
  const std::string path = "gamemodes/" + name + ".amx";
  folder.Write(path, script.FileContents());
  gameMode = std::make_unique<GameMode>(*this);
  EXPECT_TRUE(gameMode->Load(path));
  return *gameMode;
}

bool FakeScriptGame::LoadFilterScript(const ScriptBuilder& script, const std::string& name) {
  folder.Write("filterscripts/" + name + ".amx", script.FileContents());
  return filterScripts->LoadFilterScript(name);
}

LogLines::LogLines()
    : echo_(LogEcho::Route::InGame, [this](std::string_view line) { lines_.emplace_back(line); }) {}

Noted Values(std::vector<cell> values) { return Noted{std::move(values), {}}; }
Noted Text(std::string text) { return Noted{{}, std::move(text)}; }
