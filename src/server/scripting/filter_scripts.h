// The filterscript host: up to 16 scripts that outlive gamemodes, each in a slot of its own from
// load to unload, and the filterscripts' half of every event, walked in slot order. Main thread
// only.
//
// A script may unload any filterscript, itself included, while it runs. A filterscript that is
// running is then only marked: it gets no further events, and the unload happens once its
// outermost call returns. Walks read each slot afresh.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "server/scripting/event_dispatch.h"
#include "server/scripting/script_game.h"
#include "server/world/event_receiver.h"
#include "server/world/event_table.h"

class FilterScripts final : public EventReceiver {
 public:
  static constexpr int kMaxFilterScripts = 16;
  static constexpr size_t kMaxNameLength = 254;

  explicit FilterScripts(ScriptGame& game);
  ~FilterScripts();

  FilterScripts(const FilterScripts&) = delete;
  FilterScripts& operator=(const FilterScripts&) = delete;

  // "filterscripts/<name>.amx". False when all slots are taken, the name is empty, too long or
  // already loaded, or the file does not open or load.
  bool LoadFilterScript(std::string_view name);
  // The same for an image in memory, which is copied.
  bool LoadFilterScriptFromMemory(std::string_view name, const void* image);
  // Unloads the script of an occupied slot, or marks it while it runs.
  void UnloadFilterScript(int slot);
  // False when no loaded filterscript has the name.
  bool UnloadFilterScriptByName(std::string_view name);
  void UnloadAll();
  // Runs `action` once no call into the loaded filterscript of that name is under way: at once
  // when none is, or when there is no such script. A reload that a script asks for goes through
  // it, so that the script is neither freed nor loaded twice while it runs.
  void WhenIdle(std::string_view name, std::function<void()> action);

  // Each script that has the public, in slot order, without arguments, until one returns 0.
  cell CallPublic(const char* name);

  // The filterscripts' half of an event: the event's initial result when no script answers.
  template <typename... Parameters>
  cell Raise(const Event<Parameters...>& event, std::type_identity_t<Parameters>... arguments);

  // The script of a slot that takes events; null for a free or a marked slot.
  ScriptMachine* Slot(int slot) const;
  // Empty for a free slot.
  const std::string& Name(int slot) const { return slots_.at(slot).name; }
  int Count() const { return count_; }

 private:
  struct LoadedScript {
    std::unique_ptr<ScriptMachine> machine;
    std::string name;
    bool unloading = false;
  };

  cell RaiseWithCells(const EventRule& event, std::span<const cell> arguments) override;
  // The event's walk over the slots that take events; `call` runs the public in one script.
  template <typename Call>
  cell WalkSlots(const EventRule& event, Call call);

  // The slot for a new script of that name, or -1.
  int FreeSlotFor(std::string_view name) const;
  // Binds, greets and records a script whose image is in the slot's machine.
  bool Start(int slot, std::string_view name);
  void Finish(int slot);

  ScriptGame& game_;
  std::array<LoadedScript, kMaxFilterScripts> slots_;
  int count_ = 0;
};

template <typename Call>
cell FilterScripts::WalkSlots(const EventRule& event, Call call) {
  event_dispatch::WalkResult result(event.walk, event.filterScriptsInitial);
  for (int slot = 0; slot < kMaxFilterScripts; ++slot) {
    ScriptMachine* const machine = Slot(slot);
    if (!machine) continue;
    const std::optional<cell> value = call(*machine);
    if (value && !result.Add(*value)) break;
  }
  return result.Result();
}

template <typename... Parameters>
cell FilterScripts::Raise(const Event<Parameters...>& event,
                          std::type_identity_t<Parameters>... arguments) {
  const auto prepared = std::make_tuple(
      event_dispatch::Prepare(std::forward<std::type_identity_t<Parameters>>(arguments))...);
  return WalkSlots(event, [&](ScriptMachine& machine) {
    return std::apply(
        [&](const auto&... values) {
          return event_dispatch::CallEvent(machine, event.name, values...);
        },
        prepared);
  });
}
