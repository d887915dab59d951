// Names, client texts and the simple attributes of a player, as scripts set and read them.
#include <string>

#include "natives/player_identity_natives.h"
#include "server/console/settings.h"
#include "server/world/vehicle_pool.h"
#include "tests/natives/player_natives_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

// Checks the natives for a player's name, texts, colour, counters and state in three places: the
// value the script gets, the copy the server keeps, and the payloads the clients receive. Some
// tests first write the player's fields straight into the pool, so that later payloads come from
// the natives alone. Reading payloads takes them out, so a check sees what was sent since the one
// before. NameChange builds the expected rename: the id with its low byte first, a length byte,
// the name and a closing 1; its fixed zero fits ids below 256.
Bytes NameChange(cell id, std::string_view name) {
  Bytes bytes{static_cast<uint8_t>(id), 0, static_cast<uint8_t>(name.size())};
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.push_back(1);
  return bytes;
}

using PlayerIdentityNativesTest = PlayerNativesTest;

TEST_F(PlayerIdentityNativesTest, SetPlayerNameTakesAFreeValidNameAndTellsEveryone) {
  // Copied before the call, because the log line has the old name and the pool then holds the new
  // one.
  const std::string old = Players().name[id_];
  EXPECT_EQ(Call("SetPlayerName", id_, "Anna_Berg").value, 1);
  EXPECT_EQ(Players().name[id_], "Anna_Berg");
  EXPECT_THAT(Logged(), testing::Contains("[nick] " + old + " nick changed to Anna_Berg"));
  EXPECT_THAT(Payloads(*client_, SetPlayerNameRpc), ElementsAre(NameChange(id_, "Anna_Berg")));
  EXPECT_THAT(Payloads(*second_, SetPlayerNameRpc), ElementsAre(NameChange(id_, "Anna_Berg")));

  // With chat logging off the rename still works and still reaches the clients, but adds no log
  // line. The name also shows that brackets are allowed.
  Config().chatLogging = 0;
  const size_t logged = Logged().size();
  EXPECT_EQ(Call("SetPlayerName", id_, "[A]").value, 1);
  EXPECT_EQ(Logged().size(), logged);
  Config().chatLogging = 1;
  EXPECT_THAT(Payloads(*second_, SetPlayerNameRpc), ElementsAre(NameChange(id_, "[A]")));
}

TEST_F(PlayerIdentityNativesTest, SetPlayerNameRefusesBadNamesAndNamesInUse) {
  Players().name[id_] = "Anna_Berg";
  // Kept in its own string, since the table below holds a bare pointer to its characters for the
  // whole loop.
  const std::string other = Players().name[IdOf(*second_)];
  const struct {
    const char* name;
    cell result;
  } kCases[] = {
      {"Abcdefghijklmnopqrstuvwxy", -1},  // 25 characters.
      {"Anna Berg", -1},
      {"Anna-Berg", -1},
      {"", 0},
      {"aNNA_bERG", 0},  // His own name in another case.
      {other.c_str(), 0},
  };
  // -1 marks a name that breaks the rules on length or characters; 0 marks one that is empty or
  // already held, where case does not count and the player's own name counts as held.
  for (const auto& each : kCases) {
    EXPECT_EQ(Call("SetPlayerName", id_, each.name).value, each.result) << each.name;
  }
  EXPECT_EQ(Call("SetPlayerName", kOffline, "Free").value, 0);
  EXPECT_EQ(Players().name[id_], "Anna_Berg");
  EXPECT_THAT(Payloads(*client_, SetPlayerNameRpc), IsEmpty());
  // 24 characters is the longest that is taken.
  EXPECT_EQ(Call("SetPlayerName", id_, "Abcdefghijklmnopqrstuvwx").value, 1);
}

TEST_F(PlayerIdentityNativesTest, TextGettersCutAtTheDestinationsSize) {
  Players().name[id_] = "Bertram";
  Players().version[id_] = "0.3.7-R2";
  Players().serial[id_] = "ABCDEF0123";
  // The size counts the closing 0: with 5, four letters and the 0 are written, 4 is returned and
  // the sixth cell keeps its x. A size of 0 writes nothing, not even the 0.
  const NativeOutcome five = Call("GetPlayerName", id_, OutBuffer(6, "xxxxxx"), 5);
  EXPECT_EQ(five.value, 4);
  EXPECT_THAT(five.Cells(1), ElementsAre('B', 'e', 'r', 't', 0, 'x'));
  const NativeOutcome none = Call("GetPlayerName", id_, OutBuffer(2, "xx"), 0);
  EXPECT_EQ(none.value, 0);
  EXPECT_THAT(none.Cells(1), ElementsAre('x', 'x'));

  // 24 characters need 25 cells, so a buffer of 24 loses the last character.
  Players().name[id_] = std::string(24, 'N');
  const NativeOutcome longest = Call("GetPlayerName", id_, OutBuffer(24), 24);
  EXPECT_EQ(longest.value, 23);
  EXPECT_EQ(longest.Text(1), std::string(23, 'N'));

  const NativeOutcome version = Call("GetPlayerVersion", id_, OutBuffer(32), 32);
  EXPECT_EQ(version.value, 8);
  EXPECT_EQ(version.Text(1), "0.3.7-R2");
  const NativeOutcome serial = Call("gpci", id_, OutBuffer(100), 100);
  EXPECT_EQ(serial.value, 10);
  EXPECT_EQ(serial.Text(1), "ABCDEF0123");

  for (const char* getter : {"GetPlayerName", "GetPlayerVersion", "gpci"}) {
    const NativeOutcome failed = Call(getter, kOffline, OutBuffer(4, "xxx"), 4);
    EXPECT_EQ(failed.value, 0) << getter;
    EXPECT_THAT(failed.Cells(1), ElementsAre('x', 'x', 'x', 0)) << getter;
  }
}

TEST_F(PlayerIdentityNativesTest, ColourGoesToEveryoneAndIsKept) {
  EXPECT_EQ(Call("SetPlayerColor", id_, 0xFF8000AA).value, 1);
  // The top bit is set, so the signed cell reads back negative; the cast compares the bits. On the
  // wire the low byte comes first: AA, 00, 80, FF.
  EXPECT_EQ(static_cast<uint32_t>(Call("GetPlayerColor", id_).value), 0xFF8000AAu);
  const Bytes colour = {static_cast<uint8_t>(id_), 0, 0xAA, 0x00, 0x80, 0xFF};
  EXPECT_THAT(Payloads(*client_, SetPlayerColorRpc), ElementsAre(colour));
  EXPECT_THAT(Payloads(*second_, SetPlayerColorRpc), ElementsAre(colour));
  EXPECT_EQ(Call("SetPlayerColor", kOffline, 1).value, 0);
  EXPECT_EQ(Call("GetPlayerColor", kOffline).value, 0);
}

TEST_F(PlayerIdentityNativesTest, KeptValuesReadBackAndFailWith0) {
  const struct {
    const char* setter;
    const char* getter;
    cell value;
    cell readBack;
  } kCases[] = {
      {"SetPlayerScore", "GetPlayerScore", -1234, -1234},
      {"SetPlayerVirtualWorld", "GetPlayerVirtualWorld", 77, 77},
      {"SetPlayerWantedLevel", "GetPlayerWantedLevel", 256 + 6, 6},
  };
  // 256 + 6 is 262, of which the wanted level keeps the low byte, 6. The score and the world are
  // kept as given, the negative score too.
  for (const auto& each : kCases) {
    EXPECT_EQ(Call(each.setter, id_, each.value).value, 1) << each.setter;
    EXPECT_EQ(Call(each.getter, id_).value, each.readBack) << each.getter;
    EXPECT_EQ(Call(each.setter, kOffline, each.value).value, 0) << each.setter;
    EXPECT_EQ(Call(each.getter, kOffline).value, 0) << each.getter;
  }
  EXPECT_EQ(Players().score[id_], -1234);
  EXPECT_EQ(Players().world[id_], 77);
  EXPECT_EQ(Self().wantedLevel, 6);
  // Only the wanted level reaches the client now; scores go out when clients ask for them.
  EXPECT_THAT(Payloads(*client_, SetPlayerWantedLevelRpc), ElementsAre(Bytes{6}));
}

TEST_F(PlayerIdentityNativesTest, InteriorAndDrunkLevelWaitForTheClientsReport) {
  Self().interior = 3;
  Players().drunkLevel[id_] = 100;
  // The interior goes out as one byte, 266 - 256 = 10, and the drunk level as 32 bits, 50000 =
  // 0xC350 with the low byte first. The getters go on giving the 3 and 100 stored above.
  EXPECT_EQ(Call("SetPlayerInterior", id_, 256 + 10).value, 1);
  EXPECT_EQ(Call("SetPlayerDrunkLevel", id_, 50000).value, 1);
  EXPECT_EQ(Call("GetPlayerInterior", id_).value, 3);
  EXPECT_EQ(Call("GetPlayerDrunkLevel", id_).value, 100);
  EXPECT_THAT(Payloads(*client_, SetPlayerInteriorRpc), ElementsAre(Bytes{10}));
  EXPECT_THAT(Payloads(*client_, SetPlayerDrunkLevelRpc), ElementsAre(Bytes{0x50, 0xC3, 0, 0}));
  EXPECT_THAT(Payloads(*second_, SetPlayerInteriorRpc), IsEmpty());

  EXPECT_EQ(Call("SetPlayerInterior", kOffline, 1).value, 0);
  EXPECT_EQ(Call("SetPlayerDrunkLevel", kOffline, 1).value, 0);
  EXPECT_EQ(Call("GetPlayerInterior", kOffline).value, 0);
  EXPECT_EQ(Call("GetPlayerDrunkLevel", kOffline).value, 0);
}

TEST_F(PlayerIdentityNativesTest, FightingStyleAcceptsSixStylesAndGivesOneForNobody) {
  PlayerOf(*second_).StreamInPlayer(static_cast<PlayerIndex>(id_));
  EXPECT_EQ(Call("GetPlayerFightingStyle", id_).value, 4);
  // The style is cut to a byte before it is tested: 271 becomes 15, which is allowed.
  EXPECT_EQ(Call("SetPlayerFightingStyle", id_, 256 + 15).value, 1);
  EXPECT_EQ(Call("GetPlayerFightingStyle", id_).value, 15);
  const Bytes style = {static_cast<uint8_t>(id_), 0, 15};
  EXPECT_THAT(Payloads(*client_, SetPlayerFightingStyleRpc), ElementsAre(style));
  EXPECT_THAT(Payloads(*second_, SetPlayerFightingStyleRpc), ElementsAre(style));

  for (const cell refused : {0, 3, 8, 14, 17, 255}) {
    EXPECT_EQ(Call("SetPlayerFightingStyle", id_, refused).value, 0) << refused;
  }
  // An allowed style gives 1 also for a player who is not there, and changes nothing.
  EXPECT_EQ(Call("SetPlayerFightingStyle", kOffline, 4).value, 1);
  EXPECT_EQ(Call("SetPlayerFightingStyle", kOffline, 3).value, 0);
  EXPECT_EQ(Call("GetPlayerFightingStyle", id_).value, 15);
  EXPECT_EQ(Call("GetPlayerFightingStyle", kOffline).value, 4);
  EXPECT_THAT(Payloads(*client_, SetPlayerFightingStyleRpc), IsEmpty());
}

TEST_F(PlayerIdentityNativesTest, ConnectionStateAndPoolSizes) {
  // Only the low 16 bits of the id count, so id_ + 0x10000 is the same player.
  EXPECT_EQ(Call("IsPlayerConnected", id_ + 0x10000).value, 1);
  EXPECT_EQ(Call("IsPlayerConnected", kOffline).value, 0);
  EXPECT_EQ(Call("IsPlayerConnected", -1).value, 0);
  Self().SetState(PlayerState::Driver);
  EXPECT_EQ(Call("GetPlayerState", id_).value, 2);
  EXPECT_EQ(Call("GetPlayerState", kOffline).value, 0);
  EXPECT_EQ(Call("GetMaxPlayers").value, Config().maxPlayers.load());

  // The pool size is the highest id in use, not a count. An empty pool gives 0 too, so 0 can mean
  // nobody or just id 0.
  EXPECT_EQ(Call("GetPlayerPoolSize").value, std::max(id_, cell{IdOf(*second_)}));
  EXPECT_EQ(Call("GetVehiclePoolSize").value, 0);
  const VehicleIndex vehicle = game_->vehiclePool->Create(411, {}, 0, 1, 1, 60000);
  EXPECT_EQ(Call("GetVehiclePoolSize").value, vehicle);

  Players().RemovePlayer(IdOf(*second_), 1);
  Players().RemovePlayer(static_cast<PlayerIndex>(id_), 1);
  EXPECT_EQ(Call("GetPlayerPoolSize").value, 0);
  // Between gamemodes the vehicles are gone, the players stay.
  game_->EndGameMode();
  EXPECT_EQ(Call("GetVehiclePoolSize").value, -1);
  EXPECT_EQ(Call("GetPlayerPoolSize").value, 0);
}

// Nothing has started a game here, so there are no pools to ask and both give -1, which differs
// from the 0 of an empty pool.
TEST(PlayerIdentityNatives, PoolSizesAreMinus1WithoutAGame) {
  const AttachNatives attach = [](ScriptMachine* machine) { RegisterGameNatives(machine); };
  EXPECT_EQ(CallNative(attach, "GetPlayerPoolSize").value, -1);
  EXPECT_EQ(CallNative(attach, "GetVehiclePoolSize").value, -1);
}

}  // namespace
