#include "server/world/height_map.h"

#include <bit>
#include <new>

#include "base/file.h"

namespace {

// No header: rows from north to south, each from west to east, in little-endian hundredths.
constexpr char kMapPath[] = "scriptfiles/Corvenafull.hmap";
constexpr int kSide = 6000;
constexpr int kHalfSide = kSide / 2;
constexpr size_t kPointCount = size_t{kSide} * kSide;
constexpr float kStepsPerUnit = 100;
static_assert(std::endian::native == std::endian::little, "heights lie in the file as in memory");

// Whether it truncates to -3000 to 2999. Tested as a float, since converting a huge value or a NaN
// is undefined.
bool IsOnMap(float offset) { return offset > -kHalfSide - 1 && offset < kHalfSide; }

size_t GridIndex(float offset) { return static_cast<size_t>(static_cast<int>(offset) + kHalfSide); }

}  // namespace

HeightMap::LoadResult HeightMap::Load(State requested) {
  if (heights_) return LoadResult::Loaded;
  if (requested != State::Full) return LoadResult::UnsupportedState;

  std::unique_ptr<uint16_t[]> heights(new (std::nothrow) uint16_t[kPointCount]);
  if (!heights) return LoadResult::OutOfMemory;
  const File file = OpenFile(kMapPath, "rb");
  if (!file ||
      std::fread(heights.get(), sizeof heights[0], kPointCount, file.get()) != kPointCount) {
    return LoadResult::BadFile;
  }
  heights_ = std::move(heights);
  return LoadResult::Loaded;
}

float HeightMap::GetHeight(float x, float y) const {
  const float south = -y;
  if (!heights_ || !IsOnMap(x) || !IsOnMap(south)) return 0;
  return heights_[GridIndex(south) * kSide + GridIndex(x)] / kStepsPerUnit;
}
