/*
 * Checks the variable store together with the real settings: registration, typed access, bounds,
 * listings, and what the network and the rules query read from it. A setting and its console
 * variable are two views of one value, so the tests write on one side and read on the other. A
 * variable's callback runs at registration and after a console line sets it, but not after a call
 * to a setter. The last tests go on to the rules reply sent over a UDP socket and to the check of
 * the remote console's password.
 */
#include "server/console/variable_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/console/rules_reply.h"
#include "server/game_net_host.h"
#include "support/net/udp_socket.h"
#include "tests/server/console/console_test.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

using VariableStoreTest = ConsoleTest;

TEST_F(VariableStoreTest, RegistersEverySettingWithItsDefault) {
  // The lagcomp and version rules come from this call; without it they would be missing from the
  // registered names.
  settings_.AddBuildRules();
  std::map<std::string, std::string> expected = {
      {"announce", "1"},
      {"maxplayers", "50"},
      {"port", "8904"},
      {"lanmode", "0"},
      {"query", "1"},
      {"rcon", "1"},
      {"logqueries", "0"},
      {"stream_rate", "1000"},
      {"stream_distance", "200.000000"},
      {"sleep", "5"},
      {"maxnpc", "0"},
      {"onfoot_rate", "30"},
      {"incar_rate", "30"},
      {"weapon_rate", "30"},
      {"chatlogging", "1"},
      {"output", "0"},
      {"timestamp", "1"},
      {"bind", ""},
      {"password", ""},
      {"hostname", "Velk Server"},
      {"language", ""},
      {"mapname", "Corvena (rule)"},
      {"weburl", "example.com (rule)"},
      {"rcon_password", "pickanew"},
      {"gravity", "0.008"},
      {"weather", "10 (rule)"},
      {"gamemodetext", "Unknown"},
      {"filterscripts", ""},
      {"plugins", ""},
      {"nosign", ""},
      {"logtimeformat", "[%H:%M:%S]"},
      {"messageholelimit", "3000"},
      {"messageslimit", "500"},
      {"ackslimit", "3000"},
      {"playertimeout", "10000"},
      {"minconnectiontime", "0"},
      {"myriad", "0"},
      {"lagcompmode", "1"},
      {"connseedtime", "300000"},
      {"db_logging", "0"},
      {"db_log_queries", "0"},
      {"conncookies", "1"},
      {"cookielogging", "1"},
      {"lagcomp", "On (rule) (read-only)"},
      {"version", "qz037 (rule) (read-only)"},
  };
  // The game modes are sixteen separate variables, gamemode0 to gamemode15.
  for (int i = 0; i < 16; ++i) expected["gamemode" + std::to_string(i)] = "";

  std::map<std::string, std::string> registered;
  for (const auto& [name, variable] : console_.All()) {
    // The flags are written behind the value, so the one comparison of the maps covers names,
    // values and flags. A setting that is added, renamed or given another default has to be
    // changed in the expected map as well.
    std::string& text = registered[name] = variable.ValueText();
    if (variable.Has(kVariableRule)) text += " (rule)";
    if (variable.Has(kVariableReadOnly)) text += " (read-only)";
    EXPECT_FALSE(variable.Has(kVariableDebugOnly)) << name;
  }
  EXPECT_EQ(registered, expected);
}

TEST_F(VariableStoreTest, FindsNamesWhateverTheirCase) {
  EXPECT_EQ(console_.GetIntVariable("MaxPlayers"), 50);
  console_.SetStringVariable("HOSTNAME", "Other");
  EXPECT_EQ(settings_.hostName, "Other");

  const std::string* added = console_.AddStringVariable("Added", 0, nullptr);
  ASSERT_NE(added, nullptr);
  // Both sides are const char*, so this compares the pointers and not the characters: a getter
  // that returned a copy would fail.
  EXPECT_EQ(console_.GetStringVariable("aDDED"), added->c_str()) << "the stored text itself";
  EXPECT_EQ(*added, "");
}

// Stands outside the test because the callbacks that count in it are lambdas without a capture.
int g_callbackRuns = 0;

TEST_F(VariableStoreTest, KeepsTheFirstOfTwoVariablesOfOneName) {
  std::atomic<int> other{7};
  // Names clash whatever their case, and the message gives the lower-case form. The refused
  // variable returns null, and its callback is not run.
  EXPECT_EQ(console_.AddVariable("MAXPLAYERS", 0, &other, [] { ++g_callbackRuns; }), nullptr);
  EXPECT_EQ(g_callbackRuns, 0);
  EXPECT_EQ(console_.GetIntVariable("maxplayers"), 50);
  EXPECT_THAT(TakeLines(),
              ElementsAre("Unable to add console variable 'maxplayers'. Already exists."));

  ASSERT_NE(console_.AddVariable("Fresh", 0, &other, [] { ++g_callbackRuns; }), nullptr);
  EXPECT_EQ(g_callbackRuns, 1) << "once at registration";
  // The variable is bound to the atomic passed in, so the line changes that very object and then
  // runs the callback.
  Run("fresh 9");
  EXPECT_EQ(other, 9);
  EXPECT_EQ(g_callbackRuns, 2);
  console_.SetIntVariable("fresh", 10);
  EXPECT_EQ(g_callbackRuns, 2) << "a setter runs no callback";
}

TEST_F(VariableStoreTest, AMissingNameOrAnotherTypeReadsAsEmptyAndSetsNothing) {
  EXPECT_EQ(console_.GetIntVariable("hostname"), 0);
  // The port is 8904, so false comes from the wrong type and not from the value.
  EXPECT_FALSE(console_.GetBoolVariable("port"));
  EXPECT_EQ(console_.GetFloatVariable("nothing"), 0.0f);
  EXPECT_EQ(console_.GetStringVariable("port"), nullptr);
  // The three setters have nothing to report a failure with; a wrong type or an unknown name just
  // leaves everything as it was.
  console_.SetIntVariable("hostname", 3);
  console_.SetStringVariable("port", "1");
  console_.SetFloatVariable("nothing", 1);
  EXPECT_EQ(settings_.hostName, "Velk Server");
  EXPECT_EQ(settings_.port, 8904);
  EXPECT_EQ(console_.SetVariableFlags("nothing", kVariableRule), 0);

  // Removal ignores case too.
  console_.RemoveVariable("Language");
  EXPECT_EQ(console_.FindVariable("language"), nullptr);
}

TEST_F(VariableStoreTest, KeepsSettingsWithinTheirBounds) {
  const struct {
    const char* line;
    int maxPlayers, streamRateMs;
    float streamDistance;
  } kCases[] = {
      {"maxplayers 1500", 1000, 1000, 200},  {"maxplayers -5", 0, 1000, 200},
      {"stream_rate 100", 50, 500, 200},     {"stream_rate 9000", 50, 5000, 200},
      {"stream_distance 10", 50, 1000, 50},  {"stream_distance 1000", 50, 1000, 400},
      {"stream_distance nan", 50, 1000, 50}, {"stream_distance 123.5", 50, 1000, 123.5},
  };
  // Each row starts from the same three values, so it also shows that the two settings it does not
  // name stay put. The ranges are 0 to 1000 players, 500 to 5000 for the rate and 50 to 400 for
  // the distance. A nan is neither below nor above a bound, so comparing with both would let it
  // through; it has to end at 50.
  for (const auto& each : kCases) {
    settings_.maxPlayers = 50;
    settings_.streamRateMs = 1000;
    settings_.streamDistance = 200;
    Run(each.line);
    EXPECT_EQ(settings_.maxPlayers, each.maxPlayers) << each.line;
    EXPECT_EQ(settings_.streamRateMs, each.streamRateMs) << each.line;
    EXPECT_EQ(settings_.streamDistance, each.streamDistance) << each.line;
  }
}

TEST_F(VariableStoreTest, ListsTheVariablesInNameOrder) {
  settings_.password = "secret";
  settings_.FreezeStartOnlySettings();
  Run("varlist");
  const std::vector<std::string> lines = TakeLines();
  // The two extra lines are the heading and the closing one.
  ASSERT_EQ(lines.size(), console_.All().size() + 2);
  EXPECT_EQ(lines.front(), "Console Variables:");
  EXPECT_EQ(lines[1], "  ackslimit\t= 3000  (int)");
  EXPECT_EQ(lines[2], "  announce\t= 1  (bool)");
  EXPECT_EQ(lines.back(), "");
  // With its indent, port takes 6 columns and mapname 9. At tab stops of 8, the second tab here
  // brings both equals signs to column 16.
  EXPECT_THAT(lines, testing::Contains("  port\t\t= 8904  (int) (read-only)"));
  EXPECT_THAT(lines, testing::Contains("  password\t= \"***\"  (string)"));
  EXPECT_THAT(lines, testing::Contains("  rcon_password\t= \"***\"  (string)"));
  EXPECT_THAT(lines, testing::Contains("  bind\t\t= \"\"  (string) (read-only)"));
  EXPECT_THAT(lines, testing::Contains("  mapname\t= \"Corvena\"  (string) (rule)"));
  EXPECT_THAT(lines, testing::Contains("  stream_distance\t= 200.000000  (float)"));
}

TEST_F(VariableStoreTest, FreezesTheStartOnlySettings) {
  settings_.FreezeStartOnlySettings();
  std::vector<std::string> readOnly;
  for (const auto& [name, variable] : console_.All()) {
    if (variable.Has(kVariableReadOnly)) readOnly.push_back(name);
  }
  // The names come out in the store's order, so a further start-only setting belongs at its
  // alphabetical place.
  EXPECT_THAT(readOnly,
              ElementsAre("bind", "filterscripts", "incar_rate", "lagcompmode", "logtimeformat",
                          "maxplayers", "nosign", "onfoot_rate", "plugins", "port", "weapon_rate"));
}

TEST_F(VariableStoreTest, HandsTheNetworkItsLimits) {
  // What the network asks its host for, on its own thread.
  const GameNetHost host;
  const struct {
    const char* name;
    // Pointers to the getters let one loop pair each name with the function that the network
    // calls.
    int (GameNetHost::*get)() const;
  } kLimits[] = {
      {"messageholelimit", &GameNetHost::GetMessageHoleLimit},
      {"messageslimit", &GameNetHost::GetMessagesLimit},
      {"ackslimit", &GameNetHost::GetAcksLimit},
      {"playertimeout", &GameNetHost::GetPlayerTimeout},
      {"minconnectiontime", &GameNetHost::GetMinConnectionTime},
  };
  // Each limit gets a number of its own, 12 to 16, so a getter that read a neighbour's variable
  // would fail.
  int value = 11;
  for (const auto& limit : kLimits) {
    Run(std::string(limit.name) + " " + std::to_string(++value));
    EXPECT_EQ((host.*limit.get)(), value) << limit.name;
  }
  // The two switches are on for any number above 0.
  const struct {
    const char* name;
    bool (GameNetHost::*get)() const;
  } kSwitches[] = {
      {"conncookies", &GameNetHost::GetConnCookies},
      {"cookielogging", &GameNetHost::GetCookieLogging},
  };
  for (const auto& limit : kSwitches) {
    for (const auto& [text, on] :
         {std::pair{"0", false}, {"-1", false}, {"1", true}, {"7", true}}) {
      Run(std::string(limit.name) + " " + text);
      EXPECT_EQ((host.*limit.get)(), on) << limit.name << " " << text;
    }
  }
}

TEST_F(VariableStoreTest, AnswersTheRulesQueryWithEveryRuleInNameOrder) {
  // Mode 0 makes the lagcomp rule read Off; with the default of 1 it reads On.
  settings_.lagCompMode = 0;
  settings_.AddBuildRules();
  console_.AddStringVariable("worldtime", kVariableRule, "12:00");
  settings_.mapName = std::string(300, 'm');

  const uint8_t header[kQueryHeaderLength] = {'V', 'E', 'L', 'K', 127, 0, 0, 1, 0x1C, 0x1B, 'r'};
  std::vector<uint8_t> expected(std::begin(header), std::end(header));
  // The reply repeats the request's header, then gives the number of rules in two bytes, low byte
  // first: lagcomp, mapname, version, weather, weburl and worldtime make 6.
  expected.insert(expected.end(), {6, 0});
  const auto field = [&expected](std::string_view text) {
    // A name or value is one length byte and then its characters, with no terminator. The byte
    // holds at most 255, so the map name of 300 characters is cut to that; an uncut one would have
    // a length of 300 - 256 = 44, and a reader would lose its place.
    expected.push_back(static_cast<uint8_t>(text.size()));
    expected.insert(expected.end(), text.begin(), text.end());
  };
  for (std::string_view text : {"lagcomp", "Off", "mapname"}) field(text);
  field(std::string(255, 'm'));
  for (std::string_view text :
       {"version", "qz037", "weather", "10", "weburl", "example.com", "worldtime", "12:00"}) {
    field(text);
  }
  EXPECT_THAT(RulesReply(header), ElementsAreArray(expected));

  const UdpSocket server;
  const UdpSocket browser;
  // Goes out through the server's own socket, so the browser sees the answer come from the address
  // that it asked.
  WriteRulesReply(server.Descriptor(), header, browser.Address());
  PlayerID sender;
  EXPECT_EQ(browser.Receive(&sender), expected);
  EXPECT_EQ(sender, server.Address());
}

TEST_F(VariableStoreTest, OpensTheRemoteConsoleOnlyForTheWholePassword) {
  settings_.rconPassword = "secret";
  EXPECT_TRUE(IsRconPassword("secret"));
  // Shorter, longer, in another case, or wrong in the last letter alone: the length and each
  // character have to agree.
  for (std::string_view attempt : {"", "s", "secre", "secretx", "SECRET", "secreu"}) {
    EXPECT_FALSE(IsRconPassword(attempt)) << attempt;
  }
  settings_.rconPassword = "";
  EXPECT_FALSE(IsRconPassword(""));
}

}  // namespace
