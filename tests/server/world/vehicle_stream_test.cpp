// What clients receive of vehicles: the stream-in record and its followers, and each change as
// the vehicle's streamers see it, in the bytes of the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "server/world/vehicle.h"
#include "tests/server/world/vehicle_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

// The health 500 of vehicle 1, which marks the end of what a test looks at.
const Bytes kHealth500 = {0x01, 0x00, 0x00, 0x00, 0xFA, 0x43};
// UpToMark drops any RPC whose id is not listed here, so a vehicle RPC missing from the list would
// go unseen even by a test that expects nothing to be sent.
constexpr uint8_t kVehicleRpcs[] = {
    SetVehicleParamsExRpc, RemoveVehicleComponentRpc, VehicleModEventRpc,
    VehicleDamageRpc,      SetVehicleNumberPlateRpc,  SetVehicleHealthRpc,
    SetVehiclePosRpc,      StreamInVehicleRpc,        StreamOutVehicleRpc,
};

// Connects clients to a running world, changes vehicles through the server's own objects and
// compares the bytes that reach each client. Await fetches a single RPC by id, while Mark followed
// by UpToMark yields everything about vehicles up to a known end. That end is what lets a test
// claim that something was not sent: without it, an empty list could just mean that the data is
// still on its way.
class VehicleStreamTest : public ::testing::Test {
 protected:
  // Time runs on by itself here while the clients are pumped; no test in this fixture moves the
  // clock by hand.
  VehicleStreamTest() : world_(VehicleWorld::Clock::Real) {}

  // The payload of the first RPC of the id that the client receives from now on.
  static Bytes Await(GameClient& client, uint8_t rpc) {
    const std::optional<ReceivedRpc> received = client.AwaitRpc(rpc);
    EXPECT_TRUE(received) << "no RPC " << int{rpc};
    // The expectation above does not stop the test, so a missing RPC becomes an empty payload,
    // which then fails the caller's comparison instead of reading an empty optional.
    return received ? received->payload : Bytes{};
  }

  // What the client has received about vehicles, in order, until the health marker of `Mark`;
  // the marker itself is left out, and everything received is taken.
  static std::vector<ReceivedRpc> UpToMark(GameClient& client) {
    // Both id and payload have to match, so another health RPC, such as the 1000 that a repair
    // sends, stays in the result. A test must not set the health to 500 itself before it calls
    // Mark.
    const auto isMarker = [](const ReceivedRpc& rpc) {
      return rpc.id == SetVehicleHealthRpc && rpc.payload == kHealth500;
    };
    // Needs a Mark made beforehand that reaches this client. If it does not come, the expectation
    // fails and the loop below returns whatever vehicle RPCs did arrive.
    EXPECT_TRUE(client.PumpUntil([&] { return std::ranges::any_of(client.Rpcs(), isMarker); }));
    std::vector<ReceivedRpc> received;
    for (const ReceivedRpc& rpc : client.Rpcs()) {
      if (isMarker(rpc)) break;
      // Clients also receive RPCs that have nothing to do with vehicles; leaving them out lets the
      // tests match the exact sequence.
      if (std::ranges::find(kVehicleRpcs, rpc.id) != std::end(kVehicleRpcs)) {
        received.push_back(rpc);
      }
    }
    // This removes the marker as well, so a second call for the same client needs a new Mark.
    client.Rpcs().clear();
    return received;
  }

  // Reduces the RPCs to their ids, so that a test can assert number and order in one matcher
  // before it indexes into the payloads.
  static std::vector<uint8_t> Ids(const std::vector<ReceivedRpc>& received) {
    std::vector<uint8_t> ids;
    for (const ReceivedRpc& rpc : received) ids.push_back(rpc.id);
    return ids;
  }

  // The marker is an ordinary health change: it needs vehicle 1 to exist, and it reaches a client
  // only if that vehicle is streamed in for him. A client who does not see it has to be checked in
  // another way.
  void Mark() { world_.Vehicles().Get(1)->SetHealth(500); }

  // Joins the clients and streams vehicle 1 in for each, taking what that sends.
  void StreamIn(std::initializer_list<GameClient*> clients) {
    for (GameClient* client : clients) {
      world_.PlayerOf(*client).StreamInVehicle(1, false);
      // Waiting for the record before clearing keeps it from arriving later, in the middle of what
      // the test looks at. Only the record is awaited, so this suits a vehicle without plate or
      // parameters, whose RPCs would follow it.
      Await(*client, StreamInVehicleRpc);
      client->Rpcs().clear();
    }
  }

  // Each test starts the world itself, because the scripts it runs with are handed to Start.
  VehicleWorld world_;
};

TEST_F(VehicleStreamTest, StreamsInTheRecordThenThePlateThenTheParams) {
  world_.Start();
  GameClient& client = world_.JoinClient("Alice");
  VehiclePool& vehicles = world_.Vehicles();
  // The colour 300 does not fit the single byte the record has for it: 300 - 256 = 44, which is
  // the 0x2C expected below.
  ASSERT_EQ(vehicles.Create(560, {1, 2, 3}, 45, 300, 7, 0), 1);
  Vehicle& vehicle = *vehicles.Get(1);
  vehicle.interior = 3;
  vehicle.EnableSiren();
  vehicle.SetHealth(250);
  vehicle.SetNumberPlate("VELK");
  // The record has one byte per component slot. 1026 travels as 0x1B, which is 27 = 1026 - 999, so
  // that 0 can stand for an empty slot.
  vehicle.AddComponent(kNoPlayer, 1026);
  vehicle.SetPaintjob(kNoPlayer, 2);
  // These colours are separate from the spawn colours 300 and 7: they close the record as two
  // 32-bit numbers, while the spawn colours sit in the middle as single bytes.
  vehicle.SetColor(kNoPlayer, 126, 1);
  // Every byte differs, so swapped fields or a wrong byte order would show. The record carries the
  // second value ahead of the first, unlike the damage RPC, which sends them in the order of the
  // arguments.
  vehicle.SetDamageStatus(kNoPlayer, 0x01020304, 0x05060708, 9, 10);
  // The first and last values differ from the 14 between them, which shows that all 16 are sent
  // and in which order.
  vehicle.SetParams({1, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 2});

  // Nobody had the vehicle streamed in while it was changed, so the client can learn of those
  // changes only from what this call sends.
  world_.PlayerOf(client).StreamInVehicle(1, false);
  EXPECT_EQ(Await(client, StreamInVehicleRpc),
            (Bytes{0x01, 0x00,                                // vehicle id
                   0x30, 0x02, 0x00, 0x00,                    // model 560
                   0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00,  // position 1, 2,
                   0x40, 0x00, 0x00, 0x40, 0x40,              // 3
                   0x00, 0x00, 0x34, 0x42,                    // angle 45
                   0x2C, 0x07,                                // low bytes of the colours
                   0x00, 0x00, 0x7A, 0x43,                    // health 250
                   0x03,                                      // interior
                   0x08, 0x07, 0x06, 0x05,                    // damage B
                   0x04, 0x03, 0x02, 0x01,                    // damage A
                   0x09, 0x0A, 0x01,                          // C, D, siren allowed
                   0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00,  // components: 1026 in slot 3
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                   0x03,                                      // paint job 2 + 1
                   0x7E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
  // The plate goes out as the vehicle id, a length byte and the characters, with no terminator.
  EXPECT_EQ(Await(client, SetVehicleNumberPlateRpc), (Bytes{0x01, 0x00, 0x04, 'V', 'E', 'L', 'K'}));
  EXPECT_EQ(Await(client, SetVehicleParamsExRpc),
            (Bytes{0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                   0xFF, 0xFF, 0xFF, 0xFF, 0x02}));
}

TEST_F(VehicleStreamTest, StreamsInANewVehicleAloneAtItsSpawnAngle) {
  world_.Start();
  GameClient& client = world_.JoinClient("Alice");
  world_.Vehicles().Create(400, {}, 33, 1, 1, 0);
  // Three vehicles share the spawn angle 33: number 1 is never reported, number 2 is a rail
  // vehicle and number 3 an ordinary one. The last two get the same turned report.
  Vehicle& train = *world_.Vehicles().Get(world_.Vehicles().Create(537, {}, 33, 1, 1, 0));
  Vehicle& turned = *world_.Vehicles().Get(world_.Vehicles().Create(400, {}, 33, 1, 1, 0));
  // The up row (-1, 0, 0) is a heading of 90 degrees.
  GameMatrix facingWest{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {}};
  train.ApplyReport(kNoPlayer, facingWest, 1000, 0, true);
  turned.ApplyReport(kNoPlayer, facingWest, 1000, 0, true);
  for (VehicleIndex id = 1; id <= 3; ++id) world_.PlayerOf(client).StreamInVehicle(id, false);

  const Bytes angle33{0x00, 0x00, 0x04, 0x42};
  const Bytes angle90{0x00, 0x00, 0xB4, 0x42};
  // One record per vehicle, in the order of the ids. The train keeps its spawn angle in spite of
  // the report; only the third vehicle is sent with the heading it was turned to.
  for (const Bytes& angle : {angle33, angle33, angle90}) {
    const Bytes record = Await(client, StreamInVehicleRpc);
    // Stops the test before the slice below could run past a short record. The angle starts at
    // byte 18, after 2 bytes of id, 4 of model and 12 of position.
    ASSERT_EQ(record.size(), 63u);
    EXPECT_EQ(Bytes(record.begin() + 18, record.begin() + 22), angle);
  }
  // Vehicle 1 is streamed in, so the client gets this marker after anything that the three
  // stream-ins sent.
  Mark();
  // No plate and no parameters follow.
  EXPECT_THAT(UpToMark(client), IsEmpty());
}

TEST_F(VehicleStreamTest, ChangesReachEveryStreamerButTheirAuthor) {
  world_.Start();
  GameClient& author = world_.JoinClient("Alice");
  GameClient& other = world_.JoinClient("Bob");
  GameClient& away = world_.JoinClient("Carol");
  Vehicle& vehicle = world_.AddVehicle(0, 560);
  // The third client is left out on purpose and serves as the one who must hear nothing.
  StreamIn({&author, &other});

  // A change carrying a player's index is not echoed to that player, who has it already. This one
  // is missing from the author's list below, and the removal made by `other` is missing from his.
  vehicle.SetDamageStatus(author.PlayerIndex(), 1, 2, 3, 4);
  // With kNoPlayer as the author there is nobody to leave out, so both streamers receive the
  // change.
  vehicle.AddComponent(kNoPlayer, 1010);
  vehicle.SetPaintjob(kNoPlayer, 1);
  vehicle.SetColor(kNoPlayer, -1, 3);
  vehicle.RemoveComponent(other.PlayerIndex(), 1010);
  vehicle.SetParams({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  // This call names its receiver, so it arrives although he does not have the vehicle streamed in.
  vehicle.SendPositionToPlayer(away.PlayerIndex(), {10, 20, 30});
  Mark();

  // Vehicle id, then the first two values in 32 bits each and the last two in one byte each.
  const Bytes damage{0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x04};
  // The three modification events share one layout: 16 bits for the player, 0xFFFF when there is
  // none, then 32 bits each for the kind, the vehicle and two values. Here the kind is 2 and the
  // first value 0x03F2 = 1010; the second stays 0.
  const Bytes component{0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                        0x00, 0xF2, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes paintjob{0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                       0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Kind 3 uses both values. The colour -1 goes out as a signed 32-bit number, hence the four 0xFF
  // bytes.
  const Bytes colours{0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                      0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00};
  // Unlike the events above, a removal is an RPC of its own: 16 bits of vehicle id and 16 bits of
  // component.
  const Bytes removal{0x01, 0x00, 0xF2, 0x03};
  const Bytes params{0x01, 0x00, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const std::vector<ReceivedRpc> seen = UpToMark(other);
  // An assertion rather than an expectation, because the lines below index into the list.
  ASSERT_THAT(Ids(seen), ElementsAre(VehicleDamageRpc, VehicleModEventRpc, VehicleModEventRpc,
                                     VehicleModEventRpc, SetVehicleParamsExRpc));
  EXPECT_EQ(seen[0].payload, damage);
  EXPECT_EQ(seen[1].payload, component);
  EXPECT_EQ(seen[2].payload, paintjob);
  EXPECT_EQ(seen[3].payload, colours);
  EXPECT_EQ(seen[4].payload, params);
  // The damage is missing, being his own, and the removal appears in its place in the order,
  // between the colours and the parameters.
  const std::vector<ReceivedRpc> made = UpToMark(author);
  ASSERT_THAT(Ids(made), ElementsAre(VehicleModEventRpc, VehicleModEventRpc, VehicleModEventRpc,
                                     RemoveVehicleComponentRpc, SetVehicleParamsExRpc));
  EXPECT_EQ(made[3].payload, removal);
  // The one who does not see the vehicle hears of none of it: it all goes on the channel of the
  // position sent to him, so it would have come first.
  EXPECT_EQ(Await(away, SetVehiclePosRpc), (Bytes{0x01, 0x00, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00,
                                                  0xA0, 0x41, 0x00, 0x00, 0xF0, 0x41}));
  // Await has already taken the position out of this list, on which the check relies, since
  // SetVehiclePosRpc is itself one of the ids searched for.
  for (const ReceivedRpc& rpc : away.Rpcs()) {
    EXPECT_EQ(std::ranges::find(kVehicleRpcs, rpc.id), std::end(kVehicleRpcs)) << int{rpc.id};
  }
}

TEST_F(VehicleStreamTest, ARepairSendsTheHealthThenTheDamage) {
  world_.Start();
  GameClient& client = world_.JoinClient("Alice");
  Vehicle& vehicle = world_.AddVehicle();
  StreamIn({&client});
  // The vehicle is undamaged and at full health, yet both RPCs go out: a repair does not compare
  // with the old state first.
  vehicle.Repair();
  Mark();
  const std::vector<ReceivedRpc> received = UpToMark(client);
  ASSERT_THAT(Ids(received), ElementsAre(SetVehicleHealthRpc, VehicleDamageRpc));
  // 0x447A0000 is 1000 as a float. It differs from the marker's 500, so UpToMark keeps it.
  EXPECT_EQ(received[0].payload, (Bytes{0x01, 0x00, 0x00, 0x00, 0x7A, 0x44}));
  EXPECT_EQ(received[1].payload, (Bytes{0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Gamemode and filterscript refuse every modification.
ScriptBuilder Refusing() {
  ScriptBuilder script;
  // The last argument is what the event returns, and 0 is the refusal.
  NotingPublic(script, "OnVehicleMod", 0, 0, 0);
  NotingPublic(script, "OnVehiclePaintjob", 0, 0, 0);
  NotingPublic(script, "OnVehicleRespray", 0, 0, 0);
  return script;
}

TEST_F(VehicleStreamTest, ARefusedModificationIsTakenBackFromItsAuthorAlone) {
  world_.Start(Refusing(), Refusing());
  GameClient& author = world_.JoinClient("Alice");
  GameClient& other = world_.JoinClient("Bob");
  Vehicle& vehicle = world_.AddVehicle();
  StreamIn({&author, &other});
  // The call reports the refusal as false. Of the three modifications only the component is undone
  // by an RPC to its author; for the paint job and the colours he is sent nothing.
  EXPECT_FALSE(vehicle.AddComponent(author.PlayerIndex(), 1010));
  EXPECT_FALSE(vehicle.SetPaintjob(author.PlayerIndex(), 1));
  EXPECT_FALSE(vehicle.SetColor(author.PlayerIndex(), 1, 1));
  Mark();
  const std::vector<ReceivedRpc> taken = UpToMark(author);
  ASSERT_THAT(Ids(taken), ElementsAre(RemoveVehicleComponentRpc));
  EXPECT_EQ(taken[0].payload, (Bytes{0x01, 0x00, 0xF2, 0x03}));
  // The other streamer hears neither of the change nor of its removal, so the scripts have to be
  // asked before anything is passed on.
  EXPECT_THAT(UpToMark(other), IsEmpty());
}

// A script may remove the player who changed the vehicle from inside the event.
TEST_F(VehicleStreamTest, SurvivesTheKickOfTheAuthorInsideTheEvent) {
  // The index into this list is the round of the loop below, so its order must match the cases of
  // the switch.
  const char* const events[] = {"OnVehicleMod", "OnVehiclePaintjob", "OnVehicleRespray",
                                "OnVehicleDamageStatusUpdate", "OnVehicleSirenStateChange"};
  ScriptBuilder kicking;
  for (const char* event : events) {
    // The player is the first parameter of each but the damage event's second.
    const int player = std::string_view(event) == "OnVehicleDamageStatusUpdate" ? 1 : 0;
    // Returning 0 after the kick also sends the modifications down the path of a refusal, at a
    // moment when the author to take them back from is already gone.
    kicking.Public(event).Call("Kick", Param(player)).Return(0);
  }
  world_.Start(kicking, ScriptBuilder());
  Vehicle& vehicle = world_.AddVehicle();
  // Each round needs a new client, because the one before was kicked; the vehicle is the same
  // throughout.
  for (int round = 0; round < 5; ++round) {
    GameClient& client = world_.JoinClient("Player" + std::to_string(round));
    const PlayerIndex id = client.PlayerIndex();
    StreamIn({&client});
    // Puts the player in the driver's seat, so that the kick has something to clear. The report is
    // taken only because he has just had the vehicle streamed in.
    vehicle.ApplyReport(id, vehicle.placement, 1000, 0, true);
    switch (round) {
      case 0:
        EXPECT_FALSE(vehicle.AddComponent(id, 1010));
        break;
      case 1:
        EXPECT_FALSE(vehicle.SetPaintjob(id, 1));
        break;
      case 2:
        EXPECT_FALSE(vehicle.SetColor(id, 1, 2));
        break;
      case 3:
        vehicle.SetDamageStatus(id, 1, 2, 3, 4);
        break;
      default:
        vehicle.SetSirenState(id, static_cast<uint8_t>(round));
        break;
    }
    EXPECT_FALSE(world_.game->IsPlayerConnected(id)) << events[round];
    // His place as the vehicle's driver went with him.
    EXPECT_EQ(vehicle.driver, kNoPlayer) << events[round];
  }
  // Slot 5 is where component 1010 would have gone. The changes of the kicked players left nothing
  // behind.
  EXPECT_EQ(vehicle.mods.component[5], 0);
  EXPECT_EQ(vehicle.mods.paintjob, 0);
}

// Each stream-out event makes a vehicle and tries to destroy the one going, noting both results.
ScriptBuilder CreatingInStreamOut() {
  ScriptBuilder script;
  // LastResult is the value of the call just before it, so each Note has to follow directly on the
  // call it records. The first notes the vehicle, the player and the new id; the second notes
  // whether the destruction succeeded.
  script.Public("OnVehicleStreamOut")
      .Call("CreateVehicle", 401)
      .Call("Note", Param(0), Param(1), LastResult())
      .Call("DestroyVehicle", Param(0))
      .Call("Note", LastResult())
      .Return(1);
  return script;
}

TEST_F(VehicleStreamTest, ADestroyedIdStaysOutOfReachUntilEverybodyHasBeenTold) {
  world_.Start(ScriptBuilder(), CreatingInStreamOut());
  GameClient& first = world_.JoinClient("Alice");
  GameClient& second = world_.JoinClient("Bob");
  world_.AddVehicle();
  StreamIn({&first, &second});
  // The destruction raises one stream-out event per streamer, and the script runs inside each of
  // them.
  EXPECT_TRUE(world_.Vehicles().Destroy(1));
  const cell firstId = first.PlayerIndex();
  const cell secondId = second.PlayerIndex();
  // The vehicles made inside the events get ids 2 and 3, as id 1 is still held while the players
  // are being told. The nested DestroyVehicle calls return 0. If id 1 were given out early, the
  // second player's stream-out could hit the new vehicle.
  EXPECT_THAT(world_.noted, ElementsAre(ElementsAre(1, firstId, 2), ElementsAre(0),
                                        ElementsAre(1, secondId, 3), ElementsAre(0)));
  for (GameClient* client : {&first, &second}) {
    EXPECT_EQ(Await(*client, StreamOutVehicleRpc), (Bytes{0x01, 0x00}));
    EXPECT_FALSE(world_.PlayerOf(*client).streamedVehicles.Has(1));
  }
  // Only now is the id free again.
  EXPECT_FALSE(world_.Vehicles().IsUsed(1));
  EXPECT_EQ(world_.Vehicles().Get(2)->model, 401);
  // The count of the destroyed model went down exactly once, in spite of the nested attempts to
  // destroy it.
  EXPECT_EQ(world_.Vehicles().ModelUseCount(400), 0);
  EXPECT_EQ(world_.Vehicles().ModelUseCount(401), 2);
}

TEST_F(VehicleStreamTest, ARespawnStreamsTheVehicleOutForEverybody) {
  ScriptBuilder noting;
  NotingPublic(noting, "OnVehicleStreamOut", 1, 2, 1);
  NotingPublic(noting, "OnVehicleSpawn", 2, 1, 1);
  world_.Start(ScriptBuilder(), noting);
  GameClient& client = world_.JoinClient("Alice");
  Vehicle& vehicle = world_.AddVehicle();
  StreamIn({&client});
  vehicle.Respawn();
  EXPECT_EQ(Await(client, StreamOutVehicleRpc), (Bytes{0x01, 0x00}));
  // The stream-out, noted with tag 1, comes before the spawn event with tag 2, so a script hears
  // of the spawn when nobody has the vehicle streamed in any more.
  EXPECT_THAT(world_.noted,
              ElementsAre(ElementsAre(1, 1, client.PlayerIndex()), ElementsAre(2, 1)));
  // The respawn does not stream the vehicle in again by itself.
  EXPECT_EQ(world_.PlayerOf(client).streamedVehicles.count, 0);
}

TEST_F(VehicleStreamTest, ARespawnEndsWhenAStreamOutDestroysTheVehicle) {
  ScriptBuilder destroying;
  destroying.Public("OnVehicleStreamOut").Call("DestroyVehicle", Param(0)).Return(1);
  NotingPublic(destroying, "OnVehicleSpawn", 2, 1, 1);
  world_.Start(ScriptBuilder(), destroying);
  GameClient& first = world_.JoinClient("Alice");
  GameClient& second = world_.JoinClient("Bob");
  Vehicle& vehicle = world_.AddVehicle();
  StreamIn({&first, &second});
  // The script destroys the vehicle during this call, so the reference is dead afterwards. The
  // checks below go through the pool and the players only.
  vehicle.Respawn();
  // A spawn event would have been noted with tag 2; none is raised for a vehicle that no longer
  // exists.
  EXPECT_THAT(world_.noted, IsEmpty());
  EXPECT_EQ(world_.Vehicles().Count(), 0);
  // The second player is streamed out as well, although the vehicle was destroyed during the event
  // for one of them.
  for (GameClient* client : {&first, &second}) {
    EXPECT_FALSE(world_.PlayerOf(*client).streamedVehicles.Has(1));
  }
}

TEST_F(VehicleStreamTest, TheEndOfThePoolStreamsOutEveryVehicle) {
  world_.Start();
  GameClient& client = world_.JoinClient("Alice");
  world_.AddVehicle();
  world_.AddVehicle();
  for (VehicleIndex id = 1; id <= 2; ++id) world_.PlayerOf(client).StreamInVehicle(id, false);
  EXPECT_EQ(world_.PlayerOf(client).streamedVehicles.count, 2);
  // Ends the pool while the players live on. They keep their own record of streamed vehicles,
  // which would otherwise go on naming vehicles that are gone.
  world_.game->vehiclePool.reset();
  EXPECT_EQ(world_.PlayerOf(client).streamedVehicles.count, 0);
  EXPECT_FALSE(world_.PlayerOf(client).streamedVehicles.Has(1));
}

TEST_F(VehicleStreamTest, TakesReportsOnlyFromAPlayerWhoSeesTheVehicle) {
  world_.Start();
  GameClient& client = world_.JoinClient("Alice");
  Vehicle& vehicle = world_.AddVehicle();
  const GameMatrix moved{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}};
  const PlayerIndex id = client.PlayerIndex();
  // A refused report changes nothing: no driver is set, although the report claims to come from an
  // occupant.
  EXPECT_FALSE(vehicle.ApplyReport(id, moved, 900, 0, true));
  EXPECT_EQ(vehicle.driver, kNoPlayer);
  StreamIn({&client});
  // The same report with a health of 0 is taken once the vehicle is streamed in, and makes its
  // sender both driver and killer.
  EXPECT_TRUE(vehicle.ApplyReport(id, moved, 0, 0, true));
  EXPECT_EQ(vehicle.driver, id);
  EXPECT_EQ(vehicle.position, (Vector3{5, 6, 7}));
  EXPECT_EQ(vehicle.killer, id);
}

TEST_F(VehicleStreamTest, KnowsWhoSitsInIt) {
  world_.Start();
  GameClient& client = world_.JoinClient("Alice");
  Vehicle& vehicle = world_.AddVehicle();
  Player& player = world_.PlayerOf(client);
  // Each case gives the player's state, the vehicle he is in, and whether vehicle 1 then counts as
  // occupied and as driven. State and vehicle must both fit: a driver of vehicle 2 does not count,
  // nor does a spectator whose vehicle is still 1.
  const std::tuple<PlayerState, VehicleIndex, bool, bool> cases[] = {
      {PlayerState::Driver, 1, true, true},       {PlayerState::Passenger, 1, true, false},
      {PlayerState::OnFoot, 1, false, false},     {PlayerState::Driver, 2, false, false},
      {PlayerState::Spectating, 1, false, false},
  };
  for (const auto& [state, in, occupied, driven] : cases) {
    player.SetState(state);
    player.vehicle = in;
    EXPECT_EQ(vehicle.IsOccupied(), occupied) << static_cast<int>(state) << " in " << in;
    EXPECT_EQ(vehicle.HasDriver(), driven) << static_cast<int>(state) << " in " << in;
  }
}

TEST_F(VehicleStreamTest, FindsTheNearestPlayerWhoMayReportIt) {
  world_.Start();
  GameClient& near = world_.JoinClient("Alice");
  GameClient& nearer = world_.JoinClient("Bob");
  GameClient& far = world_.JoinClient("Carol");
  world_.AddVehicle();
  StreamIn({&near, &nearer, &far});
  const auto place = [&](GameClient& client, PlayerState state, Vector3 position) {
    world_.PlayerOf(client).SetState(state);
    world_.PlayerOf(client).SetPosition(position);
  };
  // The vehicle stands at the origin, so the distances are 30, 20 and 99999.
  place(near, PlayerState::OnFoot, {0, 30, 0});
  place(nearer, PlayerState::Driver, {0, 0, 20});
  place(far, PlayerState::OnFoot, {99999, 0, 0});
  VehiclePool& vehicles = world_.Vehicles();
  EXPECT_EQ(vehicles.GetNearestPlayer(1), nearer.PlayerIndex());
  // Id 2 is within the range but not in use, and 2000 lies just past the last id; neither gives a
  // player.
  EXPECT_EQ(vehicles.GetNearestPlayer(2), kNoPlayer);
  EXPECT_EQ(vehicles.GetNearestPlayer(2000), kNoPlayer);

  // The first found wins a tie.
  place(nearer, PlayerState::Driver, {0, -30, 0});
  // Both are 30 away now.
  EXPECT_EQ(vehicles.GetNearestPlayer(1), near.PlayerIndex());
  // From here on the candidates drop out one by one: a player without a state, then a spectator,
  // then an NPC, each time leaving the next one as the answer.
  place(near, PlayerState::None, {0, 30, 0});
  EXPECT_EQ(vehicles.GetNearestPlayer(1), nearer.PlayerIndex());
  place(nearer, PlayerState::Spectating, {0, 30, 0});
  EXPECT_EQ(vehicles.GetNearestPlayer(1), far.PlayerIndex());
  world_.game->playerPool->npc[far.PlayerIndex()] = true;
  EXPECT_EQ(vehicles.GetNearestPlayer(1), kNoPlayer);
  world_.game->playerPool->npc[far.PlayerIndex()] = false;
  // The limit itself is outside: 99999 was still found above, while 100000 is not.
  place(far, PlayerState::OnFoot, {100000, 0, 0});
  EXPECT_EQ(vehicles.GetNearestPlayer(1), kNoPlayer);
  place(far, PlayerState::OnFoot, {5, 0, 0});
  // At a distance of 5 he would be the nearest, but a player who does not have the vehicle
  // streamed in is not considered.
  world_.PlayerOf(far).StreamOutVehicle(1);
  EXPECT_EQ(vehicles.GetNearestPlayer(1), kNoPlayer);
}

TEST_F(VehicleStreamTest, ListsThePlayersWhoSeeItAndNoLeaver) {
  world_.Start();
  GameClient& first = world_.JoinClient("Alice");
  GameClient& second = world_.JoinClient("Bob");
  GameClient& third = world_.JoinClient("Carol");
  const Vehicle& vehicle = world_.AddVehicle();
  // Room for every player, so the result fits however many of them see the vehicle.
  std::array<PlayerIndex, kPlayerCapacity> buffer;
  StreamIn({&first, &third});
  EXPECT_THAT(vehicle.Streamers(buffer), ElementsAre(first.PlayerIndex(), third.PlayerIndex()));
  world_.PlayerOf(third).StreamOutVehicle(1);
  EXPECT_THAT(vehicle.Streamers(buffer), ElementsAre(first.PlayerIndex()));

  StreamIn({&second});
  // Kept apart from the client, since the same index is given out again below.
  const PlayerIndex leaver = second.PlayerIndex();
  ASSERT_TRUE(world_.game->playerPool->RemovePlayer(leaver, 1));
  EXPECT_THAT(vehicle.Streamers(buffer), ElementsAre(first.PlayerIndex()));
  // Whoever takes the leaver's id has not seen the vehicle.
  ASSERT_TRUE(world_.game->playerPool->AddPlayer(leaver, "Dave", nullptr, nullptr, false));
  EXPECT_THAT(vehicle.Streamers(buffer), ElementsAre(first.PlayerIndex()));
}

}  // namespace
