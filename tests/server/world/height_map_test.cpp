/*
 * Loads a height file of the full size and asks for heights on, at and beyond the edges of the
 * map. The file holds 6000 rows of 6000 points, two bytes each in hundredths, from the north-west
 * corner. The path is relative, so each test works inside a temporary folder.
 */
#include "server/world/height_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/base/temp_folder.h"

namespace {

using LoadResult = HeightMap::LoadResult;
using State = HeightMap::State;

constexpr char kMapFile[] = "scriptfiles/Corvenafull.hmap";
constexpr size_t kMapBytes = 72'000'000;

class HeightMapTest : public testing::Test {
 protected:
  HeightMapTest() { std::filesystem::current_path(folder_.Path()); }
  // This body runs before folder_ is destroyed, so the working directory has left the folder by
  // then.
  ~HeightMapTest() override { std::filesystem::current_path(previousFolder_); }

  // Growing an empty file fills it with zeros, so points that are not set have height 0.
  void MakeSparseFile(size_t bytes) {
    folder_.Write(kMapFile, "");
    std::filesystem::resize_file(kMapFile, bytes);
  }

  // Low byte first. The file must already exist, since this open mode does not create it.
  static void SetPoint(int row, int column, uint16_t hundredths) {
    std::fstream(kMapFile)
        .seekp(2 * (row * 6000 + column))
        .put(static_cast<char>(hundredths))
        .put(static_cast<char>(hundredths >> 8));
  }

  const std::filesystem::path previousFolder_ = std::filesystem::current_path();
  TempFolder folder_;
  HeightMap map_;
};

TEST_F(HeightMapTest, AnswersOnTheMapAndGivesZeroOffIt) {
  MakeSparseFile(kMapBytes);
  SetPoint(0, 0, 100);
  SetPoint(2998, 3005, 1234);
  SetPoint(3000, 3000, 250);
  SetPoint(5999, 5999, 65535);
  // What a step over the western or the eastern edge would read.
  SetPoint(2999, 5999, 1);
  SetPoint(3001, 0, 1);
  ASSERT_EQ(map_.Load(State::Full), LoadResult::Loaded);
  EXPECT_EQ(map_.GetState(), State::Full);

  std::filesystem::remove(kMapFile);
  // The file is gone, so this succeeds only because the map is already in memory.
  EXPECT_EQ(map_.Load(State::Full), LoadResult::Loaded);

  // Coordinates lose their fraction: x 5.9 is column 3000 + 5, y 2.9 is row 3000 - 2, which holds
  // 1234.
  const struct {
    float x, y, height;
  } cases[] = {
      {-3000, 3000, 1},
      {-3000.9f, 3000.9f, 1},
      {5.9f, 2.9f, 12.34f},
      {0.5f, -0.5f, 2.5f},
      {2999.9f, -2999.9f, 655.35f},
      {3000, 0, 0},
      {-3001, 0, 0},
      {0, -3000, 0},
      {0, 3001, 0},
      {NAN, 0, 0},
      {0, NAN, 0},
      {1e30f, 0, 0},
      {0, -INFINITY, 0},
  };
  for (const auto& [x, y, height] : cases) EXPECT_EQ(map_.GetHeight(x, y), height) << x << ' ' << y;
}

TEST_F(HeightMapTest, StaysUnloadedWithoutAWholeFile) {
  // The file is missing too, yet the unsupported state is what gets reported.
  EXPECT_EQ(map_.Load(State{1}), LoadResult::UnsupportedState);
  EXPECT_EQ(map_.Load(State::Full), LoadResult::BadFile);

  MakeSparseFile(kMapBytes - 1);
  SetPoint(0, 0, 100);
  EXPECT_EQ(map_.Load(State::Full), LoadResult::BadFile);
  EXPECT_EQ(map_.GetState(), State::NotLoaded);
  EXPECT_EQ(map_.GetHeight(-3000, 3000), 0);
}

}  // namespace
