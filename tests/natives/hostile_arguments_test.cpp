// Every native of the server, called with numbers that are no fit addresses, sizes or counts, must
// return without raising an error, and touch nothing outside the script.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "natives/database_natives.h"
#include "natives/game_natives.h"
#include "natives/hash_natives.h"
#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/log.h"
#include "support/script/hostile_cells.h"
#include "support/script/loaded_script.h"

namespace {

constexpr int kMostArguments = 6;

void Attach(ScriptMachine* machine) {
  RegisterGameNatives(machine);
  RegisterDbNatives(machine);
  RegisterWhirlpoolNative(machine);
}

TEST(HostileArguments, NeverRaiseAnErrorNorReachBeyondTheScript) {
  ConsoleVariableStore console;
  Settings settings;
  const LogEcho silence(LogEcho::Route::QueryPort, [](std::string_view) {});

  std::vector<ScriptNativeEntry> natives;
  for (const auto table : {GameNativeTable, DbNativeTable, WhirlpoolNativeTable}) {
    for (const ScriptNativeEntry& entry : table()) {
      if (entry.name) natives.push_back(entry);
    }
  }
  for (const ScriptNativeEntry& entry : natives) {
    for (const cell value : kHostileCells) {
      // Once with every argument `value`, once after a text that the data ends with.
      for (const bool withText : {false, true}) {
        for (int count = 0; count <= kMostArguments; ++count) {
          ScriptValues arguments(count, ScriptValue(value));
          if (withText && count > 0) arguments[0] = "%s%q%d";
          const NativeOutcome call =
              CallNativeWith(Attach, entry.name, arguments, BlockOrder::Reversed);
          EXPECT_EQ(call.code, VM_RESULT_NONE)
              << entry.name << " of " << count << " times " << value << ": " << call;
        }
      }
    }
  }
}

}  // namespace
