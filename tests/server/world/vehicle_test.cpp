/*
 * Checks how a vehicle's state on the server follows from reports, setters and ticks of the pool,
 * with no client connected. Most tests start a world, add a vehicle, feed it a placement and a
 * health through ApplyReport, move the clock by hand and let Tick decide on death and respawn.
 * Those decisions depend on random draws, which SetDraws replaces with a fixed list kept in
 * globals, so a test sets its draws before it ticks. What scripts are told ends up in
 * `world.noted`, in the order in which it happened.
 */
#include "server/world/vehicle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "tests/server/world/vehicle_fixture.h"

namespace {

using ::testing::ElementsAre;

// The respawn draws of a test, in turn; the last one repeats.
std::vector<int> g_draws;
// Goes on counting after the list has run out, so it also tells how many draws were taken since
// SetDraws.
size_t g_nextDraw = 0;

int NextDraw() {
  // The index stops at the last entry: with {kPass}, the draws 0, 1 and 2 all read entry 0. The
  // list must not be empty, as `at` would throw.
  const int draw = g_draws.at(std::min(g_nextDraw, g_draws.size() - 1));
  ++g_nextDraw;
  return draw;
}

// The world must have been started, as the source is set on its vehicle pool. Calling this again
// in mid-test starts over with the new list and a count of 0.
void SetDraws(VehicleWorld& world, std::vector<int> draws) {
  g_draws = std::move(draws);
  g_nextDraw = 0;
  world.Vehicles().SetRandomSource(NextDraw);
}

// A draw of 0 lets a tick carry out the respawn check that the draw guards; 1 makes the tick skip
// it.
constexpr int kPass = 0;
constexpr int kMiss = 1;

// Only the up row and the position vary. The other rows stay fixed, so the result need not be a
// true rotation, which is enough where just the heading or the position is looked at.
GameMatrix Facing(Vector3 up, Vector3 position) {
  GameMatrix matrix{};
  matrix.right = {1, 0, 0};
  matrix.up = up;
  matrix.at = {0, 0, 1};
  matrix.position = position;
  return matrix;
}

// Filterscript events are noted with tag 1 and the gamemode's with tag 2.
ScriptBuilder NotingScript(cell tag, cell result = 1) {
  // The numbers 2 and 1 below are how many parameters get noted: a death has the vehicle and its
  // killer, a spawn only the vehicle.
  ScriptBuilder script;
  NotingPublic(script, "OnVehicleDeath", tag, 2, result);
  NotingPublic(script, "OnVehicleSpawn", tag, 1, result);
  return script;
}

TEST(Vehicle, StandsAtItsSpawnPointWithNothingSet) {
  VehicleWorld world;
  world.Start();
  const VehicleIndex id = world.Vehicles().Create(560, {1, 2, 3}, 45, 6, 7, 8000);
  const Vehicle& vehicle = *world.Vehicles().Get(id);
  EXPECT_EQ(vehicle.position, (Vector3{1, 2, 3}));
  // The rows of the matrix stay zero until the first report; the heading is held in spawnAngle
  // until then.
  EXPECT_EQ(vehicle.placement, (GameMatrix{{}, {}, {}, {1, 2, 3}}));
  EXPECT_EQ(vehicle.spawnAngle, 45);
  EXPECT_EQ(vehicle.spawnColour1, 6);
  EXPECT_EQ(vehicle.spawnColour2, 7);
  EXPECT_EQ(vehicle.respawnDelayMs, 8000);
  EXPECT_EQ(vehicle.health, 1000);
  EXPECT_EQ(vehicle.driver, kNoPlayer);
  EXPECT_EQ(vehicle.killer, kNoPlayer);
  EXPECT_EQ(vehicle.trailer, 0);
  EXPECT_FALSE(vehicle.HasParams());
  EXPECT_FALSE(vehicle.HasModifications());
  EXPECT_EQ(int32_t{vehicle.mods.colour1}, -1);
  EXPECT_EQ(int32_t{vehicle.mods.colour2}, -1);
  // The clock stands still unless a test advances it, so the two times can be compared exactly.
  EXPECT_EQ(vehicle.spawnMs, GameServer::GetTime());
}

TEST(Vehicle, TakesATrailerOnlyWithAnIdOfTheRange) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle();
  // Ids from 1 to 1999 are kept as reported, even though no vehicle 1999 exists here. Anything
  // above becomes 0, which means no trailer.
  const std::pair<uint16_t, VehicleIndex> cases[] = {
      {0, 0}, {1, 1}, {1999, 1999}, {2000, 0}, {0xFFFF, 0}};
  for (const auto& [reported, kept] : cases) {
    ASSERT_TRUE(vehicle.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {}), 900, reported, true));
    EXPECT_EQ(vehicle.trailer, kept) << reported;
  }
}

TEST(Vehicle, AReportFromAnOccupantCountsAsUseAndCarriesItsHealth) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle();
  world.clock->AdvanceMs(500);
  const GameMatrix moved = Facing({-1, 0, 0}, {10, 20, 30});
  // The last argument says that the report comes from an occupant. With kNoPlayer as the reporter,
  // nobody needs to have the vehicle streamed in.
  ASSERT_TRUE(vehicle.ApplyReport(kNoPlayer, moved, 640, 0, true));
  EXPECT_EQ(vehicle.placement, moved);
  EXPECT_EQ(vehicle.position, (Vector3{10, 20, 30}));
  EXPECT_EQ(vehicle.health, 640);
  EXPECT_TRUE(vehicle.usedSinceSpawn);
  EXPECT_EQ(vehicle.lastUsedMs, GameServer::GetTime());
  EXPECT_FALSE(vehicle.dead);
}

TEST(Vehicle, APushKeepsItsHealthButAReportedDeathStands) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle();
  // Without an occupant the placement is taken, but the reported 700 is dropped and the vehicle
  // does not count as used.
  ASSERT_TRUE(vehicle.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {5, 5, 5}), 700, 0, false));
  EXPECT_EQ(vehicle.health, 1000);
  EXPECT_FALSE(vehicle.usedSinceSpawn);
  EXPECT_EQ(vehicle.position, (Vector3{5, 5, 5}));
  // A health of 0 still marks the vehicle as dead, while the stored health stays at 1000; so
  // `dead` cannot be derived from `health`.
  ASSERT_TRUE(vehicle.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {5, 5, 5}), 0, 0, false));
  EXPECT_TRUE(vehicle.dead);
  EXPECT_EQ(vehicle.killer, kNoPlayer);
  EXPECT_EQ(vehicle.health, 1000);
}

TEST(Vehicle, IgnoresAReportFromAPlayerWhoIsNotThere) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle();
  // None of these players is connected. The health of 0 and the trailer 3 would leave traces if
  // any part of the report were applied before the player is checked.
  for (const PlayerIndex player : {0, 5, 999, 1000}) {
    EXPECT_FALSE(vehicle.ApplyReport(player, Facing({0, 1, 0}, {9, 9, 9}), 0, 3, true));
  }
  EXPECT_EQ(vehicle.position, (Vector3{}));
  EXPECT_EQ(vehicle.driver, kNoPlayer);
  EXPECT_FALSE(vehicle.dead);
  EXPECT_EQ(vehicle.trailer, 0);
}

TEST(Vehicle, RaisesItsDeathOnceAndRespawnsTenSecondsLater) {
  VehicleWorld world;
  world.Start(NotingScript(2), NotingScript(1));
  // The delay of -1 rules out a respawn for idling, so the one seen here can come only from the
  // death.
  Vehicle& vehicle = world.AddVehicle(-1);
  SetDraws(world, {kPass});
  // A health below 0 counts as a death just as 0 does.
  vehicle.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {50, 0, 0}), -5, 0, true);
  world.game->vehiclePool->Tick(0);
  world.game->vehiclePool->Tick(0);
  // Two ticks give one event per script, the filterscript's first. The killer 0xFFFF is kNoPlayer
  // as the script sees it.
  EXPECT_THAT(world.noted, ElementsAre(ElementsAre(1, 1, 0xFFFF), ElementsAre(2, 1, 0xFFFF)));
  EXPECT_TRUE(vehicle.deathHandled);

  world.noted.clear();
  // Exactly 10000 ms are not enough; the respawn needs one more.
  world.clock->AdvanceMs(10000);
  world.Vehicles().Tick(0);
  EXPECT_TRUE(vehicle.dead);
  world.clock->AdvanceMs(1);
  // The time is up, but a missed draw puts the respawn off to a later tick.
  SetDraws(world, {kMiss});
  world.Vehicles().Tick(0);
  EXPECT_TRUE(vehicle.dead);
  SetDraws(world, {kPass});
  world.Vehicles().Tick(0);
  EXPECT_FALSE(vehicle.dead);
  EXPECT_EQ(vehicle.position, (Vector3{}));
  EXPECT_EQ(vehicle.health, 1000);
  EXPECT_THAT(world.noted, ElementsAre(ElementsAre(1, 1), ElementsAre(2, 1)));
}

// The idle test runs on its own draw, and only while the death is not yet handled.
TEST(Vehicle, TheIdleDrawComesBeforeTheDeath) {
  VehicleWorld world;
  world.Start(NotingScript(2), NotingScript(1));
  Vehicle& vehicle = world.AddVehicle(5000);
  vehicle.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {}), 0, 0, true);
  // No time has passed, so the idle test finds nothing to do, but a passing draw uses up the tick
  // and the death has to wait. With a miss, the next tick gets to it.
  SetDraws(world, {kPass});
  world.Vehicles().Tick(0);
  EXPECT_FALSE(vehicle.deathHandled);
  SetDraws(world, {kMiss});
  world.Vehicles().Tick(0);
  EXPECT_TRUE(vehicle.deathHandled);
  EXPECT_EQ(world.noted.size(), 2u);
}

TEST(Vehicle, RespawnsWhenLeftIdleForItsDelay) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle(3000);
  SetDraws(world, {kPass});
  vehicle.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {80, 0, 0}), 500, 0, true);
  // The delay is only 3000, yet nothing happens before 10000 ms: a vehicle must also have existed
  // that long since its spawn.
  world.clock->AdvanceMs(9999);
  world.Vehicles().Tick(0);
  EXPECT_EQ(vehicle.position.x, 80);
  world.clock->AdvanceMs(1);
  world.Vehicles().Tick(0);
  EXPECT_EQ(vehicle.position.x, 0);
  EXPECT_FALSE(vehicle.usedSinceSpawn);

  // Used again just now: the delay counts from the last use.
  world.clock->AdvanceMs(20000);
  vehicle.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {80, 0, 0}), 500, 0, true);
  // The spawn is more than 20 seconds back by now, so only the delay counts: 2999 ms after the
  // last use is too early, 3000 is enough.
  world.clock->AdvanceMs(2999);
  world.Vehicles().Tick(0);
  EXPECT_EQ(vehicle.position.x, 80);
  world.clock->AdvanceMs(1);
  world.Vehicles().Tick(0);
  EXPECT_EQ(vehicle.position.x, 0);
}

TEST(Vehicle, IsNeverRespawnedForIdlingWhenRailedPushedOrWithoutADelay) {
  VehicleWorld world;
  world.Start();
  SetDraws(world, {kPass});
  // Each of the three lacks one condition: the train runs on rails, the second was only pushed and
  // so is not used, and the third has no delay. With every draw passing, nothing else holds the
  // respawn back.
  Vehicle& train = world.AddVehicle(1000, 537);
  Vehicle& pushed = world.AddVehicle(1000);
  Vehicle& noDelay = world.AddVehicle(-1);
  train.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {80, 0, 0}), 500, 0, true);
  pushed.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {80, 0, 0}), 500, 0, false);
  noDelay.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {80, 0, 0}), 500, 0, true);
  world.clock->AdvanceMs(60000);
  for (int tick = 0; tick < 3; ++tick) world.Vehicles().Tick(0);
  for (const Vehicle* vehicle : {&train, &pushed, &noDelay}) {
    EXPECT_EQ(vehicle->position.x, 80) << vehicle->id;
  }
  // The check itself turns down a rail vehicle, also when it is called without a tick.
  EXPECT_FALSE(train.CheckIdleRespawn());
}

// A parked vehicle's tick could find nothing, so it takes no draw from the others; once used it
// draws again.
TEST(Vehicle, AParkedVehicleDrawsNothingUntilItIsUsed) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle(3000);
  SetDraws(world, {kMiss});
  world.clock->AdvanceMs(60000);
  for (int tick = 0; tick < 3; ++tick) world.Vehicles().Tick(0);
  // The count would have risen even for a draw that missed.
  EXPECT_EQ(g_nextDraw, 0u);

  vehicle.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {80, 0, 0}), 500, 0, true);
  world.Vehicles().Tick(0);
  EXPECT_EQ(g_nextDraw, 1u);
}

TEST(Vehicle, WorksWithoutScriptHosts) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle(-1);
  SetDraws(world, {kPass});
  vehicle.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {80, 0, 0}), 0, 0, true);
  // With no scripts loaded there is nobody to tell of the death, which must still be marked as
  // handled for the respawn to follow.
  world.Vehicles().Tick(0);
  EXPECT_TRUE(vehicle.deathHandled);
  world.clock->AdvanceMs(10001);
  world.Vehicles().Tick(0);
  EXPECT_FALSE(vehicle.dead);
}

// A script may destroy the vehicle, or make another in its place, from inside its death.
TEST(Vehicle, SurvivesItsDestructionInsideItsDeath) {
  for (const bool inFilterScript : {true, false}) {
    ScriptBuilder destroying;
    // By the time CreateVehicle runs, id 1 is free again, so the new vehicle takes it while the
    // death of the old one is still being raised.
    destroying.Public("OnVehicleDeath")
        .Call("Note", 9, Param(0))
        .Call("DestroyVehicle", Param(0))
        .Call("CreateVehicle", 401)
        .Return(1);
    VehicleWorld world;
    // Start takes the gamemode first and the filterscript second, but events reach the
    // filterscript first.
    world.Start(inFilterScript ? NotingScript(2) : destroying,
                inFilterScript ? destroying : NotingScript(1));
    world.AddVehicle(-1);
    SetDraws(world, {kPass});
    // The vehicle is fetched by id and no reference is kept, as it would dangle after the tick.
    world.Vehicles().Get(1)->ApplyReport(kNoPlayer, Facing({0, 1, 0}, {}), 0, 0, true);
    world.Vehicles().Tick(0);
    // The event still reaches the rest of the scripts.
    EXPECT_EQ(world.noted.size(), 2u) << inFilterScript;
    EXPECT_EQ(world.noted.front().front(), inFilterScript ? 9 : 1);
    // The vehicle that took the id is not the one whose death was handled.
    ASSERT_NE(world.Vehicles().Get(1), nullptr);
    EXPECT_EQ(world.Vehicles().Get(1)->model, 401);
    // Had the pool gone on writing to whatever holds id 1 after the event, the new vehicle would
    // carry marks of the old one's death.
    EXPECT_FALSE(world.Vehicles().Get(1)->dead);
  }
}

TEST(Vehicle, RespawnKeepsDriverTrailerPlateSirenAndInterior) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle();
  // A health of 0 makes the vehicle dead, so the respawn has that to clear as well.
  vehicle.ApplyReport(kNoPlayer, Facing({-1, 0, 0}, {4, 4, 4}), 0, 77, true);
  vehicle.velocity = {1, 2, 3};
  vehicle.interior = 3;
  vehicle.SetNumberPlate("VELK");
  vehicle.EnableSiren();
  vehicle.SetSirenState(kNoPlayer, 1);
  vehicle.AddComponent(kNoPlayer, 1010);
  vehicle.SetPaintjob(kNoPlayer, 2);
  vehicle.SetColor(kNoPlayer, 5, 6);
  vehicle.SetDamageStatus(kNoPlayer, 1, 2, 3, 4);
  vehicle.SetParams({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  world.clock->AdvanceMs(1234);

  vehicle.Respawn();
  // The rows are back to zero, as for a vehicle that was never reported, so its heading is the
  // spawn angle again.
  EXPECT_EQ(vehicle.placement, (GameMatrix{{}, {}, {}, {}}));
  EXPECT_EQ(vehicle.velocity, (Vector3{}));
  EXPECT_EQ(vehicle.health, 1000);
  EXPECT_FALSE(vehicle.dead || vehicle.deathHandled || vehicle.usedSinceSpawn);
  EXPECT_FALSE(vehicle.HasModifications());
  EXPECT_FALSE(vehicle.HasParams());
  EXPECT_EQ(vehicle.damageA + vehicle.damageB + vehicle.damageC + vehicle.damageD, 0u);
  EXPECT_EQ(vehicle.spawnMs, GameServer::GetTime());
  EXPECT_EQ(vehicle.lastUsedMs, GameServer::GetTime());

  EXPECT_EQ(vehicle.driver, kNoPlayer);
  // From here on come the values that the respawn leaves as they were.
  EXPECT_EQ(vehicle.trailer, 77);
  EXPECT_EQ(vehicle.numberPlate, "VELK");
  EXPECT_TRUE(vehicle.sirenAllowed);
  EXPECT_EQ(vehicle.sirenState, 1);
  EXPECT_EQ(vehicle.interior, 3);
}

TEST(Vehicle, HeadsAsItsUpRowOrItsSpawnAngle) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = *world.Vehicles().Get(world.Vehicles().Create(400, {}, 33, 0, 0, 0));
  EXPECT_EQ(vehicle.GetZAngle(), 33);
  const std::pair<Vector3, float> cases[] = {
      {{0, 1, 0}, 0}, {{-1, 0, 0}, 90}, {{0, -1, 0}, 180}, {{1, 0, 0}, 270}, {{0, 0, 1}, 33}};
  for (const auto& [up, angle] : cases) {
    vehicle.ApplyReport(kNoPlayer, Facing(up, {}), 1000, 0, true);
    EXPECT_FLOAT_EQ(vehicle.GetZAngle(), angle) << up.x << " " << up.y;
  }
}

// Zero rows would give (0.5, 0.5, 0.5, 0.5) whatever the heading.
TEST(Vehicle, ANeverReportedVehicleIsTurnedByItsSpawnAngle) {
  VehicleWorld world;
  world.Start();
  const Vehicle& vehicle = *world.Vehicles().Get(world.Vehicles().Create(400, {}, 90, 0, 0, 0));
  GameMatrix turned{};
  MatrixFromEuler(0, 0, std::numbers::pi_v<float> / 2, turned);
  const Quaternion expected = QuaternionFromMatrix(turned);
  const Quaternion rotation = vehicle.GetRotationQuat();
  EXPECT_FLOAT_EQ(rotation.w, expected.w);
  EXPECT_FLOAT_EQ(rotation.z, expected.z);
  // A quarter turn about z gives cos 45° = sqrt(0.5) for w and the same size for z, whose sign
  // depends on the direction of turning.
  EXPECT_NEAR(rotation.w, std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(std::abs(rotation.z), std::sqrt(0.5f), 1e-6);
  // The rotation is worked out from the spawn angle without being written back into the placement.
  EXPECT_EQ(vehicle.placement.right, (Vector3{}));
  EXPECT_EQ(vehicle.placement.up, (Vector3{}));

  Vehicle& reported = world.AddVehicle();
  const GameMatrix matrix = Facing({0, 1, 0}, {});
  reported.ApplyReport(kNoPlayer, matrix, 1000, 0, true);
  EXPECT_EQ(reported.GetRotationQuat(), QuaternionFromMatrix(matrix));
}

TEST(Vehicle, KeepsAPlateOfAtMost32Characters) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle();
  EXPECT_TRUE(vehicle.SetNumberPlate(std::string(32, 'A')));
  // A plate that is too long is refused whole, not cut, and the old one stays. An empty plate is
  // allowed.
  EXPECT_FALSE(vehicle.SetNumberPlate(std::string(33, 'B')));
  EXPECT_EQ(vehicle.numberPlate, std::string(32, 'A'));
  EXPECT_TRUE(vehicle.SetNumberPlate(""));
  EXPECT_EQ(vehicle.numberPlate, "");
}

TEST(Vehicle, MeasuresDistancesFromItsPosition) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle();
  vehicle.ApplyReport(kNoPlayer, Facing({0, 1, 0}, {3, 4, 12}), 1000, 0, true);
  // From (3, 4, 12) to the origin it is sqrt(9 + 16 + 144) = 13. The squared forms take no root:
  // 144 for the height alone, and 9 + 16 = 25 when the height is left out.
  EXPECT_FLOAT_EQ(vehicle.DistanceToPoint({}), 13);
  EXPECT_FLOAT_EQ(vehicle.SquaredDistanceToPoint({3, 4, 0}), 144);
  EXPECT_FLOAT_EQ(vehicle.SquaredDistance2D(0, 0), 25);
}

TEST(Vehicle, KnowsRailVehiclesAndTrainEngines) {
  VehicleWorld world;
  world.Start();
  // Each case gives the model, whether it runs on rails and whether it is an engine. Models 569,
  // 570 and 449 are on rails without being engines, so one answer does not stand for the other.
  const std::tuple<int, bool, bool> cases[] = {{537, true, true},  {538, true, true},
                                               {569, true, false}, {570, true, false},
                                               {449, true, false}, {400, false, false}};
  for (const auto& [model, rail, engine] : cases) {
    const Vehicle& vehicle = world.AddVehicle(0, model);
    EXPECT_EQ(vehicle.IsRailVehicle(), rail) << model;
    EXPECT_EQ(vehicle.IsTrainEngine(), engine) << model;
  }
}

}  // namespace
