// Kicks, bans, address blocks and the admin test, from a script of a running game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "server/bans/ban_list.h"
#include "server/world/player_pool.h"
#include "tests/natives/native_wire.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// Returns the whole ban file. A file that cannot be opened gives an empty text, so "" means that
// no ban was written, whether or not the file exists.
std::string BanFile() {
  std::ifstream file(kBanFileName);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

class AdminNativesTest : public NativesTest {
 protected:
  // A gamemode that prints each leave and then calls `inDisconnect` on the leaver, if given.
  void StartWith(std::string_view inDisconnect = {}) {
    ScriptBuilder gameMode;
    // Prints the callback's two numbers, the player id and the reason, after "gm ".
    gameMode.Public("OnPlayerDisconnect").PrintParams("dd", "gm ");
    // This runs while the player is being removed, so a native named here acts on someone who is
    // already leaving.
    if (!inDisconnect.empty()) gameMode.Call(inDisconnect, Param(0));
    gameMode.Return(1);
    StartGame(&gameMode);
  }
};

TEST_F(AdminNativesTest, KickRemovesThePlayerBeforeItReturns) {
  StartWith();
  GameClient& client = Join("127.0.0.2");
  const cell id = IdOf(client);
  // The id is cut to its low 16 bits, so adding 0x10000 still names the same player.
  EXPECT_EQ(Call("Kick", id + 0x10000).value, 1);
  // There is no Sync before this check: the callback must have run, with reason 2, inside the call
  // itself.
  EXPECT_THAT(Printed(), ElementsAre("gm OnPlayerDisconnect " + std::to_string(id) + " 2"));
  EXPECT_FALSE(game_->IsPlayerConnected(id));

  // Ids that name nobody, or no slot at all, change nothing and still give 1.
  for (const cell nobody : {id, cell{998}, cell{1000}, cell{-1}}) {
    EXPECT_EQ(Call("Kick", nobody).value, 1);
  }
  EXPECT_THAT(Printed(), IsEmpty());
}

TEST_F(AdminNativesTest, BanRecordsTheAddressAndTheReasonThenKicks) {
  StartWith();
  GameClient& first = Join("127.0.0.2");
  GameClient& second = Join("127.0.0.3");
  // The names are read while both players are connected, since the bans below remove them.
  const std::string firstName = game_->playerPool->name[IdOf(first)];
  const std::string secondName = game_->playerPool->name[IdOf(second)];

  // Without a reason the file gets "INGAME BAN"; the empty reason given to BanEx stays empty, so
  // that line ends after the dash and a space.
  EXPECT_EQ(Call("Ban", IdOf(first)).value, 1);
  EXPECT_EQ(Call("BanEx", IdOf(second), "").value, 1);
  EXPECT_THAT(Printed(),
              ElementsAre("gm OnPlayerDisconnect " + std::to_string(IdOf(first)) + " 2",
                          "gm OnPlayerDisconnect " + std::to_string(IdOf(second)) + " 2"));
  EXPECT_TRUE(game_->Net().IsBanned("127.0.0.2"));
  EXPECT_TRUE(game_->Net().IsBanned("127.0.0.3"));
  // The time of the ban varies from run to run, so only its form is matched.
  const std::string date = R"(\[[0-9]{2}/[0-9]{2}/[0-9]{2} \| [0-9]{2}:[0-9]{2}:[0-9]{2}\])";
  EXPECT_THAT(BanFile(),
              MatchesRegex("127\\.0\\.0\\.2 " + date + " " + firstName +
                           " - INGAME BAN\n127\\.0\\.0\\.3 " + date + " " + secondName + " - \n"));

  // The player is gone by now. Unlike Kick, which gives 1 for nobody, both bans report 0.
  EXPECT_EQ(Call("Ban", IdOf(first)).value, 0);
  EXPECT_EQ(Call("BanEx", -1, "x").value, 0);
}

// The second removal would run the callback again, and again, without end.
TEST_F(AdminNativesTest, KickOrBanInsideTheLeaversOwnDisconnectRemovesHimOnce) {
  // The callback calls BanEx on the leaver with no reason argument. The nested ban must still
  // reach the network list and the file, but the callback may be printed only once.
  StartWith("BanEx");
  GameClient& client = Join("127.0.0.2");
  EXPECT_EQ(Call("Kick", IdOf(client)).value, 1);
  EXPECT_THAT(Printed(),
              ElementsAre("gm OnPlayerDisconnect " + std::to_string(IdOf(client)) + " 2"));
  EXPECT_FALSE(game_->IsPlayerConnected(IdOf(client)));
  EXPECT_TRUE(game_->Net().IsBanned("127.0.0.2"));
  EXPECT_THAT(BanFile(), HasSubstr("127.0.0.2 "));
}

TEST_F(AdminNativesTest, BlockAndUnblockOnlyInTheNetworksList) {
  StartWith();
  EXPECT_EQ(Call("BlockIpAddress", "10.1.2.3", 0).value, 1);
  EXPECT_EQ(Call("BlockIpAddress", "10.9.*", 60000).value, 1);
  EXPECT_TRUE(game_->Net().IsBanned("10.1.2.3"));
  EXPECT_TRUE(game_->Net().IsBanned("10.9.8.7"));
  // Blocks stay out of the ban file, unlike the bans of players.
  EXPECT_EQ(BanFile(), "");

  // Texts that the list would ignore are no success.
  for (const char* ignored : {"", "127.0.0.1", "1234567890.12345"}) {
    EXPECT_EQ(Call("BlockIpAddress", ignored, 0).value, 0) << ignored;
  }
  EXPECT_FALSE(game_->Net().IsBanned("127.0.0.1"));

  EXPECT_EQ(Call("UnBlockIpAddress", "10.1.2.3").value, 1);
  EXPECT_FALSE(game_->Net().IsBanned("10.1.2.3"));
  EXPECT_EQ(Call("UnBlockIpAddress", "").value, 0);
}

TEST_F(AdminNativesTest, IsPlayerAdminTellsTheRemoteConsoleLogin) {
  StartWith();
  GameClient& client = Join("127.0.0.2");
  EXPECT_EQ(Call("IsPlayerAdmin", IdOf(client)).value, 0);
  // Sets the mark directly in place of a login.
  game_->playerPool->admin[IdOf(client)] = true;
  EXPECT_EQ(Call("IsPlayerAdmin", IdOf(client) + 0x10000).value, 1);
  EXPECT_EQ(Call("IsPlayerAdmin", 998).value, 0);
}

// The natives are attached to a script machine with no game behind it. Kick keeps its constant 1,
// and the others report failure.
TEST(AdminNatives, WithoutAGameKickGivesOneAndTheRestNothing) {
  const auto attach = [](ScriptMachine* machine) { RegisterGameNatives(machine); };
  EXPECT_EQ(CallNative(attach, "Kick", 0).value, 1);
  EXPECT_EQ(CallNative(attach, "Ban", 0).value, 0);
  EXPECT_EQ(CallNative(attach, "BlockIpAddress", "10.0.0.1", 0).value, 0);
  EXPECT_EQ(CallNative(attach, "UnBlockIpAddress", "10.0.0.1").value, 0);
}

}  // namespace
