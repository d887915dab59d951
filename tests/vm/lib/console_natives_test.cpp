#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/script/loaded_script.h"
#include "tests/vm/lib/fake_system.h"
#include "vm/lib/libraries.h"

namespace {

using testing::ElementsAre;

int AttachConsole(ScriptMachine* machine) { return vm_ConsoleAttach(machine); }

template <typename... Arguments>
NativeOutcome Console(std::string_view native, const Arguments&... arguments) {
  return CallNative(AttachConsole, native, arguments...);
}

class ConsoleNatives : public testing::Test {
 protected:
  // What the natives wrote since the last look.
  std::string Printed() { return std::exchange(system.printed, ""); }

  FakeSystem system;
};

TEST_F(ConsoleNatives, ControlTheTerminal) {
  const struct {
    const char* native;
    ScriptValues arguments;
    std::string output;
  } cases[] = {
      {"clrscr", {}, "\33[2J"},
      {"clreol", {}, "\33[K"},
      {"gotoxy", {3, 4}, "\33[4;3H"},
      {"console", {80, 25}, "\33[8;25;80t"},
      {"consctrl", {1, 1}, "\33[?7h"},
      {"consctrl", {1, 0}, "\33[?7l"},
      {"consctrl", {2, 1}, ""},
      {"setattr", {-1, -1, -1}, ""},
      {"setattr", {2, 4, 1}, "\33[32m\33[44m\33[1m"},
      {"setattr", {7, 0, 0}, "\33[37m\33[40m\33[0m"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(CallNativeWith(AttachConsole, test.native, test.arguments), Returned(0))
        << test.native;
    EXPECT_EQ(Printed(), test.output) << test.native;
  }
}

TEST_F(ConsoleNatives, PrintInColoursAndRestoreThePreviousOnes) {
  Console("setattr", 7, 0, 0);
  Printed();
  EXPECT_EQ(Console("print", "hi", 1, -1, -1), Returned(0));
  EXPECT_EQ(Printed(), "\33[31mhi\33[37m");
  Console("print", PackedText("x"), -1, -1, 1);
  EXPECT_EQ(Printed(), "\33[1mx\33[0m\33[37m\33[40m");
}

TEST_F(ConsoleNatives, FormatTheirArguments) {
  EXPECT_EQ(Console("printf", "%d|%5d|%+d|% d|%x|%c|%s|%%|%y|%f", ByRef(-3), ByRef(42), ByRef(7),
                    ByRef(7), ByRef(255), ByRef('A'), "hi", ByRef(1)),
            Returned(0));
  EXPECT_EQ(Printed(), "-3|   42|+7| 7|FF|A|hi|%|y|(no rational number support)");
  EXPECT_EQ(Console("printf", "%d and %d", ByRef(1)), Aborted(VM_RESULT_NATIVE_FAILED));
}

TEST_F(ConsoleNatives, ReadKeysWithOrWithoutEcho) {
  system.keys = "ab";
  EXPECT_EQ(Console("getchar", 1), Returned('a'));
  EXPECT_EQ(Console("getchar", 0), Returned('b'));
  EXPECT_EQ(Console("getchar", 1), Returned(-1));
  EXPECT_EQ(Printed(), "a");

  system.keys = "abcdef\nxyz";
  NativeOutcome line = Console("getstring", OutBuffer(4), 4, 0);
  EXPECT_EQ(line, Returned(3));
  EXPECT_THAT(line.Cells(0), ElementsAre('a', 'b', 'c', 0));
  line = Console("getstring", OutBuffer(2), 2, 1);
  EXPECT_EQ(line, Returned(3));
  EXPECT_EQ(line.Text(0), "def");
  EXPECT_EQ(Printed(), "abcdef\n");
  EXPECT_EQ(system.keys, "xyz");
  EXPECT_EQ(Console("getstring", OutBuffer(2), 0, 0), Returned(0));
}

TEST_F(ConsoleNatives, ReadNumbersInAnyBase) {
  const struct {
    std::string keys;
    ScriptValues arguments;
    cell value;
    std::string echo;
  } cases[] = {
      {"-12x", {10}, -12, "-12x"},
      {"ff", {16}, 255, "ff"},
      {"1Z;", {36, ';'}, 71, "1Z;"},
      {"12\b3\r", {10, -'\r'}, 13, "12\b \b3\r"},
      {"102",
       {2},
       2,
       "10"
       "2"},
      {"12", {1}, 0, ""},
      {"12", {37}, 0, ""},
  };
  for (const auto& test : cases) {
    system.keys = test.keys;
    const NativeOutcome read = CallNativeWith(AttachConsole, "getvalue", test.arguments);
    EXPECT_EQ(read, Returned(test.value)) << test.keys;
    EXPECT_EQ(Printed(), test.echo) << test.keys;
  }
}

TEST_F(ConsoleNatives, AskTheTerminalWhereTheCursorIs) {
  system.keys = "junk\33[12;34R";
  NativeOutcome where = Console("wherexy", ByRef(-1), ByRef(-1));
  EXPECT_EQ(where, Returned(0));
  EXPECT_EQ(Printed(), "\33[6n");
  EXPECT_EQ(where.Cell(0), 34);
  EXPECT_EQ(where.Cell(1), 12);

  // Input that ends or goes wrong leaves both as they were.
  for (const char* answer : {"", "no escape", "\33[12", "\33[12;x", "\33(1;2R", "\33[;5R"}) {
    system.keys = answer;
    where = Console("wherexy", ByRef(-1), ByRef(-1));
    EXPECT_EQ(where, Returned(0)) << answer;
    EXPECT_EQ(where.Cell(0), -1) << answer;
    EXPECT_EQ(where.Cell(1), -1) << answer;
  }
}

TEST_F(ConsoleNatives, RunTheKeyPublicWhenAKeyWaits) {
  ScriptBuilder builder;
  builder.Public("@keypressed").Set(Global("key"), Param(0)).Return(5);
  LoadedScript script(builder, AttachConsole);
  EXPECT_EQ(vm_ConsoleIdle(script.Machine()), VM_RESULT_NONE);
  system.keys = "k";
  EXPECT_EQ(vm_ConsoleIdle(script.Machine()), VM_RESULT_NONE);
  EXPECT_EQ(script.Cell("key"), 'k');
  EXPECT_EQ(system.keys, "");

  LoadedScript plain(ScriptBuilder().Public("Other"), AttachConsole);
  system.keys = "q";
  EXPECT_EQ(vm_ConsoleIdle(plain.Machine()), VM_RESULT_NONE);
  EXPECT_EQ(system.keys, "q") << "a script without the public takes no key";
}

}  // namespace
