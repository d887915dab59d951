// The player pool against a real game: players join and leave, real clients hear of it, and the
// scripts see each event with the pool as it stands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/peer/connection_record.h"
#include "server/world/menu_pool.h"
#include "server/world/vehicle_pool.h"
#include "tests/server/scripting/script_host_fixture.h"
#include "tests/server/world/player_world_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Cells = std::vector<cell>;

// Drives the player pool of a running game in two ways: AddPlayer and RemovePlayer called
// directly, which gives players without a client, and joins of real clients, whose received
// messages are compared byte for byte. The scripts built here report their events through Note,
// which shows up in `noted` as rows of a note number, a player id and one more value. Rows are
// compared in order, so a test clears `noted` after a setup whose events do not matter. The later
// tests keep hold of a removed player's record and check that it no longer changes what the pool
// answers.
constexpr cell kConnectNote = 1;
constexpr cell kDisconnectNote = 2;
// Added to the note number, so that a filterscript's rows differ from the gamemode's: its connects
// come as 11 and its disconnects as 12.
constexpr cell kFilterScriptTag = 10;

// Notes each connect with the pool size it sees, and each disconnect with its reason.
ScriptBuilder NotingScript(cell tag = 0) {
  ScriptBuilder script;
  // LastResult hands Note what the call just before it returned, so nothing may come between
  // PoolSize and Note.
  script.Public("OnPlayerConnect")
      .Call("PoolSize")
      .Call("Note", tag + kConnectNote, Param(0), LastResult())
      .Return(1);
  script.Public("OnPlayerDisconnect")
      .Call("Note", tag + kDisconnectNote, Param(0), Param(1))
      .Return(1);
  return script;
}

class PlayerPoolTest : public PlayerWorldFixture {};

TEST_F(PlayerPoolTest, RefusesAnAddThatBreaksALimitAndChangesNothing) {
  StartGame(NotingScript());
  // 100 and 24 characters are each one more than what fits; the 99 and 23 of the next two strings
  // are the longest accepted, as the add at id 999 shows.
  const std::string longSerial(100, 's');
  const std::string longVersion(24, 'v');
  const std::string serial(99, 's');
  const std::string version(23, 'v');
  // Serial and version are pointers because null is a case of its own: a player who comes without
  // them.
  struct Case {
    int id;
    std::string name;
    const std::string* serial;
    const std::string* version;
  };
  // Each row breaks a single limit and is otherwise acceptable, so a failure points to one check:
  // the id, the 24 characters of a name, the serial or the version.
  const Case refused[] = {
      {1000, "Alice", nullptr, nullptr},
      {5, std::string(25, 'n'), nullptr, nullptr},
      {5, "Alice", &longSerial, nullptr},
      {5, "Alice", nullptr, &longVersion},
  };
  for (const Case& add : refused) {
    EXPECT_FALSE(Pool().AddPlayer(static_cast<PlayerIndex>(add.id), add.name, add.serial,
                                  add.version, false))
        << add.id << " " << add.name;
  }
  // Three of the four refused adds aimed at slot 5, so a player left half made would show here. No
  // noted row means that the scripts were not called either.
  EXPECT_FALSE(Pool().IsConnected(5));
  EXPECT_EQ(Pool().Get(5), nullptr);
  EXPECT_EQ(Pool().playerCount, 0);
  EXPECT_THAT(noted, IsEmpty());

  ASSERT_TRUE(Pool().AddPlayer(999, std::string(24, 'n'), &serial, &version, false));
  EXPECT_EQ(Pool().HighestId(), 999);
  EXPECT_EQ(Pool().serial[999], serial);
  EXPECT_EQ(Pool().version[999], version);
  EXPECT_EQ(PlayerAt(999).id, 999);

  // A second join into a live slot neither replaces the player nor counts him twice.
  Player* first = Pool().Get(999);
  EXPECT_FALSE(Pool().AddPlayer(999, "Mallory", nullptr, nullptr, true));
  EXPECT_EQ(Pool().Get(999), first);
  EXPECT_EQ(Pool().name[999], std::string(24, 'n'));
  EXPECT_FALSE(Pool().npc[999]);
  EXPECT_EQ(Pool().playerCount, 1);
  // There is one row, so the refused second join raised no event. The last cell is 999 with a
  // single player in the pool: the size that scripts read is the highest id, not a count.
  EXPECT_THAT(noted, ElementsAre(Cells{kConnectNote, 999, 999}));

  // A bot comes without serial and version.
  ASSERT_TRUE(Pool().AddPlayer(7, "Bot", nullptr, nullptr, true));
  EXPECT_EQ(Pool().serial[7], "");
  EXPECT_EQ(Pool().version[7], "");
}

TEST_F(PlayerPoolTest, TellsTheOthersOfEachJoinAndLeaveButNotTheNewcomerOfHimself) {
  StartGame(NotingScript());
  LogLines log;
  GameClient& alice = Join("127.0.0.2", "Alice");
  const PlayerIndex aliceId = alice.PlayerIndex();
  PlayerAt(aliceId).colour = 0x11223344;
  GameClient& bob = Join("127.0.0.3", "Bob");
  const PlayerIndex bobId = bob.PlayerIndex();

  // Colour 0 and the NPC byte, then the name behind its length.
  const ReceivedRpc joined = AwaitRpc(alice, PlayerConnectRpc);
  // The id takes two bytes, low byte first. Writing the high byte as a plain 0 holds as long as
  // the ids in this test stay below 256.
  EXPECT_EQ(joined.payload,
            (Bytes{static_cast<uint8_t>(bobId), 0, 0, 0, 0, 0, 0, 3, 'B', 'o', 'b'}));
  EXPECT_THAT(TakeRpcsSoFar(alice, PlayerConnectRpc), IsEmpty());

  // The list that a newcomer gets names everybody else, with their colours.
  EXPECT_THAT(TakeRpcsSoFar(bob, PlayerConnectRpc), IsEmpty());
  Pool().SendPlayerListTo(bobId);
  const std::vector<ReceivedRpc> list = TakeRpcsSoFar(bob, PlayerConnectRpc);
  ASSERT_EQ(list.size(), 1u);
  // The colour 0x11223344 travels low byte first, as 44 33 22 11. After it come the NPC byte, 0,
  // and the length of the name, 5.
  EXPECT_EQ(list[0].payload, (Bytes{static_cast<uint8_t>(aliceId), 0, 0x44, 0x33, 0x22, 0x11, 0, 5,
                                    'A', 'l', 'i', 'c', 'e'}));

  ASSERT_TRUE(Pool().RemovePlayer(bobId, 1));
  EXPECT_EQ(AwaitRpc(alice, PlayerDisconnectRpc).payload,
            (Bytes{static_cast<uint8_t>(bobId), 0, 1}));
  // Other lines may be in the log too, and the order is not checked. The number behind Bob's id is
  // the reason given to RemovePlayer.
  EXPECT_THAT(log.Lines(),
              ::testing::IsSupersetOf(
                  {"[join] Alice has joined the server (" + std::to_string(aliceId) + ":127.0.0.2)",
                   "[part] Bob has left the server (" + std::to_string(bobId) + ":1)"}));
}

TEST_F(PlayerPoolTest, CountsTheNewcomerBeforeTheScriptsHearOfHim) {
  StartGame(NotingScript());
  ASSERT_TRUE(Pool().AddPlayer(0, "Alice", nullptr, nullptr, false));
  ASSERT_TRUE(Pool().AddPlayer(40, "Bob", nullptr, nullptr, false));
  // Were the newcomer counted only after the event, Bob's row would end in 0, the highest id
  // before him, and not in 40.
  EXPECT_THAT(noted, ElementsAre(Cells{kConnectNote, 0, 0}, Cells{kConnectNote, 40, 40}));
  EXPECT_EQ(Pool().playerCount, 2);

  // A free slot has nothing to remove and nobody to tell.
  EXPECT_FALSE(Pool().RemovePlayer(3, 0));
  EXPECT_FALSE(Pool().RemovePlayer(1000, 0));
  ASSERT_TRUE(Pool().RemovePlayer(40, 0));
  ASSERT_TRUE(Pool().RemovePlayer(0, 2));
  // The highest id is 0 both for an empty pool and for one that holds only player 0, so it takes
  // playerCount to tell the two apart.
  EXPECT_EQ(Pool().HighestId(), 0);
  EXPECT_EQ(Pool().playerCount, 0);
  EXPECT_THAT(noted, ElementsAre(Cells{kConnectNote, 0, 0}, Cells{kConnectNote, 40, 40},
                                 Cells{kDisconnectNote, 40, 0}, Cells{kDisconnectNote, 0, 2}));
}

TEST_F(PlayerPoolTest, AKickInsideTheConnectEventLeavesTheSlotFree) {
  ScriptBuilder script;
  // The kick is tied to id 5, so that the watcher, who joins first under another id, stays in the
  // game.
  script.Public("OnPlayerConnect")
      .IfEqual(Param(0), 5, [&] { script.Call("Kick", Param(0)); })
      .Return(1);
  script.Public("OnPlayerDisconnect").Call("Note", kDisconnectNote, Param(0), Param(1)).Return(1);
  StartGame(script);
  GameClient& alice = Join("127.0.0.2", "Watcher");
  noted.clear();

  // The kick runs inside this call, while the connect event is being handled. The slot is free
  // again by the time the call returns, and false tells the caller that there is no player to go
  // on with.
  EXPECT_FALSE(Pool().AddPlayer(5, "Kicked", nullptr, nullptr, false));
  EXPECT_FALSE(Pool().IsConnected(5));
  EXPECT_EQ(Pool().Get(5), nullptr);
  EXPECT_EQ(Pool().playerCount, 1);
  EXPECT_EQ(Pool().HighestId(), alice.PlayerIndex());
  // Reason 2 is the one that a kick brings. The player had his connect event, so he gets a
  // disconnect event as well, although AddPlayer reports failure.
  EXPECT_THAT(noted, ElementsAre(Cells{kDisconnectNote, 5, 2}));
}

TEST_F(PlayerPoolTest, AKickInsideTheDisconnectEventEndsNothingTwice) {
  ScriptBuilder script;
  script.Public("OnPlayerDisconnect")
      .Call("Note", kDisconnectNote, Param(0), Param(1))
      .Call("Kick", Param(0))
      .Return(1);
  StartGame(script);
  ASSERT_TRUE(Pool().AddPlayer(4, "Alice", nullptr, nullptr, false));

  // The script kicks the player whose removal is already under way. The outer removal must still
  // finish and return true, and the kick inside must find nothing left to do.
  EXPECT_TRUE(Pool().RemovePlayer(4, 1));
  EXPECT_FALSE(Pool().RemovePlayer(4, 1));
  // A kick that started a removal of its own would add a row with reason 2, and as its event kicks
  // again, it could go on without end.
  EXPECT_THAT(noted, ElementsAre(Cells{kDisconnectNote, 4, 1}));
  EXPECT_EQ(Pool().playerCount, 0);
}

TEST_F(PlayerPoolTest, CountsPlayersBehindOneAddressAsOne) {
  StartGame(NotingScript());
  GameClient& first = Join("127.0.0.2", "First");
  GameClient& second = Join("127.0.0.2", "Second");
  GameClient& third = Join("127.0.0.3", "Third");
  // Three players come from two addresses, as First and Second share one. The count falls only
  // when the last player behind an address leaves: 2 after First has gone, 1 after Third and 0
  // after Second.
  EXPECT_EQ(Pool().distinctAddresses, 2);
  ASSERT_TRUE(Pool().RemovePlayer(first.PlayerIndex(), 1));
  EXPECT_EQ(Pool().distinctAddresses, 2);
  ASSERT_TRUE(Pool().RemovePlayer(third.PlayerIndex(), 1));
  EXPECT_EQ(Pool().distinctAddresses, 1);
  ASSERT_TRUE(Pool().RemovePlayer(second.PlayerIndex(), 1));
  EXPECT_EQ(Pool().distinctAddresses, 0);
}

TEST_F(PlayerPoolTest, FindsNamesWithoutRegardToCaseAndListsOnlyPeople) {
  StartGame(NotingScript());
  ASSERT_TRUE(Pool().AddPlayer(2, "abc", nullptr, nullptr, false));
  ASSERT_TRUE(Pool().AddPlayer(3, "Bot", nullptr, nullptr, true));
  ASSERT_TRUE(Pool().AddPlayer(6, "Zed", nullptr, nullptr, false));
  Pool().score[6] = 17;
  EXPECT_TRUE(Pool().IsNameInUse("ABC"));
  // The whole name has to match, so the beginning of one in use is still free.
  EXPECT_FALSE(Pool().IsNameInUse("ab"));

  // playerCount includes bots while GetPlayerCount leaves them out: the 3 here are 2 people and 1
  // bot.
  EXPECT_EQ(Pool().playerCount, 3);
  EXPECT_EQ(Pool().GetPlayerCount(), 2);
  EXPECT_EQ(Pool().GetNpcCount(), 1);
  std::vector<std::string> listed;
  Pool().ForEachListedPlayer([&](const QueryPlayers::Listed& player) {
    listed.push_back(std::to_string(player.id) + " " + std::string(player.name) + " " +
                     std::to_string(player.score));
  });
  // The entries come in the order of their ids, and the bot in slot 3 is passed over.
  EXPECT_THAT(listed, ElementsAre("2 abc 0", "6 Zed 17"));

  // Only a connection that answered the challenge as a client is ready; a bot always is.
  EXPECT_TRUE(Pool().IsConnectionReady(3));
  // Player 2 was added without a client, so no connection of his has answered anything, and slot 9
  // is free.
  EXPECT_FALSE(Pool().IsConnectionReady(2));
  EXPECT_FALSE(Pool().IsConnectionReady(9));
}

TEST_F(PlayerPoolTest, ComparesTeamsAndStreamsPlayersOut) {
  StartGame(NotingScript());
  GameClient& alice = Join("127.0.0.2", "Alice");
  GameClient& bob = Join("127.0.0.3", "Bob");
  const PlayerIndex aliceId = alice.PlayerIndex();
  const PlayerIndex bobId = bob.PlayerIndex();
  struct Case {
    uint8_t aliceTeam;
    uint8_t bobTeam;
    int compared;
  };
  // The result is 2 for the same team and 1 for different ones; the 3 checked below is for an id
  // without a player. Two players who both have kNoTeam count as being on different teams,
  // although the values are equal.
  for (const Case& c : {Case{1, 1, 2}, Case{1, 2, 1}, Case{kNoTeam, kNoTeam, 1}}) {
    PlayerAt(aliceId).spawnInfo.team = c.aliceTeam;
    PlayerAt(bobId).spawnInfo.team = c.bobTeam;
    EXPECT_EQ(Pool().CompareTeams(aliceId, bobId), c.compared);
  }
  EXPECT_EQ(Pool().CompareTeams(aliceId, 999), 3);
  EXPECT_EQ(Pool().CompareTeams(1000, bobId), 3);

  PlayerAt(aliceId).SetPosition({3, 4, 0});
  // Bob has not moved from the origin, so this is the triangle with sides 3, 4 and 5.
  EXPECT_FLOAT_EQ(Pool().DistanceBetween(aliceId, bobId), 5);
  EXPECT_FLOAT_EQ(Pool().SquaredDistanceBetween(aliceId, bobId), 25);

  Pool().StreamOutForPlayer(aliceId, bobId);
  // Slot 999 is free, so the single message found below must come from the call before this one.
  Pool().StreamOutForPlayer(999, bobId);
  const std::vector<ReceivedRpc> out = TakeRpcsSoFar(bob, StreamOutPlayerRpc);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].payload, (Bytes{static_cast<uint8_t>(aliceId), 0}));
}

// A relay reaches exactly the players whose flags say they see the sender: a flag that goes by a
// stream-out, a clear or its receiver's leaving must take the receiver out of the watchers, and a
// leaver's record, still held somewhere, must not put his successor in.
TEST_F(PlayerPoolTest, TheWatchersFollowTheReceiversFlags) {
  StartGame(NotingScript());
  for (const PlayerIndex id : {1, 2, 3, 4}) {
    ASSERT_TRUE(Pool().AddPlayer(id, "P" + std::to_string(id), nullptr, nullptr, false));
  }
  // The flag is kept by the receiver and names the sender: players 2, 3 and 4 now see player 1,
  // who sees nobody.
  for (const PlayerIndex receiver : {2, 3, 4}) PlayerAt(receiver).AddStreamedPlayer(1);
  std::array<PlayerIndex, kPlayerCapacity> out;
  const auto watchers = [&](PlayerIndex player) {
    const std::span<const PlayerIndex> found = Pool().WatchersOf(player, out);
    // Every call is given the same array to fill, so the ids are copied out before the next call
    // can overwrite them.
    return std::vector<PlayerIndex>(found.begin(), found.end());
  };
  EXPECT_THAT(watchers(1), ElementsAre(2, 3, 4));

  PlayerAt(3).StreamOutPlayer(1);
  EXPECT_THAT(watchers(1), ElementsAre(2, 4));

  // The shared pointer keeps the old record of player 4 alive once his slot is empty, so that it
  // can still be written to after a successor has moved in.
  const std::shared_ptr<Player> gone = Pool().Hold(4);
  ASSERT_TRUE(Pool().RemovePlayer(4, 0));
  EXPECT_THAT(watchers(1), ElementsAre(2));
  ASSERT_TRUE(Pool().AddPlayer(4, "Successor", nullptr, nullptr, false));
  // The old record belonged to the id that the successor now has. If the pool went by the id
  // alone, this flag would make the successor a watcher of player 1.
  gone->AddStreamedPlayer(1);
  EXPECT_THAT(watchers(1), ElementsAre(2));
  gone->streamedPlayers.Clear();
  PlayerAt(4).AddStreamedPlayer(1);
  EXPECT_THAT(watchers(1), ElementsAre(2, 4));

  PlayerAt(2).streamedPlayers.Clear();
  EXPECT_THAT(watchers(1), ElementsAre(4));

  // Whoever still flags a leaver's id drops it when a newcomer takes the id.
  ASSERT_TRUE(Pool().RemovePlayer(1, 0));
  // Removing player 1 leaves the flags that others hold for him. Player 4 stays a watcher of the
  // empty slot until the next AddPlayer into it drops the flag.
  EXPECT_THAT(watchers(1), ElementsAre(4));
  ASSERT_TRUE(Pool().AddPlayer(1, "Newcomer", nullptr, nullptr, false));
  EXPECT_THAT(watchers(1), IsEmpty());
  EXPECT_FALSE(PlayerAt(4).streamedPlayers.Has(1));
}

// The pool keeps its own copies of each place and state for the relays and the scans: a newcomer
// starts at the origin and in no state whatever his slot's leaver left, and a leaver's record,
// still held, changes neither.
TEST_F(PlayerPoolTest, PlacesAndStatesFollowEveryChangeOfTheSlotsRecord) {
  StartGame(NotingScript());
  ASSERT_TRUE(Pool().AddPlayer(1, "Mover", nullptr, nullptr, false));
  ASSERT_TRUE(Pool().AddPlayer(2, "Still", nullptr, nullptr, false));
  PlayerAt(1).SetPosition({300, 0, 0});
  PlayerAt(2).SetPosition({0, 400, 0});
  // 300 squared is 90,000 and 400 squared is 160,000, which makes 250,000, and its root is the 500
  // checked next.
  EXPECT_FLOAT_EQ(Pool().SquaredDistanceBetween(1, 2), 250'000);
  EXPECT_FLOAT_EQ(Pool().DistanceBetween(2, 1), 500);
  EXPECT_EQ(Pool().StateOf(1), PlayerState::None);
  ASSERT_TRUE(PlayerAt(1).ChangeState(PlayerState::Passenger));
  EXPECT_EQ(Pool().StateOf(1), PlayerState::Passenger);

  const std::shared_ptr<Player> gone = Pool().Hold(1);
  ASSERT_TRUE(Pool().RemovePlayer(1, 0));
  // The distance is 0 because player 1 is gone. Measured from an origin left in his slot, it would
  // be 160,000, since player 2 still stands at 400.
  EXPECT_FLOAT_EQ(Pool().SquaredDistanceBetween(1, 2), 0);
  ASSERT_TRUE(Pool().AddPlayer(1, "Successor", nullptr, nullptr, false));
  EXPECT_FLOAT_EQ(Pool().SquaredDistanceBetween(1, 2), 160'000);
  EXPECT_EQ(Pool().StateOf(1), PlayerState::None);
  // This puts the old record exactly where player 2 stands, so if the write reached the slot's
  // copy, the distance below would drop to 0.
  gone->SetPosition({0, 400, 0});
  gone->SetState(PlayerState::Driver);
  EXPECT_FLOAT_EQ(Pool().SquaredDistanceBetween(1, 2), 160'000);
  EXPECT_EQ(Pool().StateOf(1), PlayerState::None);

  PlayerAt(1).SetState(PlayerState::OnFoot);
  Pool().ResetForGameModeChange();
  // Both players are still connected and both are back at the origin, so this 0 is a real
  // distance, unlike the one for the empty slot above.
  EXPECT_FLOAT_EQ(Pool().SquaredDistanceBetween(1, 2), 0);
  EXPECT_EQ(Pool().StateOf(1), PlayerState::None);
}

TEST_F(PlayerPoolTest, AConnectionIsReadyOnceItAnsweredAsAClient) {
  StartGame(NotingScript());
  GameClient& alice = Join("127.0.0.2", "Alice");
  ConnectionRecord* record = game_->Net().GetConnectionRecord(alice.Address());
  ASSERT_NE(record, nullptr);
  // The state is set by hand while the client stays connected, so authState is all that differs
  // between the two checks.
  record->authState = AuthState::None;
  EXPECT_FALSE(Pool().IsConnectionReady(alice.PlayerIndex()));
  record->authState = AuthState::Client;
  EXPECT_TRUE(Pool().IsConnectionReady(alice.PlayerIndex()));
}

TEST_F(PlayerPoolTest, SendsTheServerTickOnceMoreThanThirtySecondsHavePassed) {
  StartGame(NotingScript());
  GameClient& alice = Join("127.0.0.2", "Alice");
  EXPECT_EQ(AwaitRpc(alice, ServerTickRpc).payload.size(), 4u);
  Pool().Tick(30.0f);
  EXPECT_THAT(TakeRpcsSoFar(alice, ServerTickRpc), IsEmpty());
  // The time adds up over the calls: 30.0 seconds are not yet more than thirty, and 30.01 are.
  Pool().Tick(0.01f);
  EXPECT_EQ(TakeRpcsSoFar(alice, ServerTickRpc).size(), 1u);
}

TEST_F(PlayerPoolTest, AGameModeChangeClearsEveryPlayerTheScriptsLeftConnected) {
  ScriptBuilder gameMode;
  gameMode.Public("OnPlayerDisconnect")
      .Call("Note", kDisconnectNote, Param(0), Param(1))
      .IfEqual(Param(0), 1, [&] { gameMode.Call("Kick", Param(0)); })
      .Return(1);
  const ScriptBuilder filterScript = NotingScript(kFilterScriptTag);
  StartGame(gameMode, &filterScript);
  ASSERT_TRUE(Pool().AddPlayer(1, "Kicked", nullptr, nullptr, false));
  ASSERT_TRUE(Pool().AddPlayer(2, "Stays", nullptr, nullptr, false));
  PlayerAt(2).SetPosition({1, 2, 3});
  PlayerAt(2).dialogId = 7;
  PlayerAt(2).onFootReport.health = 50;
  Pool().world[2] = 9;
  // Nobody holds slot 500. Its world must go back to 0 too, so the reset cannot confine itself to
  // connected players.
  Pool().world[500] = 9;
  noted.clear();

  // Reason 1 marks the change and reason 2 the kick. The change goes to the gamemode before the
  // filterscript, while the kick inside goes to the filterscript first, so both rows for the kick
  // stand between the two for the change.
  Pool().ResetForGameModeChange();
  // The gamemode hears first. The kick inside removes the player at once, with its own events;
  // the filterscripts still hear of the change, and the kicked slot is not cleared again.
  EXPECT_THAT(
      noted,
      ElementsAre(Cells{kDisconnectNote, 1, 1}, Cells{kFilterScriptTag + kDisconnectNote, 1, 2},
                  Cells{kDisconnectNote, 1, 2}, Cells{kFilterScriptTag + kDisconnectNote, 1, 1},
                  Cells{kDisconnectNote, 2, 1}, Cells{kFilterScriptTag + kDisconnectNote, 2, 1}));
  EXPECT_FALSE(Pool().IsConnected(1));
  ASSERT_TRUE(Pool().IsConnected(2));
  EXPECT_EQ(PlayerAt(2).Position(), (Vector3{}));
  EXPECT_EQ(PlayerAt(2).dialogId, Player::kNoDialog);
  // The last on-foot report outlives the reset, while position and dialog do not. The braces hand
  // EXPECT_EQ a copy, not a reference into the report.
  EXPECT_EQ(uint8_t{PlayerAt(2).onFootReport.health}, 50);
  EXPECT_EQ(PlayerAt(2).id, 2);
  EXPECT_EQ(Pool().world[2], 0);
  EXPECT_EQ(Pool().world[500], 0);
}

TEST_F(PlayerPoolTest, TheNextHolderOfAnIdInheritsNoMenuAndNoVehicle) {
  StartGame(NotingScript());
  ASSERT_TRUE(game_->menuPool && game_->vehiclePool);
  ASSERT_TRUE(Pool().AddPlayer(3, "Alice", nullptr, nullptr, false));
  const MenuIndex menuId = game_->menuPool->Create("Shop", 0, 0, 1, 100, 0);
  ASSERT_NE(menuId, kNoMenu);
  // Three places refer to the player by his id: his current menu, the menu's own sent bit and the
  // vehicle's driver. Each is set by hand here, so that each can be seen to be cleared.
  game_->menuPool->currentMenu[3] = menuId;
  game_->menuPool->Get(menuId)->sent.set(3);
  const VehicleIndex car = game_->vehiclePool->Create(400, {}, 0, 1, 1, 0);
  ASSERT_NE(car, kNoVehicle);
  game_->vehiclePool->Get(car)->driver = 3;

  ASSERT_TRUE(Pool().RemovePlayer(3, 0));
  EXPECT_EQ(game_->menuPool->currentMenu[3], kNoMenu);
  EXPECT_FALSE(game_->menuPool->Get(menuId)->sent.test(3));
  // The vehicle itself stays when its driver leaves; what goes is the id, which would otherwise
  // make the next player 3 its driver.
  EXPECT_EQ(game_->vehiclePool->Get(car)->driver, kNoPlayer);
}

}  // namespace
