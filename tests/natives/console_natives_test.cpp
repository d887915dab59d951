/*
 * Calls the natives that run console lines and read console variables, and checks them against a
 * variable store that the fixture owns. A test changes a variable through a native or the store
 * and reads it back by the other way, while an echo of the log collects what the console would
 * print.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "natives/game_natives.h"
#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/log.h"
#include "support/script/loaded_script.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

void Attach(ScriptMachine* machine) { RegisterGameNatives(machine); }

template <typename... Arguments>
NativeOutcome Call(std::string_view native, const Arguments&... arguments) {
  return CallNative(Attach, native, arguments...);
}

// Each reader is bound under two names, which must give the same for every variable.
cell ReadBoth(const char* type, const char* name) {
  // Returns the value read under the first name; a difference between the names fails the test but
  // does not stop it.
  const cell server = Call(std::string("GetServerVarAs") + type, name).value;
  EXPECT_EQ(Call(std::string("GetConsoleVarAs") + type, name).value, server) << type << name;
  return server;
}

class ConsoleNatives : public testing::Test {
 protected:
  ConsoleVariableStore console_;
  Settings settings_;
  std::vector<std::string> lines_;
  // Declared after lines_, which its callback fills, so it is destroyed first and cannot write to
  // a dead vector.
  LogEcho echo_{LogEcho::Route::QueryPort,
                [this](std::string_view line) { lines_.emplace_back(line); }};
};

TEST_F(ConsoleNatives, RunALineAsTheConsoleWould) {
  EXPECT_EQ(Call("SendRconCommand", ""), Returned(1));
  EXPECT_EQ(Call("SendRconCommand"), Returned(1));
  EXPECT_THAT(lines_, IsEmpty());

  EXPECT_EQ(Call("SendRconCommand", "hostname Velk"), Returned(1));
  EXPECT_STREQ(console_.GetStringVariable("hostname"), "Velk");
  EXPECT_EQ(Call("SendRconCommand", PackedText("maxplayers 12")), Returned(1));
  EXPECT_EQ(console_.GetIntVariable("maxplayers"), 12);

  // Drops the output of the earlier commands, so that the bare name has to print the value itself.
  lines_.clear();
  Call("SendRconCommand", "hostname");
  EXPECT_THAT(lines_, ElementsAre(testing::HasSubstr("Velk")));
}

TEST_F(ConsoleNatives, ReadVariablesOfTheirOwnTypeOnly) {
  console_.SetStringVariable("hostname", "Velk");
  console_.SetIntVariable("maxplayers", 12);
  console_.SetBoolVariable("lanmode", true);

  const NativeOutcome text = Call("GetConsoleVarAsString", "HOSTNAME", OutBuffer(64), 64);
  EXPECT_EQ(text.value, 4);
  EXPECT_EQ(text.Text(1), "Velk");
  // The size counts the closing zero, so 3 leaves room for two characters.
  EXPECT_EQ(Call("GetServerVarAsString", "hostname", OutBuffer(3), 3).Text(1), "Ve");
  EXPECT_EQ(Call("GetServerVarAsString", "rcon_password", OutBuffer(64), 64).Text(1),
            console_.GetStringVariable("rcon_password"));

  // An integer, an empty name, an unknown name and another variable that is no string: the result
  // is 0 and the buffer keeps its old text.
  for (const char* name : {"maxplayers", "", "nosuchvariable", "stream_distance"}) {
    const NativeOutcome none = Call("GetConsoleVarAsString", name, OutBuffer(8, "keep"), 8);
    EXPECT_EQ(none.value, 0) << name;
    EXPECT_EQ(none.Text(1), "keep") << name;
  }

  // Names match in any case, but the type must fit: an integer read as a bool gives 0 even when it
  // is 12.
  EXPECT_EQ(ReadBoth("Int", "MaxPlayers"), 12);
  EXPECT_EQ(ReadBoth("Bool", "maxplayers"), 0);
  EXPECT_EQ(ReadBoth("Bool", "lanmode"), 1);
  EXPECT_EQ(ReadBoth("Int", "lanmode"), 0);
  EXPECT_EQ(ReadBoth("Int", "hostname"), 0);
  for (const char* name : {"stream_distance", "", "nosuchvariable"}) {
    EXPECT_EQ(ReadBoth("Int", name), 0);
    EXPECT_EQ(ReadBoth("Bool", name), 0);
  }
}

}  // namespace
