/*
 * Keeps filterscripts in a fixed array of slots, calls their publics in slot order and takes them
 * out again. Both loaders fill a machine first and then hand its slot to `Start`, which counts the
 * script and runs its init public. Unloading takes two steps: `UnloadFilterScript` marks the slot,
 * and `Finish` runs the exit public and empties the slot once the machine is idle. In between, the
 * slot still counts as taken, but `Slot` hides it from the walks.
 */
#include "server/scripting/filter_scripts.h"

#include "server/log.h"
#include "server/scripting/script_loading.h"
#include "server/scripting/script_timer_manager.h"
#include "vm/machine.h"

namespace {

bool IsUsableName(std::string_view name) {
  return !name.empty() && name.size() <= FilterScripts::kMaxNameLength;
}

}  // namespace

FilterScripts::FilterScripts(ScriptGame& game) : game_(game) {}

FilterScripts::~FilterScripts() {
  // Nothing runs any more, so nothing is put off.
  for (int slot = 0; slot < kMaxFilterScripts; ++slot) {
    if (slots_[slot].machine) Finish(slot);
  }
}

// Looks through all slots even after finding a free one, since the name may sit further on: with
// slot 0 free and the name in slot 3, the answer is -1. A marked script still holds its name, so
// it cannot be loaded again before `Finish` has run.
int FilterScripts::FreeSlotFor(std::string_view name) const {
  int free = -1;
  for (int slot = 0; slot < kMaxFilterScripts; ++slot) {
    const LoadedScript& script = slots_[slot];
    if (!script.machine) {
      if (free < 0) free = slot;
    } else if (script.name == name) {
      return -1;
    }
  }
  return free;
}

bool FilterScripts::LoadFilterScript(std::string_view name) {
  if (!IsUsableName(name) || count_ >= kMaxFilterScripts) return false;
  const std::string path = "filterscripts/" + std::string(name) + ".amx";
  if (!FileOpens(path)) return false;
  const int slot = FreeSlotFor(name);
  if (slot < 0) return false;
  // Built outside the slot, so that a failed load leaves the slot free.
  auto machine = std::make_unique<ScriptMachine>();
  if (vm_LoadImageFile(machine.get(), path.c_str()) != VM_RESULT_NONE) {
    // A string view need not end in a null character, hence the explicit length.
    ServerLog("Failed to load '%.*s.amx' filterscript.", static_cast<int>(name.size()),
              name.data());
    return false;
  }
  slots_[slot].machine = std::move(machine);
  return Start(slot, name);
}

bool FilterScripts::LoadFilterScriptFromMemory(std::string_view name, const void* image) {
  if (!IsUsableName(name) || !image || count_ >= kMaxFilterScripts) return false;
  const int slot = FreeSlotFor(name);
  if (slot < 0) return false;
  auto machine = std::make_unique<ScriptMachine>();
  if (vm_LoadImageMemory(machine.get(), image) != VM_RESULT_NONE) return false;
  slots_[slot].machine = std::move(machine);
  return Start(slot, name);
}

bool FilterScripts::Start(int slot, std::string_view name) {
  LoadedScript& script = slots_[slot];
  // Recorded before the script's first call, so that it cannot load itself again from there.
  script.name = name;
  ++count_;
  ScriptMachine& machine = *script.machine;
  AttachScriptNatives(machine, game_);
  ReportUnboundNatives(machine, "Filterscript '" + script.name + ".amx'");
  // A script that unloads itself in here is freed when this call returns, so `script` and
  // `machine` must not be used afterwards. The load still counts as a success.
  event_dispatch::CallEvent(machine, events::OnFilterScriptInit.name);
  return true;
}

void FilterScripts::UnloadFilterScript(int slot) {
  if (slot < 0 || slot >= kMaxFilterScripts) return;
  LoadedScript& script = slots_[slot];
  if (!script.machine || script.unloading) return;
  // Set before `WhenIdle`, which may run `Finish` at once: set afterwards, it would mark a slot
  // that is already empty. It also makes a second request return early, so `Finish` is not queued
  // twice.
  script.unloading = true;
  ScriptCall::WhenIdle(*script.machine, [this, slot] { Finish(slot); });
}

void FilterScripts::Finish(int slot) {
  LoadedScript& script = slots_[slot];
  // The destructor comes here without a mark. With it, the exit public can neither receive further
  // events nor start another unload of its own slot.
  script.unloading = true;
  ScriptMachine& machine = *script.machine;
  event_dispatch::CallEvent(machine, events::OnFilterScriptExit.name);
  // Also those that its exit made.
  if (ScriptTimerManager* const timers = game_.TimerManager()) timers->KillTimersOfScript(&machine);
  // The timers are found by the machine's address and the exit public needs a live machine, so
  // both come before the release.
  ReleaseScript(machine, game_);
  script = LoadedScript{};
  --count_;
}

bool FilterScripts::UnloadFilterScriptByName(std::string_view name) {
  for (int slot = 0; slot < kMaxFilterScripts; ++slot) {
    const LoadedScript& script = slots_[slot];
    if (script.machine && !script.unloading && script.name == name) {
      UnloadFilterScript(slot);
      // True also when the script is running and has only been marked.
      return true;
    }
  }
  return false;
}

void FilterScripts::UnloadAll() {
  for (int slot = 0; slot < kMaxFilterScripts; ++slot) UnloadFilterScript(slot);
}

void FilterScripts::WhenIdle(std::string_view name, std::function<void()> action) {
  for (const LoadedScript& script : slots_) {
    if (script.machine && !script.unloading && script.name == name) {
      ScriptCall::WhenIdle(*script.machine, std::move(action));
      return;
    }
  }
  action();
}

cell FilterScripts::CallPublic(const char* name) {
  event_dispatch::WalkResult result(Walk::StopAtZero, 0);
  for (int slot = 0; slot < kMaxFilterScripts; ++slot) {
    ScriptMachine* const machine = Slot(slot);
    if (!machine) continue;
    // A script without the public gives no value and does not stop the walk. Returns of 1, then 0
    // end it there with 0.
    const std::optional<cell> value = event_dispatch::CallEvent(*machine, name);
    if (value && !result.Add(*value)) break;
  }
  return result.Result();
}

ScriptMachine* FilterScripts::Slot(int slot) const {
  if (slot < 0 || slot >= kMaxFilterScripts) return nullptr;
  const LoadedScript& script = slots_[slot];
  return script.unloading ? nullptr : script.machine.get();
}

cell FilterScripts::RaiseWithCells(const EventRule& event, std::span<const cell> arguments) {
  return WalkSlots(event, [&](ScriptMachine& machine) {
    return event_dispatch::CallEventWithCells(machine, event.name, arguments);
  });
}
