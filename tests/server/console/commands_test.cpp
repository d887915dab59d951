/*
 * Runs console lines through the variable store and checks three outcomes: the settings that
 * change, the lines logged and the calls that reach the fake game. Tests on ConfigFileTest have no
 * game installed, while those on CommandsTest hold a fake one that makes itself the console's game
 * when it is built. TakeLines empties the record, so an expectation covers what was logged since
 * the previous call. The stop and game mode requests belong to the process, so the fixture's
 * destructor clears them.
 */
#include "server/console/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/console/process_requests.h"
#include "tests/server/console/console_test.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Pair;

class CommandsTest : public ConsoleTest {
 protected:
  // A member of the derived class, so it is built after the console and settings of the base, and
  // has withdrawn itself as the console's game before they are destroyed.
  FakeConsoleGame game_;
};

// Lines of a configuration file run before the game exists.
class ConfigFileTest : public ConsoleTest {};

TEST_F(ConfigFileTest, SetsOnlyVariablesAndReadsWholeLines) {
  // Far longer than the 255 characters kept of a typed line, so the value arrives complete only if
  // lines of a file are read whole.
  const std::string plugins(1500, 'p');
  folder_.Write("server.cfg",
                "echo hello\n"
                "maxplayers 20\r\n"
                "hostname My Server   \n"
                "language Deutsch  Land // a comment\n"
                "# mapname Hidden\n"
                "weburl a.example#fragment\n"
                "// port 1\n"
                "/x\n"
                "lanmode 1\r\n"
                "ban 3\n"
                "nosuchvariable 5\n"
                "gravity 0.01\n"
                "WEATHER 300\n"
                "plugins " +
                    plugins + " last\n" + "gamemode0 alpha 2");
  // The name is given without its extension; exec adds .cfg itself.
  Run("exec server");

  EXPECT_THAT(TakeLines(), IsEmpty()) << "neither `echo` nor anything unknown runs";
  EXPECT_EQ(settings_.maxPlayers, 20);
  EXPECT_EQ(settings_.hostName, "My Server");
  // The two spaces inside the value stay; the comment and the blank before it go.
  EXPECT_EQ(settings_.language, "Deutsch  Land");
  EXPECT_EQ(settings_.mapName, "Corvena");
  // A # ends the value even with no space before it.
  EXPECT_EQ(settings_.webUrl, "a.example");
  EXPECT_EQ(settings_.port, 8904);
  EXPECT_TRUE(settings_.lanMode);
  EXPECT_EQ(settings_.gravity, "0.01") << "only noted until the game exists";
  EXPECT_EQ(settings_.weather, "300");
  EXPECT_EQ(settings_.plugins, plugins + " last");
  // The last line of the file has no line feed and must still be run.
  EXPECT_EQ(*settings_.gameModes[0], "alpha 2");
}

TEST_F(ConfigFileTest, ReportsAMissingFileOrName) {
  Run("exec");
  Run("exec missing");
  EXPECT_THAT(TakeLines(),
              ElementsAre("Usage:", "  exec <filename>", "Unable to exec file 'missing.cfg'."));
}

TEST_F(ConfigFileTest, AConsoleLineIsCutAt255Characters) {
  Run("hostname " + std::string(300, 'x'));
  // The limit covers the whole line: the name and its space take 9 of the 255 characters, which
  // leaves 246 for the value.
  EXPECT_EQ(settings_.hostName, std::string(255 - 9, 'x'));
}

TEST_F(ConfigFileTest, ShowsAVariableNamedAloneOrReadOnly) {
  settings_.password = "secret";
  // This makes maxplayers read-only, so the line that tries to set it to 10 shows it instead and
  // 50 stays.
  settings_.FreezeStartOnlySettings();
  Run("lanmode");
  Run("maxplayers 10");
  Run("stream_distance");
  Run("HostName");
  Run("password");
  Run("rcon_password");
  Run("language");
  EXPECT_THAT(TakeLines(),
              ElementsAre("lanmode = 0  (bool)", "maxplayers = 50  (int, read-only)",
                          "stream_distance = 200.000000  (float)",
                          "hostname = \"Velk Server\"  (string)", "password = \"***\"  (string)",
                          "rcon_password = \"***\"  (string)", "language = \"\"  (string)"));
  EXPECT_EQ(settings_.maxPlayers, 50);
}

TEST_F(ConfigFileTest, ReadsNumbersAsTheOperatorMeansThem) {
  const struct {
    const char* line;
    int sleepMs;
    bool announce;
  } kCases[] = {
      {"sleep 7 x", 7, true},
      {"sleep -3", -3, true},
      {"sleep 12abc", 12, true},
      {"sleep abc", 0, true},
      {"announce 0", 5, false},
      {"announce -1", 5, false},
      {"announce 2", 5, true},
      {"announce yes", 5, false},
      {"sleep 99999999999", INT32_MAX, true},
      {"sleep -99999999999", INT32_MIN, true},
  };
  // Both settings are reset for each row, so a row also proves that the variable it does not name
  // keeps its value. A number ends at its first other character (12abc gives 12), a word counts as
  // 0, and a value too large for 32 bits stops at the nearest limit. The switch is on only above
  // 0, so -1 and yes both turn it off.
  for (const auto& each : kCases) {
    settings_.sleepMs = 5;
    settings_.announce = true;
    Run(each.line);
    EXPECT_EQ(settings_.sleepMs, each.sleepMs) << each.line;
    EXPECT_EQ(settings_.announce, each.announce) << each.line;
  }
}

TEST_F(ConfigFileTest, ADebugOnlyVariableIsNeitherShownNorSet) {
  // The flag is put on a variable that exists, so the refusal comes from the flag and not from an
  // unknown name.
  console_.SetVariableFlags("lanmode", kVariableDebugOnly);
  Run("lanmode 1");
  EXPECT_THAT(TakeLines(),
              ElementsAre("Unable to access variable 'lanmode'. Debug mode required."));
  EXPECT_FALSE(settings_.lanMode);
}

// The expected order is that of the command table, not the alphabet; a new command has to be
// entered here at its place in the table.
TEST_F(ConfigFileTest, ListsTheCommandsInTableOrder) {
  Run("cmdlist");
  EXPECT_THAT(TakeLines(),
              ElementsAre("Console Commands:", "  echo", "  exec", "  cmdlist", "  varlist",
                          "  exit", "  kick", "  ban", "  gmx", "  changemode", "  say",
                          "  reloadbans", "  reloadlog", "  players", "  banip", "  unbanip",
                          "  gravity", "  weather", "  loadfs", "  unloadfs", "  reloadfs", ""));
}

TEST_F(ConfigFileTest, EchoesTextAsItStandsAndStops) {
  // One space after the command is taken as the separator and the second belongs to the text. The
  // percent signs must come out as typed, which fails if the text is ever used as a format string.
  Run("echo  100% %s %n");
  Run("echo");
  Run("   ");
  EXPECT_THAT(TakeLines(), ElementsAre(" 100% %s %n", ""));
  StopRequested = false;
  Run("EXIT");
  EXPECT_TRUE(StopRequested);
}

TEST_F(CommandsTest, KicksAndBansOnlyAConnectedPlayerNamedByNumber) {
  game_.AddPlayer(3, "Bob", "10.0.0.3");
  // A closing link has no address of its own any more; the slot still knows it.
  game_.net.linkOfIndex.erase(3);
  // None of these names a connected player: the ids have nobody behind them, and a name is not
  // looked up. Such lines end silently, without a usage text.
  for (const char* line : {"kick 1000", "kick -1", "kick", "kick abc", "kick 99999999999", "kick 4",
                           "ban Bob", "ban"}) {
    Run(line);
  }
  EXPECT_THAT(TakeLines(), IsEmpty());
  EXPECT_THAT(game_.kicked, IsEmpty());

  Run("KICK 3");
  // Digits at the front are enough: 3rd reads as 3.
  Run("kick 3rd");
  Run("ban 3");
  EXPECT_THAT(TakeLines(), ElementsAre("Bob <#3 - 10.0.0.3> has been kicked.",
                                       "Bob <#3 - 10.0.0.3> has been kicked.",
                                       "Bob <#3 - 10.0.0.3> has been banned."));
  // The third entry comes from the ban, which also kicks the player.
  EXPECT_THAT(game_.kicked, ElementsAre(3, 3, 3));
  EXPECT_THAT(game_.net.bans, ElementsAre(Pair("10.0.0.3", 0)));
  // The pattern leaves the text in the brackets open but fixes the address, name and reason. It
  // has to match the whole file, so exactly one line was written.
  EXPECT_THAT(folder_.Read(kBanFileName), MatchesRegex(R"(10\.0\.0\.3 \[[^]]*\] Bob - CONSOLE BAN
)"));
}

TEST(IpMask, AcceptsFourPartsOfStarsOrBytes) {
  for (const char* mask : {"192.168.*.*", "0.0.0.0", "255.255.255.255", "*.*.*.*", "001.2.3.4"}) {
    EXPECT_TRUE(IsValidIpMask(mask)) << mask;
  }
  // A part is a lone star or one to three digits worth at most 255. That is why 001 passes above
  // while 0255, with four digits, fails here; signs, blanks and a trailing line feed fail as well.
  for (const char* mask :
       {"1.2.3", "1.2.3.300", "1.2.3.4.5", "a.b.c.d", "1..2.3", "1.2.3.4\n", "", "1.2.3.-1",
        "1.2.3.0255", " 1.2.3.4", "+1.2.3.4", "1.2.3.**", "1.2.3.4."}) {
    EXPECT_FALSE(IsValidIpMask(mask)) << mask;
  }
}

TEST_F(CommandsTest, BansAndLiftsAnAddressMask) {
  // The first two masks are refused without a message, one for its three parts and the other for a
  // part above 255.
  Run("banip 1.2.3");
  Run("banip 1.2.3.300");
  Run("banip 192.168.*.*");
  EXPECT_THAT(TakeLines(), ElementsAre("IP 192.168.*.* has been banned."));
  EXPECT_THAT(game_.net.bans, ElementsAre(Pair("192.168.*.*", 0)));
  EXPECT_THAT(folder_.Read(kBanFileName), MatchesRegex(R"(192\.168\.\*\.\* \[[^]]*\] NONE - IP BAN
)"));

  // Lifting compares the mask's text as a whole, so this shorter one leaves the stored ban alone.
  Run("unbanip 192.168.*");
  EXPECT_THAT(game_.net.bans, ElementsAre(Pair("192.168.*.*", 0)));
  Run("unbanip 192.168.*.*");
  EXPECT_THAT(game_.net.bans, IsEmpty());
  EXPECT_EQ(folder_.Read(kBanFileName), "");
  EXPECT_THAT(TakeLines(), IsEmpty());

  // This ban is in the network's list but not in the file. Reloading clears the list before it
  // takes over the file's entries, and the file has none left, so the ban disappears.
  game_.net.bans["9.9.9.9"] = 1000;
  Run("reloadbans");
  EXPECT_THAT(game_.net.bans, IsEmpty());
}

TEST_F(CommandsTest, SetsTheWorldOnlyWithANumber) {
  // Here a word is not read as 0, as it is for an int variable; otherwise the last line would set
  // weather 0.
  Run("gravity");
  Run("gravity fast");
  Run("weather");
  Run("weather x");
  EXPECT_FALSE(game_.gravity);
  EXPECT_FALSE(game_.weather);

  Run("gravity 0.01");
  Run("weather 300");
  EXPECT_FLOAT_EQ(*game_.gravity, 0.01f);
  // 300 - 256 = 44, since the game takes the weather as a uint8_t.
  EXPECT_EQ(game_.weather, 44) << "the low 8 bits";
  EXPECT_EQ(settings_.weather, "10") << "the game keeps its mirror itself";
}

TEST_F(CommandsTest, ChangesTheGameModeWhenOneCanBeSelected) {
  GameModeExitRequested = false;
  game_.gameModeFiles = {"beta", "gamma two"};
  // With no next mode gmx selects nothing, and changemode without a name does not ask the game
  // either. Only the third line reaches SelectGameMode, which refuses the name, so no exit is
  // requested.
  Run("gmx");
  Run("changemode");
  Run("changemode nothing");
  EXPECT_FALSE(GameModeExitRequested);

  game_.nextGameMode = "beta";
  Run("gmx");
  EXPECT_TRUE(GameModeExitRequested);
  GameModeExitRequested = false;
  // The rest of the line is the name, spaces included.
  Run("changemode gamma two");
  EXPECT_TRUE(GameModeExitRequested);
  EXPECT_THAT(game_.selected, ElementsAre("nothing", "beta", "gamma two"));
  EXPECT_THAT(TakeLines(), IsEmpty());
}

TEST_F(CommandsTest, SaysTextToEveryone) {
  Run("say");
  Run("say hello %s");
  // The message is cut at 239 characters in all: the prefix takes 9, which leaves 230 of the 240
  // typed.
  Run("say " + std::string(240, 'y'));
  EXPECT_THAT(game_.messages, ElementsAre(Pair(0x2587CEAA, "* Admin: hello %s"),
                                          Pair(0x2587CEAA, "* Admin: " + std::string(230, 'y'))));
}

TEST_F(CommandsTest, ListsTheConnectedPlayers) {
  // With nobody connected even the heading is left out.
  Run("players");
  EXPECT_THAT(TakeLines(), IsEmpty());

  game_.AddPlayer(0, "Ann", "10.0.0.1");
  // The player limit is at most 1000, so 999 is the last slot and the listing has to reach it.
  game_.AddPlayer(999, "Zed", "10.0.0.9");
  game_.net.lastPingOf[game_.net.linkOfIndex[0].Key()] = 41;
  game_.net.lastPingOf[game_.net.linkOfIndex[999].Key()] = 120;
  Run("players");
  EXPECT_THAT(TakeLines(),
              ElementsAre("ID\tName\tPing\tIP", "0\tAnn\t41\t10.0.0.1", "999\tZed\t120\t10.0.0.9"));
}

TEST_F(CommandsTest, KeepsWhatFilterScriptsLogOutOfAnAdministratorsChat) {
  std::vector<std::string> chat;
  // A second listener beside the fixture's, on another route. The results of the commands arrive
  // here, while the lines that the fake logs during loading and unloading go to the query port.
  const LogEcho inGame(LogEcho::Route::InGame,
                       [&chat](std::string_view line) { chat.emplace_back(line); });
  game_.filterScriptFiles = {"admin"};
  Run("loadfs admin");
  // This load fails because the script is already loaded. The reload that follows is an unload and
  // a load, so it reports two lines; the second unload finds nothing to remove.
  Run("loadfs admin");
  Run("reloadfs admin");
  Run("unloadfs admin");
  Run("unloadfs admin");
  Run("loadfs");
  EXPECT_THAT(
      chat,
      ElementsAre("  Filterscript 'admin.amx' loaded.", "  Filterscript 'admin.amx' load failed.",
                  "  Filterscript 'admin.amx' unloaded.", "  Filterscript 'admin.amx' loaded.",
                  "  Filterscript 'admin.amx' unloaded.",
                  "  Filterscript 'admin.amx' unload failed."));
  EXPECT_THAT(TakeLines(), ElementsAre("loading admin", "loading admin", "unloading admin",
                                       "loading admin", "unloading admin", "unloading admin"))
      << "the query port still hears the script's own lines";
}

TEST_F(CommandsTest, OffersOtherLinesToTheScripts) {
  Run("hello there");
  // The filter scripts were asked and returned 0, but the message about an unknown command also
  // needs a game mode that returned 0.
  EXPECT_THAT(TakeLines(), IsEmpty()) << "no gamemode to ask";

  game_.gameModeRcon = 0;
  Run("hello there");
  game_.gameModeRcon = 1;
  Run("handled by the gamemode");
  game_.gameModeRcon = 0;
  game_.onFilterScriptRcon = [](std::string_view line) { return line.starts_with("fs") ? 1 : 0; };
  Run("fs line");
  // All four lines reached the filter scripts, including the one the game mode handled. A 1 from
  // either side is enough to keep the unknown command message away.
  EXPECT_THAT(game_.rconLines,
              ElementsAre("hello there", "hello there", "handled by the gamemode", "fs line"));
  EXPECT_THAT(TakeLines(), ElementsAre("Unknown command or variable:\n  hello"));
}

TEST_F(CommandsTest, AScriptMayRunALineWhileItsOwnIsRead) {
  game_.gameModeRcon = 0;
  game_.onFilterScriptRcon = [this](std::string_view) {
    // Runs a second line while the first is still being handled. The outer line must keep its own
    // text: if both shared one buffer, the message below would name the wrong word.
    Run("hostname Inner Name");
    return 0;
  };
  Run("outer words");
  EXPECT_EQ(settings_.hostName, "Inner Name");
  EXPECT_THAT(TakeLines(), ElementsAre("Unknown command or variable:\n  outer"));
}

TEST_F(CommandsTest, SetsAndRemovesTheJoinPassword) {
  Run("password 0abc");
  EXPECT_EQ(game_.net.incomingPassword, "0abc");
  // Only a lone 0 removes the password; 0abc above is an ordinary one.
  Run("password 0");
  EXPECT_EQ(game_.net.incomingPassword, std::nullopt);
  EXPECT_EQ(settings_.password, "");
  Run("password two words");
  EXPECT_EQ(game_.net.incomingPassword, "two words");
  EXPECT_THAT(TakeLines(),
              ElementsAre("Server password has been set.", "Server password has been removed.",
                          "Server password has been set."));
}

TEST_F(CommandsTest, HandsTheNewPlayerLimitToTheNetwork) {
  // The limit is clamped before it is handed on: 2000 arrives as 1000 and -5 as 0. Unclamped, -5
  // would wrap to 65531 in the network's uint16_t.
  Run("maxplayers 2000");
  EXPECT_EQ(settings_.maxPlayers, 1000);
  EXPECT_EQ(game_.net.maximumConnections, 1000);
  Run("maxplayers -5");
  EXPECT_EQ(game_.net.maximumConnections, 0);
}

TEST(CommandLineForLog, HidesWhatFollowsAPasswordWord) {
  const struct {
    const char* line;
    const char* logged;
  } kCases[] = {
      {"login secret", "login ***"},
      {"PASSWORD a b", "PASSWORD ***"},
      {"  rcon_password x", "rcon_password ***"},
      {"rcon_password", "rcon_password ***"},
      {"loginx y", "loginx y"},
      {"echo a\r\nb", "echo a  b"},
  };
  // The word is compared whole and in any case, so loginx is left alone. The stars appear even if
  // nothing follows, so the log does not show whether a value was given. A carriage return and a
  // line feed become a space each, which keeps one command on one log line.
  for (const auto& each : kCases) EXPECT_EQ(CommandLineForLog(each.line), each.logged);
}

}  // namespace
