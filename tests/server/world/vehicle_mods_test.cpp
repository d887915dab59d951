/*
 * Checks the changes made to a vehicle: components, paintjob, colours, damage, siren and repair. A
 * change made for a player raises a script event first or alongside, while kNoPlayer stands for a
 * change that asks no script. The scripts built here note their tag and parameters, so the order
 * of rows in `noted` shows which host was called first and whether the second was called at all.
 * Return values do not mean the same for every event: for components, paintjobs and colours 1
 * approves, but for the siren 1 from a filterscript ends the call chain.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/world/vehicle.h"
#include "tests/server/world/vehicle_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The slots of components 1000 to 1193, sixteen to a row, as the natives' documentation lists them.
constexpr int kSlotRows[][16] = {
    {0, 0, 0, 0, 1, 1, 2, 3, 5, 5, 5, 1, 1, 4, 0, 0},
    {0, 3, 6, 6, 6, 6, 6, 0, 4, 7, 3, 3, 6, 6, 3, 3},
    {2, 2, 6, 2, 3, 6, 2, 3, 3, 3, 3, 6, 6, 6, 6, 3},
    {3, 0, 0, 3, 3, 2, 2, 2, 3, 3, 0, 6, 0, 2, 3, 3},
    {6, 6, 6, 2, 2, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7},
    {7, 7, 7, 7, 7, 7, 8, 9, 2, 6, 3, 2, 6, 3, 3, 3},
    {7, 7, 7, 3, 10, 3, 3, 2, 6, 6, 3, 3, 3, 11, 11, 1},
    {1, 6, 6, 10, 10, 10, 3, 3, 3, 3, 3, 10, 3, 10, 6, 6},
    {2, 6, 2, 2, 6, 3, 3, 6, 6, 3, 0, 0, 11, 11, 12, 13},
    {12, 13, 0, 0, 11, 11, 11, 11, 10, 10, 11, 10, 11, 10, 0, 11},
    {10, 11, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10, 10, 11},
    {10, 11, 11, 10, 11, 10, 10, 11, 11, 10, 11, 11, 10, 10, 10, 10},
    {11, 11},
};

TEST(VehicleComponents, FileEachComponentUnderItsSlot) {
  for (int component = 1000; component <= 1193; ++component) {
    const int index = component - 1000;
    // Component 1193 has index 193, which is row 12, column 1: slot 11.
    EXPECT_EQ(ComponentSlotTable(component), kSlotRows[index / 16][index % 16]) << component;
  }
  // Slot 0 is a real slot, so numbers outside the range must give -1 and not 0.
  for (const int component : {-1, 0, 999, 1194, 65535}) {
    EXPECT_EQ(ComponentSlotTable(component), -1) << component;
  }
}

TEST(VehicleComponents, FitTheirOneModelOrAny) {
  // Each row is component, model and whether they fit. 1000 fits both 400 and 560, while 1026 fits
  // 560 but not 400.
  const std::tuple<int, int, bool> cases[] = {
      {1026, 560, true}, {1026, 400, false}, {1033, 561, false}, {1000, 400, true},
      {1000, 560, true}, {1193, 576, true},  {1193, 575, false}, {1100, 534, true},
      {1121, 535, true}, {1122, 535, false}, {1087, 611, true},
  };
  for (const auto& [component, model, fits] : cases) {
    EXPECT_EQ(ComponentFitsModel(component, model), fits) << component << " on " << model;
  }
}

TEST(VehicleComponents, AScriptFitsAndRemovesThem) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle(0, 560);
  EXPECT_TRUE(vehicle.AddComponent(kNoPlayer, 1010));
  // A slot keeps the component number less 999, so that 0 can mean empty: 1010 is kept as 11 and
  // 1000 would be 1.
  EXPECT_EQ(vehicle.mods.component[5], 11);
  EXPECT_TRUE(vehicle.AddComponent(kNoPlayer, 1026));
  EXPECT_EQ(vehicle.mods.component[3], 27);
  EXPECT_TRUE(vehicle.HasModifications());
  // Taken by the checks, but kept nowhere.
  EXPECT_FALSE(vehicle.AddComponent(kNoPlayer, 1086));
  EXPECT_EQ(vehicle.mods.component[8], 0);
  // 999 and 1194 lie just outside the component range. 1100 has a slot, but is refused on model
  // 560.
  for (const int refused : {999, 1194, 1100})
    EXPECT_FALSE(vehicle.AddComponent(kNoPlayer, refused));

  // 1009 shares slot 5 with the fitted 1010. Removal must match the component itself, not just
  // find its slot occupied.
  EXPECT_FALSE(vehicle.RemoveComponent(kNoPlayer, 1009));
  EXPECT_EQ(vehicle.mods.component[5], 11);
  EXPECT_TRUE(vehicle.RemoveComponent(kNoPlayer, 1010));
  EXPECT_EQ(vehicle.mods.component[5], 0);
  EXPECT_FALSE(vehicle.RemoveComponent(kNoPlayer, 1010));
  EXPECT_FALSE(vehicle.RemoveComponent(kNoPlayer, 1086));
}

// Gamemode (tag 2) before filterscripts (tag 1); each notes player, vehicle and the values. The
// public of `destroyingEvent` destroys the vehicle as well.
ScriptBuilder ApprovingScript(cell tag, cell result, std::string_view destroyingEvent = {}) {
  // The number is the count of parameters the public notes after its tag.
  const std::pair<std::string_view, int> events[] = {
      {"OnVehicleMod", 3},
      {"OnVehiclePaintjob", 3},
      {"OnVehicleRespray", 4},
      {"OnVehicleDamageStatusUpdate", 2},
      {"OnVehicleSirenStateChange", 3},
  };
  ScriptBuilder script;
  for (const auto& [event, parameters] : events) {
    // The destroying public takes the place of the noting one, so it leaves no row in `noted` and
    // returns 1 whatever `result` is.
    if (event != destroyingEvent) {
      NotingPublic(script, event, tag, parameters, result);
      continue;
    }
    // The vehicle is the first parameter of the damage event and the second of the others.
    const int vehicle = event == "OnVehicleDamageStatusUpdate" ? 0 : 1;
    script.Public(event).Call("DestroyVehicle", Param(vehicle)).Return(1);
  }
  return script;
}

TEST(VehicleComponents, APlayersNeedsTheGameModeThenTheFilterScripts) {
  struct Case {
    cell gameMode;
    cell filterScripts;
    bool stored;
    size_t calls;
  };
  // The gamemode is asked first, and its 0 ends the matter after one call. Its 1 passes the
  // question to the filterscripts, whose 0 still refuses, after two calls.
  for (const Case& test : {Case{1, 1, true, 2}, Case{0, 1, false, 1}, Case{1, 0, false, 2}}) {
    VehicleWorld world;
    world.Start(ApprovingScript(2, test.gameMode), ApprovingScript(1, test.filterScripts));
    Vehicle& vehicle = world.AddVehicle();
    EXPECT_EQ(vehicle.AddComponent(7, 1010), test.stored);
    EXPECT_EQ(vehicle.mods.component[5], test.stored ? 11 : 0);
    ASSERT_EQ(world.noted.size(), test.calls);
    // The row is tag 2, player 7, vehicle 1, component 1010.
    EXPECT_THAT(world.noted[0], ElementsAre(2, 7, 1, 1010));
    if (test.calls == 2) {
      EXPECT_THAT(world.noted[1], ElementsAre(1, 7, 1, 1010));
    }
  }
}

TEST(VehicleComponents, APlayersIsRefusedWithoutScriptHosts) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle();
  // With no gamemode there is nobody to approve, so a player's change is refused and the vehicle
  // keeps its defaults. The same component succeeds below for kNoPlayer.
  EXPECT_FALSE(vehicle.AddComponent(7, 1011));
  EXPECT_FALSE(vehicle.SetPaintjob(7, 1));
  EXPECT_FALSE(vehicle.SetColor(7, 1, 1));
  EXPECT_EQ(vehicle.mods.component[1], 0);
  EXPECT_EQ(vehicle.mods.paintjob, 0);
  EXPECT_EQ(int32_t{vehicle.mods.colour1}, -1);
  EXPECT_TRUE(vehicle.AddComponent(kNoPlayer, 1011));
}

TEST(VehicleMods, PaintjobAndResprayAskTheGameModeThenTheFilterScripts) {
  for (const cell verdict : {1, 0}) {
    VehicleWorld world;
    world.Start(ApprovingScript(2, 1), ApprovingScript(1, verdict));
    Vehicle& vehicle = world.AddVehicle();
    EXPECT_EQ(vehicle.SetPaintjob(4, 2), verdict != 0);
    EXPECT_EQ(vehicle.SetColor(4, 126, -1), verdict != 0);
    // The gamemode approves in both rounds, so the filterscripts are asked each time and the rows
    // are the same; only the stored result differs.
    EXPECT_THAT(world.noted,
                ElementsAre(ElementsAre(2, 4, 1, 2), ElementsAre(1, 4, 1, 2),
                            ElementsAre(2, 4, 1, 126, -1), ElementsAre(1, 4, 1, 126, -1)));
    // Paintjobs are kept one higher than given, with 0 for none: paintjob 2 is kept as 3.
    EXPECT_EQ(vehicle.mods.paintjob, verdict ? 3 : 0);
    EXPECT_EQ(int32_t{vehicle.mods.colour1}, verdict ? 126 : -1);
  }
}

TEST(VehicleMods, AResprayToTheSpawnColoursIsNoModification) {
  VehicleWorld world;
  world.Start();
  // The 3 and 8 are the spawn colours that the resprays below are compared with.
  Vehicle& vehicle = *world.Vehicles().Get(world.Vehicles().Create(400, {}, 0, 3, 8, 0));
  EXPECT_TRUE(vehicle.SetColor(kNoPlayer, 3, 8));
  EXPECT_FALSE(vehicle.HasModifications());
  vehicle.SetColor(kNoPlayer, 3, 9);
  EXPECT_TRUE(vehicle.HasModifications());
  // A colour of -1 means none was set, so this pair takes back the respray.
  vehicle.SetColor(kNoPlayer, -1, -1);
  EXPECT_FALSE(vehicle.HasModifications());
  vehicle.SetPaintjob(kNoPlayer, 0);
  // Paintjob 0 is kept as 1, which makes it a modification, unlike having no paintjob.
  EXPECT_EQ(vehicle.mods.paintjob, 1);
  EXPECT_TRUE(vehicle.HasModifications());
}

// A script may destroy the vehicle inside any event that an operation on it raises; the operation
// then stops, and the other host still hears of the event.
TEST(VehicleMods, SurviveTheirVehiclesDestructionInsideTheEvent) {
  using Operation = bool (*)(Vehicle&);
  const std::pair<std::string_view, Operation> cases[] = {
      {"OnVehicleMod", [](Vehicle& vehicle) { return vehicle.AddComponent(3, 1010); }},
      {"OnVehiclePaintjob", [](Vehicle& vehicle) { return vehicle.SetPaintjob(3, 1); }},
      {"OnVehicleRespray", [](Vehicle& vehicle) { return vehicle.SetColor(3, 1, 2); }},
      {"OnVehicleDamageStatusUpdate",
       [](Vehicle& vehicle) {
         // This setter and the siren's have no verdict to pass on, so their lambdas return false
         // to meet the shared expectation below.
         vehicle.SetDamageStatus(3, 1, 2, 3, 4);
         return false;
       }},
      {"OnVehicleSirenStateChange",
       [](Vehicle& vehicle) {
         vehicle.SetSirenState(3, 1);
         return false;
       }},
  };
  for (const auto& [event, operation] : cases) {
    for (const bool inGameMode : {true, false}) {
      VehicleWorld world;
      // The filterscripts return 0 when the gamemode is the one to destroy, because the siren
      // event reaches the gamemode only after a 0. In the other round the gamemode approves and
      // the destroying public returns 1, so the false result comes from the destruction and not
      // from a refusal.
      world.Start(ApprovingScript(2, 1, inGameMode ? event : ""),
                  ApprovingScript(1, 0, inGameMode ? "" : event));
      world.AddVehicle();
      EXPECT_FALSE(operation(*world.Vehicles().Get(1))) << event;
      // A reference to the vehicle is no longer valid here, so the pool is asked by id.
      EXPECT_EQ(world.Vehicles().Get(1), nullptr) << event;
      EXPECT_EQ(world.Vehicles().Count(), 0) << event;
    }
  }
}

TEST(VehicleMods, DamageFromAPlayerIsRaisedInTheFilterScriptsThenTheGameMode) {
  VehicleWorld world;
  world.Start(ApprovingScript(2, 1), ApprovingScript(1, 1));
  Vehicle& vehicle = world.AddVehicle();
  vehicle.SetDamageStatus(kNoPlayer, 1, 2, 3, 4);
  EXPECT_THAT(world.noted, IsEmpty());
  vehicle.SetDamageStatus(6, 0x11223344, 0x55667788, 9, 10);
  // This event gives the vehicle before the player: tag, vehicle 1, player 6. The damage values
  // are not passed; they are read from the vehicle.
  EXPECT_THAT(world.noted, ElementsAre(ElementsAre(1, 1, 6), ElementsAre(2, 1, 6)));
  EXPECT_EQ(vehicle.damageA, 0x11223344u);
  EXPECT_EQ(vehicle.damageB, 0x55667788u);
  EXPECT_EQ(vehicle.damageC, 9);
  EXPECT_EQ(vehicle.damageD, 10);
}

TEST(VehicleMods, TheSirenReachesTheGameModeOnlyWhenTheFilterScriptsLetItPass) {
  for (const cell filterScripts : {0, 1}) {
    VehicleWorld world;
    world.Start(ApprovingScript(2, 1), ApprovingScript(1, filterScripts));
    Vehicle& vehicle = world.AddVehicle();
    vehicle.SetSirenState(5, 1);
    // Setting the state it already has raises no second event, so each host notes at most one row.
    vehicle.SetSirenState(5, 1);
    // The filterscripts' answer decides only who hears of the siren; the new state is kept in both
    // rounds.
    EXPECT_EQ(vehicle.params[kSirenParam], 1);
    if (filterScripts == 0) {
      EXPECT_THAT(world.noted, ElementsAre(ElementsAre(1, 5, 1, 1), ElementsAre(2, 5, 1, 1)));
    } else {
      EXPECT_THAT(world.noted, ElementsAre(ElementsAre(1, 5, 1, 1)));
    }
    vehicle.SetSirenState(5, 0);
    EXPECT_EQ(vehicle.params[kSirenParam], 0);
    EXPECT_EQ(vehicle.GetSirenState(), 0);
  }
}

TEST(VehicleMods, ARepairSetsHealthDamageAndFourParams) {
  VehicleWorld world;
  world.Start();
  Vehicle& vehicle = world.AddVehicle();
  EXPECT_FALSE(vehicle.HasParams());
  vehicle.SetParams({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  EXPECT_TRUE(vehicle.HasParams());
  // Health and damage are moved off their repaired values first, so that the checks below show a
  // change.
  vehicle.SetHealth(250);
  vehicle.SetDamageStatus(kNoPlayer, 1, 2, 3, 4);
  vehicle.Repair();
  EXPECT_EQ(vehicle.health, 1000);
  EXPECT_EQ(vehicle.damageA + vehicle.damageB + vehicle.damageC + vehicle.damageD, 0u);
  // Read back after the repair, entries 8 to 11 are 255 and entries 4 and 5 are 0; the others keep
  // what SetParams gave them.
  EXPECT_EQ(vehicle.GetParams(),
            (VehicleParamsBlock{1, 2, 3, 4, 0, 0, 7, 8, 255, 255, 255, 255, 13, 14, 15, 16}));
}

}  // namespace
