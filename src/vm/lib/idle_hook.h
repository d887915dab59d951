// What the libraries with an idle function share. For the scripts' thread only.
#pragma once

#include <optional>

#include "vm/lib/libraries.h"

std::optional<int> FindPublicIndex(ScriptMachine* machine, const char* name);

// Runs a public with the pushed arguments, resuming it whenever it sleeps. Returns a result code.
int RunPublicToItsEnd(ScriptMachine* machine, int index);

// One library's place in the chain of idle functions. It is one for all machines.
class IdleHook {
 public:
  constexpr explicit IdleHook(ScriptIdleFunction function) : function_(function) {}

  // Makes the library's function the machine's, and remembers the one that it replaces.
  void Install(ScriptMachine* machine);
  void ForgetPrevious() { previous_ = nullptr; }

  // Libraries that are attached again in another order lead back to each other. This fails when it
  // is reached that way, and the idle function then leaves its work to the call under way.
  [[nodiscard]] bool CallPrevious(ScriptMachine* machine);

 private:
  ScriptIdleFunction function_;
  ScriptIdleFunction previous_ = nullptr;
  bool isInPrevious_ = false;
};
