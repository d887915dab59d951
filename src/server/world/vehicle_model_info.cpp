#include "server/world/vehicle_model_info.h"

#include <array>
#include <iterator>

namespace {

struct KnownModelRow {
  int32_t model;
  VehicleModelRow row;
};

// A model without one of the heights holds this in its place.
constexpr float kNoHeight = -50.0f;

// The rows the table holds so far, in any order; a model not listed has no row yet.
constexpr KnownModelRow kKnownRows[] = {
    {400,
     {{{2.33f, 5.12f, 1.64f},
       {0.33f, 0.03f, -0.2f},
       {0.44f, -0.7f, -0.22f},
       {-1.1f, -2.06f, -0.07f},
       {0.88f, 1.38f, -0.61f},
       {0.88f, -1.39f, -0.61f},
       {0, 0, 0}},
      {-0.49f, -0.46f}}},
    {432,
     {{{4.3f, 9.17f, 3.88f},
       {0.38f, 2.77f, -0.19f},
       {0, 0, 0},
       {0, 0, 0},
       {1.63f, 3.1f, -0.35f},
       {1.63f, -3.1f, -0.35f},
       {1.63f, 0, -0.35f}},
      {kNoHeight, kNoHeight}}},
    {537,
     {{{3.33f, 18.43f, 5.2f},
       {0.46f, 5.13f, 0.53f},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0}},
      {kNoHeight, kNoHeight}}},
    {611,
     {{{2.13f, 3.16f, 1.83f},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {0.93f, 0.34f, -0.25f},
       {0.93f, -0.38f, -0.25f},
       {0, 0, 0}},
      {kNoHeight, kNoHeight}}},
};

constexpr int16_t kNoRow = -1;

// Where each model's row lies in kKnownRows, so that a look-up is one step.
using RowIndex = std::array<int16_t, kVehicleModelCount>;

constexpr RowIndex MakeRowIndex() {
  RowIndex index{};
  index.fill(kNoRow);
  for (size_t i = 0; i < std::size(kKnownRows); ++i) {
    index.at(kKnownRows[i].model - kFirstVehicleModel) = static_cast<int16_t>(i);
  }
  return index;
}

constexpr RowIndex kRowIndex = MakeRowIndex();

// A model outside the range stops the build in MakeRowIndex; one listed twice stops it here.
constexpr bool EachModelOnce() {
  size_t indexed = 0;
  for (const int16_t row : kRowIndex) indexed += row != kNoRow;
  return indexed == std::size(kKnownRows);
}
static_assert(EachModelOnce());

constexpr int32_t kFirstPointType = 1;
constexpr int32_t kLastPointType = 7;
constexpr int32_t kLastHeightType = 9;

}  // namespace

std::optional<Vector3> VehicleModelInfoTable(int32_t model, int32_t infoType) {
  if (model < kFirstVehicleModel || model > kLastVehicleModel) return std::nullopt;
  const int16_t row = kRowIndex[model - kFirstVehicleModel];
  if (row == kNoRow) return std::nullopt;
  const VehicleModelRow& info = kKnownRows[row].row;
  if (infoType >= kFirstPointType && infoType <= kLastPointType) {
    return info.points[infoType - kFirstPointType];
  }
  if (infoType > kLastPointType && infoType <= kLastHeightType) {
    return Vector3{0, 0, info.heights[infoType - kLastPointType - 1]};
  }
  return std::nullopt;
}
