// What the world knows of each vehicle model's shape: its size, the offsets of points on it and two
// heights. Constant data; any thread may read it.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/geometry_types.h"
#include "protocol/limits.h"

inline constexpr int32_t kLastVehicleModel = kFirstVehicleModel + kVehicleModelCount - 1;

// One model's row. Info type 1 is the size (the extent in x, y and z), types 2 to 7 are offsets of
// points on the model, and types 8 and 9 are the two heights.
struct VehicleModelRow {
  Vector3 points[7];
  float heights[2];
};
static_assert(sizeof(VehicleModelRow) == 92);

// Types 1 to 7 give the row's vector and types 8 and 9 the height as (0, 0, height). A model
// outside 400..611, one whose row the table does not hold, and any other type give none.
std::optional<Vector3> VehicleModelInfoTable(int32_t model, int32_t infoType);
