// What clients report, sent over loopback as real clients send it: reports taken, reports dropped
// for being short, out of range, sent before the join or between gamemodes, the in-game remote
// console, and the scripts' say over relays and unoccupied vehicles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "server/console/login_guard.h"
#include "server/console/settings.h"
#include "server/log.h"
#include "server/world/vehicle.h"
#include "support/base/manual_clock.h"
#include "support/base/wait_until.h"
#include "support/server/query_client.h"
#include "tests/server/game/report_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<uint8_t> RconCommand(std::string_view text,
                                 std::optional<uint32_t> length = std::nullopt) {
  const uint32_t declared = length.value_or(static_cast<uint32_t>(text.size()));
  std::vector<uint8_t> message{ID_RCON_COMMAND};
  for (int shift = 0; shift < 32; shift += 8) message.push_back(uint8_t(declared >> shift));
  message.insert(message.end(), text.begin(), text.end());
  return message;
}

class ReportTest : public ReportFixture {
 protected:
  void SetUp() override { StartGame(nullptr); }

  // The text of every client message that has arrived, taken out.
  std::vector<std::string> ClientMessages(GameClient& client) {
    std::vector<std::string> texts;
    std::vector<ReceivedRpc>& rpcs = client.Rpcs();
    for (auto rpc = rpcs.begin(); rpc != rpcs.end();) {
      if (rpc->id == SendClientMessageRpc && rpc->payload.size() >= 8) {
        texts.emplace_back(rpc->payload.begin() + 8, rpc->payload.end());
        rpc = rpcs.erase(rpc);
      } else {
        ++rpc;
      }
    }
    return texts;
  }
};

TEST_F(ReportTest, TakesAnOnFootReportPlainOrTimeStampedAndDropsAShortOne) {
  GameClient& client = JoinClient(2, "Walker");
  Player& player = PlayerOf(client);

  Send(client, Message(ID_PLAYER_SYNC, OnFoot({1, 2, 3})));
  Fence(client);
  EXPECT_EQ(player.onFootReport.position, (Vector3{1, 2, 3}));

  Send(client, TimeStamped(Message(ID_PLAYER_SYNC, OnFoot({4, 5, 6}))));
  Fence(client);
  EXPECT_EQ(player.onFootReport.position, (Vector3{4, 5, 6}));

  // A byte short, plain or behind the stamp, whose five bytes count for nothing.
  Bytes cut = Message(ID_PLAYER_SYNC, OnFoot({7, 8, 9}));
  cut.pop_back();
  Send(client, cut);
  Send(client, TimeStamped(cut));
  // A stamp with nothing behind it has no id.
  Send(client, {ID_TIME_PREFIX, 1, 2, 3, 4});
  Fence(client);
  EXPECT_EQ(player.onFootReport.position, (Vector3{4, 5, 6}));

  // Bytes beyond the report are not read.
  Bytes longer = Message(ID_PLAYER_SYNC, OnFoot({10, 11, 12}));
  longer.insert(longer.end(), 50, 0xEE);
  Send(client, longer);
  Fence(client);
  EXPECT_EQ(player.onFootReport.position, (Vector3{10, 11, 12}));
}

TEST_F(ReportTest, DropsReportsOutsideTheWorld) {
  GameClient& client = JoinClient(2, "Walker");
  Player& player = PlayerOf(client);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Vector3 positions[] = {{20000, 0, 0}, {0, -20000, 0}, {0, 0, 200000}, {nan, 0, 0}};
  for (const Vector3& position : positions) Send(client, Message(ID_PLAYER_SYNC, OnFoot(position)));
  OnFootReport fast = OnFoot({1, 1, 1});
  fast.velocity = {0, 100, 0};
  Send(client, Message(ID_PLAYER_SYNC, fast));
  TrailerReport trailer{};
  trailer.position = {0, 0, -1000};
  Send(client, Message(ID_TRAILER_SYNC, trailer));
  Fence(client);
  EXPECT_EQ(player.onFootReport.position, (Vector3{}));
  EXPECT_FALSE(player.trailerPending);

  // Just inside the bounds.
  OnFootReport edge = OnFoot({19999.9f, -19999.9f, 199999});
  edge.velocity = {99.9f, -99.9f, 0};
  Send(client, Message(ID_PLAYER_SYNC, edge));
  Fence(client);
  EXPECT_EQ(player.onFootReport.position, (Vector3{19999.9f, -19999.9f, 199999}));
}

TEST_F(ReportTest, KicksADriverOrPassengerOfAVehicleAbove2000) {
  GameClient& tolerated = JoinClient(2, "Driver");
  DriverReport driver{};
  driver.vehicleId = 2000;
  driver.rotation = {1, 0, 0, 0};
  Send(tolerated, Message(ID_VEHICLE_SYNC, driver));
  Fence(tolerated);
  EXPECT_TRUE(game_->IsPlayerConnected(tolerated.PlayerIndex()));

  driver.vehicleId = 2001;
  Send(tolerated, Message(ID_VEHICLE_SYNC, driver));
  EXPECT_TRUE(AwaitClosed(tolerated));
  EXPECT_FALSE(game_->IsPlayerConnected(tolerated.PlayerIndex()));

  GameClient& passenger = JoinClient(3, "Passenger");
  PassengerReport seat{};
  seat.vehicleId = 0xFFFF;
  Send(passenger, Message(ID_PASSENGER_SYNC, seat));
  EXPECT_TRUE(AwaitClosed(passenger));
}

TEST_F(ReportTest, StoresWholeWeaponEntriesOfKnownSlots) {
  GameClient& client = JoinClient(2, "Gunner");
  Player& player = PlayerOf(client);
  // Aimed at player 7 and actor 9; slot 2 holds weapon 24 with 300 rounds, slot 13 is none, and
  // the last entry is cut short.
  Send(client, {ID_WEAPONS_UPDATE, 7, 0, 9, 0, 2, 24, 0x2C, 0x01, 13, 31, 5, 0, 3, 25, 1});
  Fence(client);
  EXPECT_EQ(player.targetPlayer, 7);
  EXPECT_EQ(player.targetActor, 9);
  EXPECT_EQ(player.weapons[2], 24);
  EXPECT_EQ(player.ammo[2], 300);
  EXPECT_EQ(player.weapons[3], 0);
  EXPECT_EQ(player.ammo[3], 0);

  // Shorter than the two ids: nothing.
  Send(client, {ID_WEAPONS_UPDATE, 8, 0, 1});
  Fence(client);
  EXPECT_EQ(player.targetPlayer, 7);
}

TEST_F(ReportTest, StoresSignedMoneyAndDrunkLevelAndDropsAShortStatsReport) {
  GameClient& client = JoinClient(2, "Spender");
  const PlayerIndex id = client.PlayerIndex();
  Send(client, {ID_STATS_UPDATE, 0xFB, 0xFF, 0xFF, 0xFF, 0x10, 0x27, 0, 0});
  ASSERT_TRUE(client.PumpUntil([&] { return game_->playerPool->money[id] == -5; }));
  EXPECT_EQ(game_->playerPool->drunkLevel[id], 10000);
  // A byte short; the move after it shows that it has been handled.
  Send(client, {ID_STATS_UPDATE, 1, 0, 0, 0, 2, 0, 0});
  Send(client, Message(ID_PLAYER_SYNC, OnFoot({1, 2, 3})));
  ASSERT_TRUE(client.PumpUntil([&] {
    return PlayerOf(client).onFootReport.position == Vector3{1, 2, 3};
  }));
  EXPECT_EQ(game_->playerPool->money[id], -5);
  EXPECT_EQ(game_->playerPool->drunkLevel[id], 10000);
}

TEST_F(ReportTest, DropsEveryReportBeforeTheJoinAndAllButStatsBetweenGameModes) {
  GameClient early(static_cast<uint16_t>(Config().port), "127.0.0.3");
  early.SetWhileWaiting([this] { game_->Tick(); });
  ASSERT_TRUE(early.Connect());
  Send(early, Message(ID_PLAYER_SYNC, OnFoot({1, 2, 3})));
  Send(early, {ID_STATS_UPDATE, 5, 0, 0, 0, 6, 0, 0, 0});
  Send(early, {ID_WEAPONS_UPDATE, 7, 0, 9, 0, 2, 24, 1, 0});

  GameClient& client = JoinClient(2, "Stayer");
  Player& player = PlayerOf(client);
  game_->EndGameMode();
  Send(client, Message(ID_PLAYER_SYNC, OnFoot({1, 2, 3})));
  Send(client, {ID_STATS_UPDATE, 5, 0, 0, 0, 6, 0, 0, 0});
  ASSERT_TRUE(
      client.PumpUntil([&] { return game_->playerPool->money[client.PlayerIndex()] == 5; }));
  EXPECT_EQ(game_->playerPool->drunkLevel[client.PlayerIndex()], 6);
  EXPECT_EQ(player.onFootReport.position, (Vector3{}));

  ASSERT_TRUE(Join(early, "Early"));
  EXPECT_EQ(PlayerOf(early).weapons[2], 0);
  EXPECT_EQ(game_->playerPool->money[early.PlayerIndex()], 0);
}

TEST_F(ReportTest, LogsAPlayerInToTheRemoteConsoleWithTheRightPassword) {
  console_.RunConsoleLine("rcon_password s3cret");
  GameClient& client = JoinClient(2, "Admin");
  const PlayerIndex id = client.PlayerIndex();

  Send(client, RconCommand("login wrong"));
  Send(client, RconCommand("login"));
  Send(client, RconCommand("logout s3cret"));
  Send(client, RconCommand("login s3cret", 0));
  Send(client, RconCommand(std::string(257, 'x')));
  Fence(client);
  EXPECT_FALSE(game_->playerPool->admin[id]);

  Send(client, RconCommand("LOGIN s3cret"));
  Fence(client);
  EXPECT_TRUE(game_->playerPool->admin[id]);
  // Now his lines run, and what they log comes back to him.
  Send(client, RconCommand("echo hello there"));
  Send(client, RconCommand(std::string(1, '\0')));
  Fence(client);
  ASSERT_TRUE(client.PumpUntil([&] { return client.Rpcs().size() >= 4; }));
  EXPECT_THAT(ClientMessages(client),
              ElementsAre("SERVER: Bad admin password. Repeated attempts will get you banned.",
                          "SERVER: You are logged in as admin.", "hello there",
                          "You forgot the RCON command!"));

  // The log tells who ran what, but no password that a command sets.
  std::vector<std::string> logged;
  const LogEcho echo(LogEcho::Route::QueryPort,
                     [&](std::string_view line) { logged.emplace_back(line); });
  Send(client, RconCommand("rcon_password n3w"));
  Fence(client);
  EXPECT_THAT(logged,
              ElementsAre("RCON (In-Game): Player [Admin] sent command: rcon_password ***"));
  EXPECT_EQ(Config().rconPassword, "n3w");
}

TEST_F(ReportTest, TakesTheConnectionNoticesOfTheNetwork) {
  GameClient& leaver = JoinClient(2, "Leaver");
  const PlayerIndex id = leaver.PlayerIndex();
  leaver.SendDisconnectNotice();
  EXPECT_TRUE(leaver.PumpUntil([&] { return !game_->IsPlayerConnected(id); }));
}

// A client who stops answering times out as the injected clock passes the limit.
TEST_F(ReportFixture, RemovesAPlayerWhoTimesOut) {
  console_.RunConsoleLine("playertimeout 2000");
  ManualClock clock;
  advanceClock = [&clock] { clock.AdvanceMs(1); };
  StartGame(nullptr);
  GameClient client(static_cast<uint16_t>(Config().port), "127.0.0.4");
  ASSERT_TRUE(Join(client, "Sleeper"));
  const PlayerIndex id = client.PlayerIndex();
  // From now on nobody pumps the client, so it answers nothing.
  const bool gone = WaitUntil([&] {
    clock.AdvanceMs(10);
    game_->Tick();
    return !game_->IsPlayerConnected(id);
  });
  EXPECT_TRUE(gone);
}

// With the gamemode's scripts.
class ScriptedReportTest : public ReportFixture {
 protected:
  ScriptedReportTest() {
    advanceClock = [this] { clock_.AdvanceMs(1); };
  }

  // Their next reports look around them again.
  void ReportPlaces(Vector3 first, Vector3 second) {
    clock_.AdvanceMs(Config().streamRateMs + 1);
    Send(*first_, Message(ID_PLAYER_SYNC, OnFoot(first)));
    Send(*second_, Message(ID_PLAYER_SYNC, OnFoot(second)));
    Fence(*first_);
    Fence(*second_);
  }

  // The password is "s3cret", and the gamemode notes whether each login attempt succeeded.
  void StartNotingLogins() {
    console_.RunConsoleLine("rcon_password s3cret");
    ScriptBuilder listening;
    listening.Public("OnRconLoginAttempt").Call("Note", Param(2)).Return(1);
    StartGame(&listening);
  }

  // Both stand near each other and so see each other.
  void JoinTwo(const ScriptBuilder& gameMode) {
    StartGame(&gameMode);
    first_ = &JoinClient(2, "First");
    second_ = &JoinClient(3, "Second");
    ReportPlaces({10, 10, 3}, {11, 10, 3});
    ReportPlaces({10, 10, 3}, {11, 10, 3});
    ASSERT_TRUE(PlayerOf(*second_).streamedPlayers.Has(first_->PlayerIndex()));
    noted.clear();
  }

  // Whether the second client gets an on-foot relay of the first.
  bool SecondSeesFirstMove() {
    second_->Messages().clear();
    Send(*first_, Message(ID_PLAYER_SYNC, OnFoot({12, 10, 3})));
    Fence(*first_);
    Fence(*second_);
    return second_->PumpUntil([&] {
      for (const ClientMessage& message : second_->Messages()) {
        if (message.bytes.size() >= 3 && message.bytes[0] == ID_PLAYER_SYNC &&
            message.bytes[1] == first_->PlayerIndex()) {
          return true;
        }
      }
      return false;
    });
  }

  ManualClock clock_;
  GameClient* first_ = nullptr;
  GameClient* second_ = nullptr;
};

TEST_F(ScriptedReportTest, RelaysAMoveToThoseWhoSeeTheMover) {
  ScriptBuilder relaying;
  relaying.Public("OnPlayerUpdate").Return(1);
  JoinTwo(relaying);
  EXPECT_TRUE(SecondSeesFirstMove());
}

TEST_F(ScriptedReportTest, KeepsAVetoedReportButDoesNotRelayIt) {
  ScriptBuilder vetoing;
  vetoing.Public("OnPlayerUpdate").Call("Note", Param(0)).Return(0);
  StartGame(&vetoing);
  GameClient& client = JoinClient(2, "Vetoed");
  Send(client, Message(ID_PLAYER_SYNC, OnFoot({5, 6, 7})));
  Fence(client);
  EXPECT_EQ(PlayerOf(client).onFootReport.position, (Vector3{5, 6, 7}));
  EXPECT_EQ(PlayerOf(client).pendingReport, PendingReport::None);
  EXPECT_THAT(noted, ::testing::Contains(ElementsAre(client.PlayerIndex())));
}

TEST_F(ScriptedReportTest, SurvivesAScriptThatKicksTheReporter) {
  ScriptBuilder kicking;
  kicking.Public("OnPlayerUpdate").Call("Kick", Param(0)).Return(0);
  kicking.Public("OnPlayerWeaponShot").Call("Kick", Param(0)).Return(1);
  StartGame(&kicking);
  GameClient& walker = JoinClient(2, "Walker");
  Send(walker, Message(ID_PLAYER_SYNC, OnFoot({5, 6, 7})));
  EXPECT_TRUE(AwaitClosed(walker));
  GameClient& shooter = JoinClient(3, "Shooter");
  ShotReport shot{};
  shot.weaponId = 24;
  Send(shooter, Message(ID_WEAPON_SHOT_SYNC, shot));
  EXPECT_TRUE(AwaitClosed(shooter));
}

TEST_F(ScriptedReportTest, BansAnAddressThatKeepsGivingWrongPasswords) {
  StartNotingLogins();
  GameClient& guesser = JoinClient(4, "Guesser");
  std::vector<std::string> lines;
  const LogEcho echo(LogEcho::Route::QueryPort,
                     [&](std::string_view line) { lines.emplace_back(line); });

  for (uint32_t i = 1; i < LoginGuard::kTriesBeforeStop; ++i) {
    Send(guesser, RconCommand("login guess"));
    Fence(guesser);
  }
  EXPECT_FALSE(game_->Net().IsBanned("127.0.0.4"));
  // The last try that is heard: the right password would have been refused as well from here on.
  Send(guesser, RconCommand("login guess"));
  EXPECT_TRUE(AwaitClosed(guesser));
  EXPECT_TRUE(game_->Net().IsBanned("127.0.0.4"));
  EXPECT_THAT(noted, ::testing::Each(ElementsAre(0)));
  EXPECT_EQ(noted.size(), LoginGuard::kTriesBeforeStop);
  const std::string failed = "RCON (In-Game): Player #" + std::to_string(guesser.PlayerIndex()) +
                             " (Guesser) failed login.";
  EXPECT_EQ(std::ranges::count(lines, failed), LoginGuard::kTriesBeforeStop);
  EXPECT_THAT(lines, ::testing::Contains(
                         "Banning 127.0.0.4 for 60 seconds after repeated failed remote console "
                         "logins."));

  // The ban is timed, and the address is heard again once it ends.
  clock_.AdvanceMs(LoginGuard::kFirstStopMs);
  EXPECT_FALSE(game_->Net().IsBanned("127.0.0.4"));
  GameClient& admin = JoinClient(4, "Admin");
  Send(admin, RconCommand("login s3cret"));
  Fence(admin);
  EXPECT_TRUE(game_->playerPool->admin[admin.PlayerIndex()]);
  EXPECT_THAT(noted.back(), ElementsAre(1));
}

TEST_F(ScriptedReportTest, HearsNoLoginInTheGameFromAnAddressThatGuessedOnTheQueryPort) {
  StartNotingLogins();
  GameClient& player = JoinClient(5, "Player");

  const QueryClient console(static_cast<uint16_t>(Config().port), "127.0.0.5");
  QueryClient::Bytes guess = console.Header('x');
  const std::string payload = WithLength16("guess") + WithLength16("echo in");
  guess.insert(guess.end(), payload.begin(), payload.end());
  for (uint32_t i = 0; i < LoginGuard::kTriesBeforeStop; ++i) {
    console.Send(guess);
    ASSERT_TRUE(WaitUntil([&] {
      game_->Tick();
      return console.Receive(std::chrono::milliseconds(1)).has_value();
    }));
  }

  // Even the right password fails now: the scripts hear of it, and the address is banned for the
  // rest of its stop and kicked, with no line of its own.
  std::vector<std::string> lines;
  const LogEcho echo(LogEcho::Route::QueryPort,
                     [&](std::string_view line) { lines.emplace_back(line); });
  Send(player, RconCommand("login s3cret"));
  EXPECT_TRUE(AwaitClosed(player));
  EXPECT_FALSE(game_->playerPool->admin[player.PlayerIndex()]);
  EXPECT_THAT(noted, ElementsAre(ElementsAre(0)));
  EXPECT_TRUE(game_->Net().IsBanned("127.0.0.5"));
  EXPECT_THAT(lines, ElementsAre("[part] Player has left the server (" +
                                 std::to_string(player.PlayerIndex()) + ":2)"));
}

// He is gone before the world would be sent to him.
TEST_F(ScriptedReportTest, SendsNoWorldToAJoinerWhomTheScriptsKick) {
  ScriptBuilder kicking;
  kicking.Public("OnPlayerConnect").Call("Kick", Param(0)).Return(1);
  StartGame(&kicking);
  GameClient client(static_cast<uint16_t>(Config().port), "127.0.0.2");
  client.SetWhileWaiting([this] {
    clock_.AdvanceMs(1);
    game_->Tick();
  });
  ASSERT_TRUE(client.Connect());
  client.SendRpc(JoinRequest::kPlayerRpc,
                 JoinRequest::ForPlayer(client.StartupValue(), "Doomed").Payload());
  EXPECT_TRUE(AwaitClosed(client));
  for (const ReceivedRpc& rpc : client.Rpcs()) EXPECT_NE(rpc.id, GameSettingsRpc);
  EXPECT_FALSE(game_->IsPlayerConnected(client.PlayerIndex()));
}

TEST_F(ScriptedReportTest, TellsTheScriptsOfAShotAndWhichObjectItHit) {
  ScriptBuilder shots;
  shots.Public("OnPlayerWeaponShot")
      .Call("Note", Param(0), Param(1), Param(2), Param(3), Param(4))
      .Return(0);
  StartGame(&shots);
  GameClient& client = JoinClient(2, "Shooter");
  ShotReport shot{};
  shot.hitType = ShotHit::Object;
  shot.hitId = 5;
  shot.hitOffset = {1.5f, 0, 0};
  shot.weaponId = 31;
  Send(client, Message(ID_WEAPON_SHOT_SYNC, shot));
  Fence(client);
  const cell offsetX = std::bit_cast<cell>(1.5f);
  EXPECT_THAT(noted, ElementsAre(ElementsAre(client.PlayerIndex(), 31, 3, 5, offsetX)));
  EXPECT_EQ(PlayerOf(client).lastShot.hitId, 5);
}

class UnoccupiedReportTest : public ScriptedReportTest {
 protected:
  void SetUp() override {
    ScriptBuilder gameMode;
    gameMode.Public("OnPlayerUpdate").Return(1);
    gameMode.Public("OnUnoccupiedVehicleUpdate")
        .Call("Note", Param(0), Param(1), Param(2))
        .Return(1);
    JoinTwo(gameMode);
    vehicle_ = game_->vehiclePool->Create(400, {13, 10, 3}, 0, 1, 1, 60000);
    ASSERT_NE(vehicle_, kNoVehicle);
    // Their next reports stream it in.
    ReportPlaces({10, 10, 3}, {11, 10, 3});
    ASSERT_TRUE(PlayerOf(*second_).streamedVehicles.Has(vehicle_));
    noted.clear();
  }

  UnoccupiedReport Pushed(uint8_t seat, Vector3 position) const {
    UnoccupiedReport report{};
    report.vehicleId = vehicle_;
    report.seat = seat;
    report.right = {1, 0, 0};
    report.up = {0, 1, 0};
    report.position = position;
    report.vehicleHealth = 1000;
    return report;
  }

  VehicleIndex vehicle_ = kNoVehicle;
};

TEST_F(UnoccupiedReportTest, TakesItFromTheNearestPlayerOnly) {
  const PlayerIndex nearest = game_->vehiclePool->GetNearestPlayer(vehicle_);
  ASSERT_EQ(nearest, second_->PlayerIndex());
  Send(*first_, Message(ID_UNOCCUPIED_SYNC, Pushed(0, {20, 20, 3})));
  Fence(*first_);
  EXPECT_THAT(noted, IsEmpty());

  Send(*second_, Message(ID_UNOCCUPIED_SYNC, Pushed(0, {21, 20, 3})));
  Fence(*second_);
  EXPECT_THAT(noted, ElementsAre(ElementsAre(vehicle_, nearest, 0)));
  EXPECT_EQ(game_->vehiclePool->Get(vehicle_)->position, (Vector3{21, 20, 3}));
}

// A seat in it is claimed only by somebody who sits in it as a passenger.
TEST_F(UnoccupiedReportTest, RefusesASeatFromSomebodyWhoIsNotInIt) {
  Send(*first_, Message(ID_UNOCCUPIED_SYNC, Pushed(1, {30, 30, 3})));
  Fence(*first_);
  EXPECT_THAT(noted, IsEmpty());
  EXPECT_EQ(game_->vehiclePool->Get(vehicle_)->position, (Vector3{13, 10, 3}));
}

TEST_F(UnoccupiedReportTest, TakesASeatFromAPassengerOfThatVehicle) {
  PassengerReport riding{};
  riding.vehicleId = vehicle_;
  riding.seatByte = 1;
  Send(*first_, Message(ID_PASSENGER_SYNC, riding));
  Fence(*first_);
  ASSERT_EQ(PlayerOf(*first_).State(), PlayerState::Passenger);
  Send(*first_, Message(ID_UNOCCUPIED_SYNC, Pushed(1, {30, 30, 3})));
  Fence(*first_);
  EXPECT_THAT(noted, ElementsAre(ElementsAre(vehicle_, first_->PlayerIndex(), 1)));
  EXPECT_EQ(game_->vehiclePool->Get(vehicle_)->position, (Vector3{30, 30, 3}));
}

TEST_F(UnoccupiedReportTest, RefusesRowsOrHealthThatAreNoNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  UnoccupiedReport badRow = Pushed(0, {21, 20, 3});
  badRow.right.y = inf;
  UnoccupiedReport badVelocity = Pushed(0, {21, 20, 3});
  badVelocity.velocity.x = nan;
  UnoccupiedReport badHealth = Pushed(0, {21, 20, 3});
  badHealth.vehicleHealth = nan;
  for (const UnoccupiedReport& report : {badRow, badVelocity, badHealth}) {
    Send(*second_, Message(ID_UNOCCUPIED_SYNC, report));
  }
  Fence(*second_);
  EXPECT_THAT(noted, IsEmpty());
}

TEST_F(UnoccupiedReportTest, SurvivesAScriptThatDestroysTheVehicleInTheEvent) {
  ScriptBuilder destroying;
  destroying.Public("OnUnoccupiedVehicleUpdate").Call("DestroyVehicle", Param(0)).Return(1);
  // Played again with a gamemode that destroys the vehicle it is told of.
  game_->EndGameMode();
  folder_.Write("gamemodes/alpha.amx", destroying.FileContents());
  game_->RestartGameMode();
  vehicle_ = game_->vehiclePool->Create(400, {13, 10, 3}, 0, 1, 1, 60000);
  ReportPlaces({10, 10, 3}, {11, 10, 3});
  ASSERT_TRUE(PlayerOf(*second_).streamedVehicles.Has(vehicle_));
  Send(*second_, Message(ID_UNOCCUPIED_SYNC, Pushed(0, {21, 20, 3})));
  Fence(*second_);
  EXPECT_EQ(game_->vehiclePool->Get(vehicle_), nullptr);
  EXPECT_TRUE(game_->IsPlayerConnected(second_->PlayerIndex()));
}

}  // namespace
