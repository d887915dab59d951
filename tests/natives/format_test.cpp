#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "natives/format.h"
#include "natives/game_natives.h"
#include "server/log.h"
#include "support/script/loaded_script.h"

namespace {

using testing::ElementsAre;

constexpr cell kSize = 4200;

void Attach(ScriptMachine* machine) { RegisterGameNatives(machine); }

// What `format` makes of the format and the values, each passed by reference as scripts do.
template <typename... Arguments>
std::string Format(std::string_view format, const Arguments&... arguments) {
  const NativeOutcome call =
      CallNative(Attach, "format", OutBuffer(kSize), kSize, format, ByRef(arguments)...);
  EXPECT_EQ(call.value, 1);
  return call.Text(0);
}

TEST(Format, Conversions) {
  const struct {
    std::string made;
    std::string expected;
  } cases[] = {
      {Format("%d %d", 5), "5 "},
      {Format("%i|%d", -7, -2147483647 - 1), "-7|-2147483648"},
      {Format("%x %h %x", -1, 255, 0), "FFFFFFFF FF 0"},
      {Format("%b %b", 5, 0), "101 0"},
      {Format("%05d", 42), "00042"},
      {Format("%5d|%05d", -42, -42), "-   42|-00042"},
      {Format("%-5d", 3), "    3"},
      {Format("%*d|%.*s", 4, 1, 2, "abc"), "   1|ab"},
      {Format("[%*d|%c|%.*s|%s]"), "[|||]"},
      {Format("%5s|%.1s|%05s|%.0s|", "ab", "abc", "x", "abc"), "ab   |a|x    ||"},
      {Format("%s", PackedText("abcd")), "d"},
      {Format("%c%c", 'A', 0x142), "AB"},
      {Format("100%% %z %d", 7), "100% z 7"},
      {Format("abc%"), "abc%"},
      {Format("ab%05"), "ab%"},
      {Format("%111111111112d", 1), "2d"},
      {Format("%100d", 1), std::string(64, ' ')},
      {Format("%070x", 1), std::string(64, '0')},
  };
  for (const auto& test : cases) EXPECT_EQ(test.made, test.expected);
}

TEST(Format, FloatsAreTruncatedNeverRounded) {
  const struct {
    std::string made;
    std::string expected;
  } cases[] = {
      {Format("%f", 1.5f), "1.500000"},
      {Format("%.f", 1.5f), "1.500000"},
      {Format("%.0f", 1.5f), "1"},
      {Format("%.0f", 2.7f), "2"},
      {Format("%.2f", 1.15f), "1.14"},
      {Format("%f", -0.25f), "-0.250000"},
      {Format("%8.2f", -1.5f), "      -1.50"},
      {Format("%08.1f", -1.5f), "000000-1.5"},
      {Format("%.*f", -3, 0.5f), "0.500000"},
      {Format("%5f", CellToFloat(0x7FC00000)), "NaN"},
      {Format("%.0f", 4294967296.0f), "4294967296"},
      {Format("%.0f|%.0f", CellToFloat(0x7F800000), CellToFloat(0xFF800000)), "Inf|-Inf"},
      {Format("%62.9f", 1.0f), std::string(61, ' ') + "1.0"},
      {Format("%63.9f", 1.0f), std::string(62, ' ') + "1"},
  };
  for (const auto& test : cases) EXPECT_EQ(test.made, test.expected);
  EXPECT_EQ(Format("%.70f", 0.5f), "0.5" + std::string(61, '0'));
}

TEST(Format, QuotesForSqlWithoutEverSplittingADoubledQuote) {
  EXPECT_EQ(Format("'%q'", "it's"), "'it''s'");
  EXPECT_EQ(Format("'%q'", PackedText("it's")), "'it''s'");
  EXPECT_EQ(Format("[%5q]%d", "", 3), "[]3");
  EXPECT_EQ(Format("%6q|", "a'b"), "a''b  |");
  EXPECT_EQ(Format("%.2q|%.3q", "a'b", "a'b"), "a|a''");

  const auto cut = [](cell size, std::string_view format) {
    return CallNative(Attach, "format", OutBuffer(kSize), size, format, "a'b").Text(0);
  };
  EXPECT_EQ(cut(4, "%q"), "a''");
  EXPECT_EQ(cut(3, "%q"), "a");
  // A quote of the format itself is no part of a pair, and is cut as any other character.
  EXPECT_EQ(cut(3, "x'%q"), "x'");
  // At the end of the longest text the same holds.
  EXPECT_EQ(Format(std::string(4094, '.') + "%q", "'").size(), 4094u);
  EXPECT_EQ(Format(std::string(4093, '.') + "%q", "'").size(), 4095u);
}

TEST(Format, ArgumentsThatArePassedBadlyReadNothingOutsideTheData) {
  // Values instead of addresses: what lies outside the data reads as 0 and as the empty string.
  EXPECT_EQ(
      CallNative(Attach, "format", OutBuffer(kSize), kSize, "%d|%s|%5s|", -4, 1 << 30, -8).Text(0),
      "0||     |");
  // An unterminated format at the very end of the data ends there.
  EXPECT_EQ(CallNativeWith(Attach, "format", {CellArray({'a', 'b'}), 3, CellArray({'x', 'y'})},
                           BlockOrder::Reversed)
                .Text(0),
            "ab");
}

TEST(Format, StoresAtMostSizeLessOneCharactersAndNothingAtABadDestination) {
  const NativeOutcome cut = CallNative(Attach, "format", OutBuffer(6, "zzzzz"), 4, "%s", "abcdef");
  EXPECT_THAT(cut.Cells(0), ElementsAre('a', 'b', 'c', 0, 'z', 0));

  for (const cell size : {0, -1}) {
    EXPECT_EQ(CallNative(Attach, "format", OutBuffer(3, "ab"), size, "x").Text(0), "ab");
  }
  const NativeOutcome outside =
      CallNativeWith(Attach, "format", {OutBuffer(3, "ab"), 8, "long text"}, BlockOrder::Reversed);
  EXPECT_EQ(outside.value, 1);
  EXPECT_EQ(outside.Text(0), "ab");
  EXPECT_EQ(CallNative(Attach, "format", OutBuffer(3, "ab"), 3, 1 << 30), Returned(1));
}

TEST(Format, ADestinationThatIsAlsoAnArgumentIsReadBeforeItIsWritten) {
  ScriptBuilder script;
  script.Variable("text", OutBuffer(32, "abc"));
  script.Main()
      .Call("format", Global("text"), 32, "%s-%s", Global("text"), Global("text"))
      .Return();
  LoadedScript loaded(script, Attach);
  EXPECT_EQ(loaded.RunMain(), Returned(1));
  EXPECT_EQ(loaded.Text("text"), "abc-abc");
}

TEST(Format, TheLongestTextHas4095Characters) {
  const std::string format(5000, 'x');
  EXPECT_EQ(CallNative(Attach, "format", OutBuffer(5001), 5001, format).Text(0).size(), 4095u);
}

// The length of the shared text, and whether it ends with a NUL there.
cell MeasureFormatted(ScriptMachine* machine, cell* params) {
  int length = -1;
  const char* text = vm_FormatArgs(machine, params, 1, &length);
  return text[length] == '\0' ? length : -1;
}

TEST(Format, TheSharedTextCountsEveryCharacterWritten) {
  const auto attach = [](ScriptMachine* machine) {
    const ScriptNativeEntry measure[] = {{"Measure", MeasureFormatted}, {nullptr, nullptr}};
    vm_Register(machine, measure, -1);
  };
  EXPECT_EQ(CallNative(attach, "Measure", "ab%cd", ByRef(0)), Returned(4));
  EXPECT_EQ(CallNative(attach, "Measure", std::string(5000, 'x')), Returned(4095));
  EXPECT_EQ(CallNative(attach, "Measure"), Returned(0));
}

class PrintNatives : public testing::Test {
 protected:
  std::vector<std::string> lines_;
  LogEcho echo_{LogEcho::Route::QueryPort,
                [this](std::string_view line) { lines_.emplace_back(line); }};
};

TEST_F(PrintNatives, LogTheTextAsItIsOrFormatted) {
  EXPECT_EQ(CallNative(Attach, "print", "100% %s"), Returned(0));
  EXPECT_EQ(CallNative(Attach, "print", ""), Returned(0));
  EXPECT_EQ(CallNative(Attach, "print"), Returned(0));
  EXPECT_EQ(CallNative(Attach, "printf", "%s is %d%%", "Bob", ByRef(30)), Returned(0));
  EXPECT_EQ(CallNative(Attach, "printf", "%s", ByRef(0)), Returned(0));
  EXPECT_EQ(CallNative(Attach, "printf"), Returned(0));
  EXPECT_THAT(lines_, ElementsAre("100% %s", "", "", "Bob is 30%", "", ""));
}

}  // namespace
