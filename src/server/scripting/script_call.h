// The one way into a script. Events, timers, HTTP answers and calls between scripts all push, run
// and restore through a `ScriptCall`, so that no call can disturb another: the machine's record is
// put back as the call found it, whatever the public did, which also keeps a sleeping `main` and
// an outer run of the same script intact. Calls nest. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vm/machine_types.h"

// The registers of a machine's record that a run or a push changes.
struct MachineRegisters {
  cell cip = 0;
  cell frame = 0;
  int32_t error = 0;
  cell primary = 0;
  cell alternate = 0;
  cell stackPtr = 0;
  cell heapTop = 0;
  cell entryStack = 0;
  cell entryHeap = 0;
  int32_t pushedCells = 0;

  static MachineRegisters Of(const ScriptMachine& machine);
  void RestoreTo(ScriptMachine& machine) const;
  bool operator==(const MachineRegisters&) const = default;
};

// How a run ended: the code of `vm_Exec` and the cell it left.
struct ScriptRun {
  int code = VM_RESULT_NONE;
  cell value = 0;
};

class ScriptCall {
 public:
  // Saves the record.
  explicit ScriptCall(ScriptMachine& machine);
  // Puts the record back and, when this was the outermost call into the machine, runs what
  // `WhenIdle` put off for it.
  ~ScriptCall();

  ScriptCall(const ScriptCall&) = delete;
  ScriptCall& operator=(const ScriptCall&) = delete;

  ScriptMachine& Machine() const { return machine_; }

  // Arguments go last first. After a push fails, the others do nothing and the call does not run.
  void PushValue(cell value);
  // An unpacked narrow copy on the heap.
  void PushText(std::string_view text);
  // As `PushText`; after a run that ends normally the script's version of the text, cut to
  // `maxLength` characters, is copied back into `text`.
  void PushEditableText(std::string& text, size_t maxLength);
  // A heap copy of the cells; its address, or nothing when the push failed.
  std::optional<cell> PushCells(std::span<const cell> cells);
  bool Failed() const { return failed_; }

  // Runs a public, `VM_RUN_MAIN` or `VM_RUN_CONTINUE`. After a failed push it runs nothing and
  // gives `VM_RESULT_STACK_HEAP_COLLISION`.
  ScriptRun Exec(int index);
  // The public's result when the script has it, every push succeeded and the run ended normally.
  // A script whose call fails counts as not having the public.
  std::optional<cell> Call(const char* publicName);
  std::optional<cell> Call(int index);

  // Whether any call into the machine is under way.
  static bool IsRunning(const ScriptMachine& machine);
  // Runs `action` once no call into the machine is under way: at once when none is.
  static void WhenIdle(const ScriptMachine& machine, std::function<void()> action);
  // Forgets what was put off for the machine.
  static void ForgetIdleActions(const ScriptMachine& machine);

 private:
  struct CopyBack {
    cell address;
    std::string* text;
    size_t maxLength;
  };

  void CopyTextsBack();

  ScriptMachine& machine_;
  const MachineRegisters saved_;
  ScriptCall* const outer_;
  std::vector<CopyBack> copyBacks_;
  bool failed_ = false;
};

// The index of a public, or nothing when the script lacks it.
std::optional<int> FindPublic(ScriptMachine& machine, const char* name);
