// What each player's client is given of the world: the streaming scan, the markers, the
// checkpoints and the teleport hold, against a running game with real clients.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "protocol/message_ids.h"
#include "server/world/actor_pool.h"
#include "server/world/pickup_pool.h"
#include "server/world/player_pool.h"
#include "server/world/text_label_pool.h"
#include "server/world/vehicle_pool.h"
#include "support/base/manual_clock.h"
#include "tests/server/world/player_scene_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PlayerStreamingTest : public PlayerSceneTest {
 protected:
  // A gamemode that notes every stream and checkpoint event. Inside `removeIn` it removes the
  // player, inside `destroyIn` the vehicle (the stream event's first parameter).
  void StartStreaming(const char* removeIn = nullptr, const char* destroyIn = nullptr) {
    ScriptBuilder script;
    for (const char* name : {"OnPlayerStreamIn", "OnPlayerStreamOut", "OnVehicleStreamIn",
                             "OnVehicleStreamOut", "OnActorStreamIn", "OnActorStreamOut"}) {
      script.Public(name).Call("Note", "gm " + std::string(name), Param(0), Param(1));
      if (removeIn && std::string_view(name) == removeIn) script.Call("RemovePlayer", Param(1));
      if (destroyIn && std::string_view(name) == destroyIn) {
        script.Call("DestroyVehicle", Param(0));
      }
      script.Return(1);
    }
    for (const char* name : {"OnPlayerEnterCheckpoint", "OnPlayerLeaveCheckpoint",
                             "OnPlayerEnterRaceCheckpoint", "OnPlayerLeaveRaceCheckpoint"}) {
      script.Public(name).Call("Note", "gm " + std::string(name), Param(0));
      if (removeIn && std::string_view(name) == removeIn) script.Call("RemovePlayer", Param(0));
      script.Return(1);
    }
    StartGame(script);
  }

  // A joined player on foot at the place.
  Player& Walker(GameClient& client, Vector3 place) {
    Player& player = PlayerOf(client);
    player.SetState(PlayerState::OnFoot);
    player.SetPosition(place);
    return player;
  }

  VehicleIndex AddVehicle(Vector3 place, int model = 400) {
    return game_->vehiclePool->Create(model, place, 0, 1, 1, -1);
  }

  // The ids that the RPCs of that id carry in their first two bytes.
  std::vector<int> IdsReceived(GameClient& client, uint8_t rpc) {
    std::vector<int> ids;
    for (const Bytes& payload : PayloadsSoFar(client, rpc)) {
      ids.push_back(payload.size() >= 2 ? payload[0] | payload[1] << 8 : -1);
    }
    return ids;
  }

  // Sends the player his markers as if they were due, and returns what his client receives.
  Bytes MarkersOf(GameClient& client) {
    Player& player = PlayerOf(client);
    player.lastMarkersMs = GameServer::GetTime() - 2501;
    player.SendMarkers();
    const std::optional<ClientMessage> markers = client.AwaitMessage(ID_MARKER_POSITIONS);
    EXPECT_TRUE(markers);
    return markers ? markers->bytes : Bytes{};
  }

  static std::string Line(const char* event, int first, int second) {
    return "gm " + std::string(event) + " " + std::to_string(first) + " " + std::to_string(second);
  }
};

TEST_F(PlayerStreamingTest, StreamsVehiclesByGroundDistanceWorldAndModel) {
  StartStreaming();
  GameClient& client = Join();
  const PlayerIndex id = IdOf(client);
  Player& player = Walker(client, {0, 0, 0});
  // Exactly at the stream distance, and high above: height does not count.
  const VehicleIndex edge = AddVehicle({200, 0, 900});
  const VehicleIndex beyond = AddVehicle({0, 200.1f, 0});
  const VehicleIndex carriage = AddVehicle({1, 1, 0}, 569);
  const VehicleIndex elsewhere = AddVehicle({2, 2, 0});
  game_->vehiclePool->SetVirtualWorld(elsewhere, 3);

  player.RefreshStreaming();
  EXPECT_TRUE(player.streamedVehicles.Has(edge));
  EXPECT_FALSE(player.streamedVehicles.Has(beyond));
  EXPECT_FALSE(player.streamedVehicles.Has(carriage));
  EXPECT_FALSE(player.streamedVehicles.Has(elsewhere));
  EXPECT_EQ(player.streamedVehicles.count, 1);
  EXPECT_THAT(Printed(), ElementsAre(Line("OnVehicleStreamIn", edge, id)));
  EXPECT_THAT(IdsReceived(client, StreamInVehicleRpc), ElementsAre(edge));

  // The vehicle he sits in stays with him however far he takes it; the others go.
  player.vehicle = edge;
  player.SetPosition({5000, 0, 0});
  player.RefreshStreaming();
  EXPECT_TRUE(player.streamedVehicles.Has(edge));
  EXPECT_THAT(Printed(), IsEmpty());
  player.vehicle = 0;
  player.RefreshStreaming();
  EXPECT_EQ(player.streamedVehicles.count, 0);
  EXPECT_THAT(Printed(), ElementsAre(Line("OnVehicleStreamOut", edge, id)));
  EXPECT_THAT(IdsReceived(client, StreamOutVehicleRpc), ElementsAre(edge));

  // A carriage that he was given directly goes at the next scan, even beside him.
  player.SetPosition({0, 0, 0});
  player.StreamInVehicle(carriage, /*distanceTest=*/false);
  EXPECT_TRUE(player.streamedVehicles.Has(carriage));
  player.StreamInVehicle(beyond, /*distanceTest=*/true);
  EXPECT_FALSE(player.streamedVehicles.Has(beyond));
  Printed();
  player.RefreshStreaming();
  EXPECT_FALSE(player.streamedVehicles.Has(carriage));
  EXPECT_THAT(Printed(), ElementsAre(Line("OnVehicleStreamIn", edge, id),
                                     Line("OnVehicleStreamOut", carriage, id)));
}

TEST_F(PlayerStreamingTest, StreamsPlayersWhoAreInTheGameAndNear) {
  StartStreaming();
  GameClient& first = Join("127.0.0.2");
  GameClient& second = Join("127.0.0.3");
  const PlayerIndex viewer = IdOf(first);
  const PlayerIndex other = IdOf(second);
  ASSERT_LT(viewer, other);
  Player& player = Walker(first, {0, 0, 0});
  Player& seen = Walker(second, {150, 0, 0});

  player.RefreshStreaming();
  EXPECT_TRUE(player.streamedPlayers.Has(other));
  EXPECT_THAT(Printed(), ElementsAre(Line("OnPlayerStreamIn", other, viewer)));
  EXPECT_THAT(IdsReceived(first, StreamInPlayerRpc), ElementsAre(other));

  // A spectator drops out; so does a player of another world.
  seen.SetState(PlayerState::Spectating);
  player.RefreshStreaming();
  EXPECT_THAT(Printed(), ElementsAre(Line("OnPlayerStreamOut", other, viewer)));
  EXPECT_THAT(IdsReceived(first, StreamOutPlayerRpc), ElementsAre(other));
  seen.SetState(PlayerState::OnFoot);
  game_->playerPool->world[other] = 2;
  player.RefreshStreaming();
  EXPECT_THAT(Printed(), IsEmpty());
  game_->playerPool->world[other] = 0;

  // A passenger is where his vehicle is; while it is missing he keeps the state he has.
  seen.SetState(PlayerState::Passenger);
  seen.vehicle = AddVehicle({10, 10, 0});
  player.RefreshStreaming();
  EXPECT_TRUE(player.streamedPlayers.Has(other));
  seen.vehicle = 1999;
  seen.SetPosition({9000, 0, 0});
  player.RefreshStreaming();
  EXPECT_TRUE(player.streamedPlayers.Has(other));
  seen.vehicle = 2000;
  player.RefreshStreaming();
  EXPECT_TRUE(player.streamedPlayers.Has(other));
  Printed();
  IdsReceived(first, StreamInPlayerRpc);
}

TEST_F(PlayerStreamingTest, DropsALeaverWhoHadTheHighestIdWithoutTellingTheClient) {
  StartStreaming();
  GameClient& first = Join("127.0.0.2");
  GameClient& second = Join("127.0.0.3");
  const PlayerIndex viewer = IdOf(first);
  const PlayerIndex leaver = IdOf(second);
  ASSERT_LT(viewer, leaver);
  Player& player = Walker(first, {0, 0, 0});
  Walker(second, {1, 1, 0});
  player.RefreshStreaming();
  ASSERT_TRUE(player.streamedPlayers.Has(leaver));
  Printed();
  IdsReceived(first, StreamInPlayerRpc);

  ASSERT_TRUE(game_->playerPool->RemovePlayer(leaver, 1));
  ASSERT_LT(game_->playerPool->HighestId(), leaver);
  Printed();
  player.RefreshStreaming();
  EXPECT_FALSE(player.streamedPlayers.Has(leaver));
  EXPECT_EQ(player.streamedPlayers.count, 0);
  EXPECT_THAT(Printed(), ElementsAre(Line("OnPlayerStreamOut", leaver, viewer)));
  EXPECT_THAT(IdsReceived(first, StreamOutPlayerRpc), IsEmpty());
}

TEST_F(PlayerStreamingTest, ANewcomerInALeaversSlotIsStreamedInForThoseWhoSawTheLeaver) {
  StartStreaming();
  GameClient& first = Join("127.0.0.2");
  GameClient& second = Join("127.0.0.3");
  const PlayerIndex viewer = IdOf(first);
  const PlayerIndex slot = IdOf(second);
  Player& player = Walker(first, {0, 0, 0});
  Walker(second, {1, 1, 0});
  player.RefreshStreaming();
  ASSERT_TRUE(player.streamedPlayers.Has(slot));
  ASSERT_TRUE(game_->playerPool->RemovePlayer(slot, 1));
  Printed();
  IdsReceived(first, StreamInPlayerRpc);

  // The slot is taken again before the viewer's next scan: he drops the leaver at once, without a
  // word to his client, and the scan brings the newcomer in.
  ASSERT_TRUE(game_->playerPool->AddPlayer(slot, "Newcomer", nullptr, nullptr, false));
  EXPECT_FALSE(player.streamedPlayers.Has(slot));
  EXPECT_EQ(player.streamedPlayers.count, 0);
  EXPECT_THAT(Printed(), ElementsAre(Line("OnPlayerStreamOut", slot, viewer)));
  Walker(second, {1, 1, 0});
  player.RefreshStreaming();
  EXPECT_THAT(Printed(), ElementsAre(Line("OnPlayerStreamIn", slot, viewer)));
  EXPECT_THAT(IdsReceived(first, StreamInPlayerRpc), ElementsAre(slot));
  EXPECT_THAT(IdsReceived(first, StreamOutPlayerRpc), IsEmpty());
}

TEST_F(PlayerStreamingTest, RefusesAStreamInWhileMoreThanTheLimitAreIn) {
  StartStreaming();
  GameClient& first = Join("127.0.0.2");
  GameClient& second = Join("127.0.0.3");
  Player& player = Walker(first, {0, 0, 0});
  const VehicleIndex vehicle = AddVehicle({0, 0, 0});
  const ActorIndex actor = game_->actorPool->Create(10, {0, 0, 0}, 0);

  struct Limit {
    int& count;
    int limit;
    std::function<void()> streamIn;
    std::function<bool()> isIn;
  };
  const Limit limits[] = {
      {player.streamedPlayers.count, kMaxStreamedPlayers,
       [&] { player.StreamInPlayer(IdOf(second)); },
       [&] { return player.streamedPlayers.Has(IdOf(second)); }},
      {player.streamedVehicles.count, kMaxStreamedVehicles,
       [&] { player.StreamInVehicle(vehicle, false); },
       [&] { return player.streamedVehicles.Has(vehicle); }},
      {player.streamedActors.count, kMaxStreamedActors, [&] { player.StreamInActor(actor); },
       [&] { return player.streamedActors.Has(actor); }},
  };
  for (const Limit& each : limits) {
    each.count = each.limit + 1;
    each.streamIn();
    EXPECT_FALSE(each.isIn()) << each.limit;
    EXPECT_EQ(each.count, each.limit + 1);
    each.count = each.limit;
    each.streamIn();
    EXPECT_TRUE(each.isIn()) << each.limit;
    EXPECT_EQ(each.count, each.limit + 1);
  }
  EXPECT_EQ(Printed().size(), 3u);
}

TEST_F(PlayerStreamingTest, AScriptThatRemovesThePlayerInAStreamEventEndsTheScan) {
  StartStreaming("OnVehicleStreamIn");
  GameClient& client = Join();
  const PlayerIndex id = IdOf(client);
  Player& player = Walker(client, {0, 0, 0});
  const VehicleIndex first = AddVehicle({1, 0, 0});
  AddVehicle({2, 0, 0});

  player.RefreshStreaming();
  EXPECT_FALSE(game_->playerPool->IsConnected(id));
  const std::vector<std::string> printed = Printed();
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.front(), Line("OnVehicleStreamIn", first, id));
  EXPECT_EQ(std::count_if(
                printed.begin(), printed.end(),
                [](const std::string& line) { return line.find("StreamIn") != std::string::npos; }),
            1);
}

TEST_F(PlayerStreamingTest, AVehicleDestroyedInItsStreamInEventIsStreamedOutAgain) {
  StartStreaming(nullptr, "OnVehicleStreamIn");
  GameClient& client = Join();
  const PlayerIndex id = IdOf(client);
  Player& player = Walker(client, {0, 0, 0});
  const VehicleIndex doomed = AddVehicle({1, 0, 0});
  const VehicleIndex kept = AddVehicle({2, 0, 0});

  // The flag is set before the event, so the destruction inside it finds the vehicle streamed in.
  player.RefreshStreaming();
  EXPECT_FALSE(player.streamedVehicles.Has(doomed));
  EXPECT_EQ(player.streamedVehicles.count, 0);
  EXPECT_EQ(game_->vehiclePool->Get(doomed), nullptr);
  EXPECT_EQ(game_->vehiclePool->Get(kept), nullptr);
  EXPECT_THAT(
      Printed(),
      ElementsAre(Line("OnVehicleStreamIn", doomed, id), Line("OnVehicleStreamOut", doomed, id),
                  Line("OnVehicleStreamIn", kept, id), Line("OnVehicleStreamOut", kept, id)));
  EXPECT_THAT(IdsReceived(client, StreamOutVehicleRpc), ElementsAre(doomed, kept));
}

// The scan asks for what is near again after each event, so a vehicle that a script makes beside
// him during the scan is streamed in by the same scan, as its id comes up.
TEST_F(PlayerStreamingTest, AVehicleMadeInAStreamEventIsStreamedInByTheSameScan) {
  ScriptBuilder script;
  script.Public("OnVehicleStreamIn")
      .Call("Note", "gm OnVehicleStreamIn", Param(0), Param(1))
      .IfEqual(Global("made"), 0,
               [&] { script.Increment(Global("made")).Call("CreateVehicle", 400); })
      .Return(1);
  StartGame(script);
  GameClient& client = Join();
  const PlayerIndex id = IdOf(client);
  Player& player = Walker(client, {0, 0, 0});
  const VehicleIndex first = AddVehicle({1, 0, 0});

  player.RefreshStreaming();
  EXPECT_THAT(Printed(), ElementsAre(Line("OnVehicleStreamIn", first, id),
                                     Line("OnVehicleStreamIn", first + 1, id)));
  EXPECT_EQ(player.streamedVehicles.count, 2);
}

TEST_F(PlayerStreamingTest, StreamsLabelsByTheirOwnReachAndAttachment) {
  StartStreaming();
  GameClient& first = Join("127.0.0.2");
  GameClient& second = Join("127.0.0.3");
  Player& player = Walker(first, {0, 0, 0});
  Walker(second, {5000, 0, 0});
  TextLabelPool& labels = *game_->textLabelPool;
  // Height counts for labels: this one is 30 up with a reach of 25.
  const TextLabelIndex high = labels.Create("high", 0xFFFFFFFF, {0, 0, 30}, 25, 0, 0);
  const TextLabelIndex near = labels.Create("near", 0xFFFFFFFF, {0, 10, 10}, 25, 0, 0);
  const TextLabelIndex otherWorld = labels.Create("away", 0xFFFFFFFF, {0, 0, 0}, 25, 4, 0);
  // Follows the far player, whatever its own reach.
  const TextLabelIndex onPlayer = labels.Create("tag", 0xFFFFFFFF, {0, 0, 0}, 1, 0, 0);
  ASSERT_TRUE(labels.AttachToPlayer(onPlayer, IdOf(second), {0, 0, 1}));
  // One on the player himself is never his.
  const TextLabelIndex onSelf = labels.Create("me", 0xFFFFFFFF, {0, 0, 0}, 50, 0, 0);
  ASSERT_TRUE(labels.AttachToPlayer(onSelf, IdOf(first), {0, 0, 1}));

  player.RefreshStreaming();
  EXPECT_FALSE(player.streamedLabels.Has(high));
  EXPECT_TRUE(player.streamedLabels.Has(near));
  EXPECT_FALSE(player.streamedLabels.Has(otherWorld));
  EXPECT_FALSE(player.streamedLabels.Has(onPlayer));
  EXPECT_FALSE(player.streamedLabels.Has(onSelf));

  player.SetPosition({4990, 0, 0});
  player.RefreshStreaming();
  EXPECT_TRUE(player.streamedPlayers.Has(IdOf(second)));
  EXPECT_TRUE(player.streamedLabels.Has(onPlayer));
  EXPECT_FALSE(player.streamedLabels.Has(near));
  EXPECT_EQ(player.streamedLabels.count, 1);

  // One on a vehicle follows the vehicle.
  const VehicleIndex car = AddVehicle({0, 0, 0});
  const TextLabelIndex onCar = labels.Create("car", 0xFFFFFFFF, {4990, 0, 0}, 50, 0, 0);
  ASSERT_TRUE(labels.AttachToVehicle(onCar, car, {0, 0, 1}));
  player.RefreshStreaming();
  EXPECT_FALSE(player.streamedLabels.Has(onCar));
  player.SetPosition({0, 0, 0});
  player.RefreshStreaming();
  EXPECT_TRUE(player.streamedVehicles.Has(car));
  EXPECT_TRUE(player.streamedLabels.Has(onCar));
  EXPECT_FALSE(player.streamedLabels.Has(onPlayer));
}

TEST_F(PlayerStreamingTest, StreamsPickupsOfEveryWorldAndDropsThemAll) {
  StartStreaming();
  GameClient& client = Join();
  Player& player = Walker(client, {0, 0, 0});
  game_->playerPool->world[IdOf(client)] = 7;
  PickupPool& pickups = *game_->pickupPool;
  const PickupIndex everywhere = pickups.Create(1240, 2, {0, 0, 500}, -1);
  const PickupIndex here = pickups.Create(1240, 2, {10, 0, 0}, 7);
  const PickupIndex elsewhere = pickups.Create(1240, 2, {10, 0, 0}, 0);

  player.RefreshStreaming();
  EXPECT_TRUE(player.streamedPickups.Has(everywhere));
  EXPECT_TRUE(player.streamedPickups.Has(here));
  EXPECT_FALSE(player.streamedPickups.Has(elsewhere));
  EXPECT_EQ(player.streamedPickups.count, 2);

  player.StreamOutAllPickups();
  EXPECT_EQ(player.streamedPickups.count, 0);
  EXPECT_FALSE(player.streamedPickups.Has(everywhere));
}

TEST_F(PlayerStreamingTest, SendsMarkersOfThePlayersInTheGameEveryTwoAndAHalfSeconds) {
  StartStreaming();
  GameClient& receiver = Join("127.0.0.2");
  GameClient& walker = Join("127.0.0.3");
  GameClient& hidden = Join("127.0.0.4");
  ASSERT_EQ(IdOf(receiver), 0);
  ASSERT_EQ(IdOf(walker), 1);
  ASSERT_EQ(IdOf(hidden), 2);
  // A bot has no marker on anybody's map.
  ASSERT_TRUE(game_->playerPool->AddPlayer(3, "Bot", nullptr, nullptr, true));
  Player& player = Walker(receiver, {0, 0, 0});
  // Cut toward zero, and held to 16 bits.
  Walker(walker, {1.9f, -2.9f, 200000});
  Walker(hidden, {0, 0, 0});
  game_->playerPool->world[IdOf(hidden)] = 5;

  EXPECT_EQ(MarkersOf(receiver),
            (Bytes{208, 2, 0, 0, 0, 1, 0, 0x80, 0x80, 0x7F, 0x7F, 0xFF, 0xBF, 0x81, 0x00, 0x00}));

  // Not again within 2500 ms.
  player.lastMarkersMs = GameServer::GetTime() - 2500;
  player.SendMarkers();
  Settle(receiver);
  EXPECT_FALSE(std::any_of(
      receiver.Messages().begin(), receiver.Messages().end(), [](const ClientMessage& message) {
        return !message.bytes.empty() && message.bytes[0] == ID_MARKER_POSITIONS;
      }));

  // With the radius limited, a player beyond it has no place on the map.
  game_->world.markerRadiusLimited = true;
  game_->world.markerRadius = 3;
  EXPECT_EQ(MarkersOf(receiver), (Bytes{208, 2, 0, 0, 0, 1, 0, 0x01, 0x00, 0x00}));
}

TEST_F(PlayerStreamingTest, CountsTheMarkersOfABotAsItListsThem) {
  StartStreaming();
  GameClient& standing = Join("127.0.0.2");
  GameClient& walker = Join("127.0.0.3");
  GameClient& bot = JoinBot("127.0.0.4");
  ASSERT_EQ(IdOf(standing), 0);
  ASSERT_EQ(IdOf(walker), 1);
  ASSERT_EQ(IdOf(bot), 2);
  Walker(walker, {10, 20, 30});
  // The bot lists both players; a player lists the other one but not the bot.
  EXPECT_EQ(MarkersOf(bot),
            (Bytes{208, 2, 0, 0, 0, 0, 0, 0x00, 0x80, 0x42, 0x80, 0x05, 0x00, 0x07, 0x80, 0x00}));
  EXPECT_EQ(MarkersOf(standing),
            (Bytes{208, 1, 0, 0, 0, 1, 0, 0x85, 0x00, 0x0A, 0x00, 0x0F, 0x00, 0x00}));
}

TEST_F(PlayerStreamingTest, RaisesEachCheckpointEventOnceOnTheWayInAndOut) {
  StartStreaming();
  GameClient& client = Join();
  const PlayerIndex id = IdOf(client);
  Player& player = Walker(client, {0, 0, 0});
  const auto enter = "gm OnPlayerEnterCheckpoint " + std::to_string(id);
  const auto leave = "gm OnPlayerLeaveCheckpoint " + std::to_string(id);

  player.SetCheckpoint({10, 0, 0}, 5);
  EXPECT_THAT(PayloadsSoFar(client, SetPlayerCheckpointRpc),
              ElementsAre(Bytes{0, 0, 0x20, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x40}));

  player.ApplyNewPosition({10, 0, 3}, false);
  player.ApplyNewPosition({11, 0, 3}, false);
  // Height counts.
  player.ApplyNewPosition({10, 0, 6}, false);
  player.ApplyNewPosition({10, 0, 7}, false);
  EXPECT_THAT(Printed(), ElementsAre(enter, leave));

  // A new checkpoint while inside is entered anew.
  player.ApplyNewPosition({10, 0, 0}, false);
  player.SetCheckpoint({10, 0, 1}, 5);
  player.ApplyNewPosition({10, 0, 0}, false);
  EXPECT_THAT(Printed(), ElementsAre(enter, enter));

  player.ToggleCheckpoint(false);
  player.ApplyNewPosition({100, 0, 0}, false);
  EXPECT_THAT(Printed(), IsEmpty());
  EXPECT_THAT(PayloadsSoFar(client, DisablePlayerCheckpointRpc), ElementsAre(Bytes{}));
}

TEST_F(PlayerStreamingTest, RaisesTheRaceCheckpointEventsAndSendsItsPlace) {
  StartStreaming();
  GameClient& client = Join();
  const PlayerIndex id = IdOf(client);
  Player& player = Walker(client, {0, 0, 0});

  player.SetRaceCheckpoint(3, {2, 0, 0}, {0, 0, 1}, 4);
  player.ApplyNewPosition({1, 0, 0}, false);
  player.ApplyNewPosition({7, 0, 0}, false);
  EXPECT_THAT(Printed(), ElementsAre("gm OnPlayerEnterRaceCheckpoint " + std::to_string(id),
                                     "gm OnPlayerLeaveRaceCheckpoint " + std::to_string(id)));
  player.ToggleRaceCheckpoint(false);
  EXPECT_THAT(PayloadsSoFar(client, SetPlayerRaceCheckpointRpc),
              ElementsAre(Bytes{3, 0, 0, 0, 0x40, 0, 0, 0, 0,    0,    0, 0, 0,    0,   0,
                                0, 0, 0, 0, 0,    0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x40}));
  EXPECT_THAT(PayloadsSoFar(client, DisablePlayerRaceCheckpointRpc), ElementsAre(Bytes{}));
}

TEST_F(PlayerStreamingTest, APlayerRemovedOnEnteringACheckpointIsNotTestedAgainstTheRace) {
  StartStreaming("OnPlayerEnterCheckpoint");
  GameClient& client = Join();
  const PlayerIndex id = IdOf(client);
  Player& player = Walker(client, {0, 0, 0});
  player.SetCheckpoint({0, 0, 0}, 5);
  player.SetRaceCheckpoint(0, {0, 0, 0}, {0, 0, 0}, 5);

  player.ApplyNewPosition({1, 0, 0}, false);
  EXPECT_FALSE(game_->playerPool->IsConnected(id));
  EXPECT_THAT(Printed(), ElementsAre("gm OnPlayerEnterCheckpoint " + std::to_string(id)));
}

// One long tick must not gather the players' scans into the same later ticks: each keeps his own
// beat. One who was silent for a while starts a new beat, rather than scanning at every report
// until he has caught up.
TEST_F(PlayerStreamingTest, KeepsEachPlayersScansOnHisOwnBeat) {
  StartStreaming();
  GameClient& client = Join();
  Player& player = Walker(client, {0, 0, 0});
  ManualClock clock(GetClockUs() / 1000 * 1000);
  const NetTime startMs = GetClockMs();
  player.lastStreamingMs = startMs;

  struct Report {
    NetTime atMs;  // After the start.
    bool scans;
  };
  const Report reports[] = {
      {1060, true}, {1990, false}, {2010, true},  {2030, false},
      {8000, true}, {8020, false}, {8990, false}, {9010, true},
  };
  for (const Report& report : reports) {
    SCOPED_TRACE(report.atMs);
    // A vehicle beside him comes in exactly when a scan runs.
    const VehicleIndex vehicle = AddVehicle({1, 1, 0});
    clock.AdvanceMs(report.atMs - (GetClockMs() - startMs));
    player.ApplyNewPosition({0, 0, 0}, false);
    EXPECT_EQ(player.streamedVehicles.Has(vehicle), report.scans);
  }
}

TEST_F(PlayerStreamingTest, HoldsATeleportedPlayerUntilHeReportsANearPlaceOrFiveSecondsPass) {
  StartStreaming();
  GameClient& client = Join();
  Player& player = Walker(client, {0, 0, 0});
  const VehicleIndex atStart = AddVehicle({0, 0, 0});
  const VehicleIndex atTarget = AddVehicle({1000, 0, 0});
  player.SetCheckpoint({0, 0, 0}, 5);
  Printed();

  player.SetTeleportTarget({1000, 0, 0});
  player.lastStreamingMs = GameServer::GetTime() - 5000;
  // Still where he was: no scan and no checkpoint test, but the place is taken.
  player.ApplyNewPosition({0, 0, 0}, false);
  EXPECT_EQ(player.Position(), (Vector3{0, 0, 0}));
  EXPECT_TRUE(player.teleportHold.on);
  EXPECT_FALSE(player.streamedVehicles.Has(atStart));
  EXPECT_THAT(Printed(), IsEmpty());

  // Within the stream distance of the target, in three dimensions.
  player.ApplyNewPosition({1000, 120, 150}, false);
  EXPECT_FALSE(player.teleportHold.on);
  EXPECT_TRUE(player.streamedVehicles.Has(atTarget));

  // A hold ends after five seconds wherever he is.
  player.SetTeleportTarget({-3000, 0, 0});
  player.ApplyNewPosition({0, 0, 0}, false);
  EXPECT_TRUE(player.teleportHold.on);
  player.teleportHold.startMs -= 5000;
  player.ApplyNewPosition({0, 0, 0}, false);
  EXPECT_FALSE(player.teleportHold.on);
  EXPECT_TRUE(player.streamedVehicles.Has(atStart));
  EXPECT_FALSE(player.streamedVehicles.Has(atTarget));
}

// The scan visits only what stands near and what is streamed in; it must decide and raise exactly
// what a walk over every id would, while vehicles move, change world, come and go between scans,
// and the player stands on cell edges, far out, or nowhere at all.
TEST_F(PlayerStreamingTest, DecidesAsAWalkOverEveryIdWouldInAChangingWorld) {
  StartStreaming();
  GameClient& client = Join();
  const PlayerIndex id = IdOf(client);
  Player& player = Walker(client, {0, 0, 0});
  VehiclePool& vehicles = *game_->vehiclePool;
  PickupPool& pickups = *game_->pickupPool;
  std::mt19937 random(1234);
  constexpr float kFar = 1e30f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto anywhere = [&]() -> Vector3 {
    switch (std::uniform_int_distribution(0, 9)(random)) {
      case 0: {  // on the edge of a cell, or a hair beside it
        const float edge =
            128.0f * static_cast<float>(std::uniform_int_distribution(-5, 5)(random));
        const float hair = std::uniform_int_distribution(-1, 1)(random) * 0.001f;
        return {edge + hair, edge - hair, 0};
      }
      case 1:
        return {kFar, kFar, 0};
      case 2:
        return {nan, 0, 0};
      default:
        return {std::uniform_real_distribution(-700.0f, 700.0f)(random),
                std::uniform_real_distribution(-700.0f, 700.0f)(random), 0};
    }
  };
  const auto pickAmong = [&](int highest) {
    return std::uniform_int_distribution(0, highest)(random);
  };
  for (int made = 0; made < 300; ++made) AddVehicle(anywhere());
  for (int made = 0; made < 500; ++made) {
    pickups.Create(1240, 2, anywhere(), std::uniform_int_distribution(-1, 1)(random));
  }

  for (int round = 0; round < 80; ++round) {
    // Changes between the scans, by every road a vehicle or a pickup has.
    for (int change = 0; change < 20; ++change) {
      const int vehicleId = pickAmong(vehicles.HighestId() + 2);
      Vehicle* vehicle = vehicles.Get(vehicleId);
      switch (std::uniform_int_distribution(0, 5)(random)) {
        case 0:
          if (vehicle) vehicle->MoveTo(anywhere());
          break;
        case 1:
          if (vehicle) {
            GameMatrix matrix{};
            matrix.position = anywhere();
            vehicle->ApplyReport(kNoPlayer, matrix, 1000, 0, false);
          }
          break;
        case 2:
          if (vehicle) vehicle->Respawn();
          break;
        case 3:
          vehicles.Destroy(vehicleId);
          AddVehicle(anywhere());
          break;
        case 4:
          vehicles.SetVirtualWorld(vehicleId, std::uniform_int_distribution(0, 1)(random));
          break;
        default:
          pickups.Destroy(static_cast<PickupIndex>(pickAmong(pickups.HighestId())));
          pickups.Create(1240, 2, anywhere(), std::uniform_int_distribution(-1, 1)(random));
      }
    }
    player.SetPosition(anywhere());
    game_->playerPool->world[id] = std::uniform_int_distribution(0, 1)(random);
    Printed();

    const int32_t world = game_->playerPool->world[id];
    const float range = game_->StreamDistance() * game_->StreamDistance();
    std::vector<std::string> expected;
    for (int vehicleId = 1; vehicleId <= vehicles.HighestId(); ++vehicleId) {
      const Vehicle* vehicle = vehicles.Get(vehicleId);
      const bool wanted =
          vehicle && vehicles.world[vehicleId] == world &&
          player.SquaredDistance2D(vehicle->position.x, vehicle->position.y) <= range;
      const bool in = player.streamedVehicles.Has(vehicleId);
      if (wanted && !in) expected.push_back(Line("OnVehicleStreamIn", vehicleId, id));
      if (!wanted && in) expected.push_back(Line("OnVehicleStreamOut", vehicleId, id));
    }
    std::vector<int> expectedPickups;
    for (int pickupId = 0; pickupId <= pickups.HighestId(); ++pickupId) {
      const Vector3 place = pickups.Record(pickupId).position;
      const int32_t pickupWorld = pickups.World(pickupId);
      if (pickups.IsUsed(pickupId) && (pickupWorld == kAllWorlds || pickupWorld == world) &&
          player.SquaredDistance2D(place.x, place.y) <= range) {
        expectedPickups.push_back(pickupId);
      }
    }

    player.RefreshStreaming();
    ASSERT_EQ(Printed(), expected) << "round " << round;
    std::vector<int> streamedPickups;
    for (int pickupId = 0; pickupId < kPickupCapacity; ++pickupId) {
      if (player.streamedPickups.Has(pickupId)) streamedPickups.push_back(pickupId);
    }
    ASSERT_EQ(streamedPickups, expectedPickups) << "round " << round;
  }
}

}  // namespace
