/*
 * Checks two fixed lookup tables of the world: vectors looked up by vehicle model and type, and
 * animation names looked up by number or by their two halves. Each lookup is tried at both ends of
 * its range and just past them. A vector or name that is missing comes back as an empty optional,
 * while a failed search for a number gives -1.
 */
#include <gtest/gtest.h>

#include <utility>

#include "server/world/animation_names.h"
#include "server/world/vehicle_model_info.h"

namespace {

TEST(VehicleModelInfoTest, GivesPointsAndHeightsOfKnownModels) {
  EXPECT_EQ((Vector3{2.33f, 5.12f, 1.64f}), VehicleModelInfoTable(400, 1));
  EXPECT_EQ((Vector3{-1.1f, -2.06f, -0.07f}), VehicleModelInfoTable(400, 4));
  EXPECT_EQ((Vector3{0, 0, -0.49f}), VehicleModelInfoTable(400, 8));
  EXPECT_EQ((Vector3{0, 0, -0.46f}), VehicleModelInfoTable(400, 9));
  EXPECT_EQ((Vector3{1.63f, 0, -0.35f}), VehicleModelInfoTable(432, 7));
  EXPECT_EQ((Vector3{0, 0, -50.0f}), VehicleModelInfoTable(432, 8));
  EXPECT_EQ((Vector3{0.46f, 5.13f, 0.53f}), VehicleModelInfoTable(537, 2));
  EXPECT_EQ((Vector3{0.93f, -0.38f, -0.25f}), VehicleModelInfoTable(611, 6));
  EXPECT_EQ((Vector3{0, 0, -50.0f}), VehicleModelInfoTable(611, 9));
}

TEST(VehicleModelInfoTest, GivesNoneOutsideTheTable) {
  // Types run from 1 to 9 and models from 400 to 611, so 0, 10, 399 and 612 are the nearest
  // misses. The last two pairs lie inside both ranges and still have no entry.
  const std::pair<int32_t, int32_t> misses[] = {
      {400, 0}, {400, 10}, {400, -1}, {399, 1}, {612, 1}, {-400, 1}, {401, 1}, {610, 9},
  };
  for (const auto& [model, type] : misses) {
    EXPECT_EQ(std::nullopt, VehicleModelInfoTable(model, type)) << model << " type " << type;
  }
}

TEST(AnimationNameTableTest, GetNameKnowsEntriesByNumberFromOne) {
  EXPECT_EQ("AIRPORT:THRW_BARL_THRW", AnimationNameTable::GetName(1));
  EXPECT_EQ("ATTRACTORS:STEPSIT_LOOP", AnimationNameTable::GetName(3));
  EXPECT_EQ("PED:IDLE_STANCE", AnimationNameTable::GetName(1189));
  EXPECT_EQ("VELK:FISHINGIDLE", AnimationNameTable::GetName(1812));
  for (const int32_t index : {0, -1, 1813, 4, 1188}) {
    EXPECT_EQ(std::nullopt, AnimationNameTable::GetName(index)) << index;
  }
}

TEST(AnimationNameTableTest, FindIndexIgnoresCaseAndRefusesLongHalves) {
  EXPECT_EQ(1189, AnimationNameTable::FindIndex("ped", "idle_stance"));
  EXPECT_EQ(1, AnimationNameTable::FindIndex("AIRPORT", "thrw_barl_thrw"));
  EXPECT_EQ(1812, AnimationNameTable::FindIndex("Velk", "FishingIdle"));
  // A name must match whole: "IDLE" merely begins "IDLE_STANCE" and finds nothing.
  EXPECT_EQ(-1, AnimationNameTable::FindIndex("PED", "IDLE"));
  EXPECT_EQ(-1, AnimationNameTable::FindIndex("PED:IDLE_STANCE", ""));
  EXPECT_EQ(-1, AnimationNameTable::FindIndex("", ""));
}

}  // namespace
