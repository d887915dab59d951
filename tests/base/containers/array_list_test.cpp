/*
 * Runs ArrayList beside a std::vector through 2000 random edits from a fixed seed, comparing the
 * full contents after each one. Two shorter tests then pin what the model cannot show: which of
 * several equal elements a search finds, and how capacity grows and is released.
 */
#include "base/containers/array_list.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using DataStructures::ArrayList;
using DataStructures::kNoIndex;

TEST(ArrayList, AgreesWithAVector) {
  std::mt19937 random(1);
  ArrayList<std::string> list;
  std::vector<std::string> model;
  for (int step = 0; step < 2000; ++step) {
    const std::string item = std::to_string(random() % 100);
    // Reaches one past the end: with 3 elements the index runs from 0 to 4. Clamping `position`
    // states the expected rule, that a late insert appends and a late removal does nothing.
    const size_t index = random() % (model.size() + 2);
    const auto position = model.begin() + std::min(index, model.size());
    switch (random() % 5) {
      case 0:
        list.Insert(item);
        model.push_back(item);
        break;
      case 1:
      case 2:
        list.InsertAt(index, item);
        model.insert(position, item);
        break;
      case 3:
        list.RemoveAt(index);
        if (position != model.end()) model.erase(position);
        break;
      default:
        ASSERT_EQ(list.RemoveIf([&](const std::string& other) { return other == item; }),
                  std::erase(model, item));
    }
    ASSERT_TRUE(std::ranges::equal(list, model)) << step;
  }
}

TEST(ArrayList, FindsTheFirstEqualElementAndPopsTheLast) {
  ArrayList<int> list{4, 7, 7, 9};
  EXPECT_EQ(list.IndexOf(7), 1u);
  EXPECT_EQ(list.Pop(), 9);
  EXPECT_EQ(list.IndexOf(9), kNoIndex);
}

TEST(ArrayList, DoublesFromSixteenAndFreesOnlyLargeStorage) {
  ArrayList<int> list;
  const auto capacityWith = [&](size_t size) {
    while (list.Size() < size) list.Insert(0);
    return list.Capacity();
  };
  EXPECT_EQ(capacityWith(0), 0u);
  EXPECT_EQ(capacityWith(1), 16u);
  EXPECT_EQ(capacityWith(16), 16u);
  EXPECT_EQ(capacityWith(17), 32u);
  EXPECT_EQ(capacityWith(512), 512u);
  // Clearing keeps a capacity of 512 but releases 1024, unless keepMemory is set. The last Clear
  // shows that an already empty list still gives up its large storage.
  list.Clear();
  EXPECT_EQ(list.Capacity(), 512u);
  EXPECT_EQ(capacityWith(513), 1024u);
  list.Clear(/*keepMemory=*/true);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.Capacity(), 1024u);
  list.Clear();
  EXPECT_EQ(list.Capacity(), 0u);
}

}  // namespace
