/*
 * Drives Map and std::map with the same random operations and compares them entry by entry in key
 * order after each step. A separate test supplies its own comparison function, under which
 * differently written keys count as equal.
 */
#include "base/containers/map.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

using DataStructures::kNoIndex;
using DataStructures::Map;

// Few keys, so that the remembered position is often asked for after its entry moved or went.
TEST(Map, AgreesWithTheStandardMap) {
  std::mt19937 random(5);
  Map<int, int> map;
  std::map<int, int> model;
  for (int step = 0; step < 3000; ++step) {
    const int key = static_cast<int>(random() % 8);
    const auto entry = model.find(key);
    const bool present = entry != model.end();
    switch (random() % 6) {
      case 0:
      case 1:
        // Put overwrites an existing value, and what it returns must equal the value just stored.
        ASSERT_EQ(map.Put(key, step), model[key] = step);
        break;
      case 2:
        ASSERT_EQ(map.Erase(key), model.erase(key) == 1);
        break;
      case 3:
        ASSERT_EQ(map.Pop(key), present ? std::optional(entry->second) : std::nullopt);
        model.erase(key);
        break;
      default:
        ASSERT_EQ(map.GetIndexAtKey(key),
                  present ? static_cast<size_t>(std::distance(model.begin(), entry)) : kNoIndex);
        // Get is evaluated only for a present key; Lookup must return the address of that same
        // element, or null.
        ASSERT_EQ(map.Lookup(key), present ? &map.Get(key) : nullptr);
    }
    ASSERT_TRUE(std::ranges::equal(map, model, [](const auto& node, const auto& pair) {
      return node.key == pair.first && node.data == pair.second;
    })) << step;
  }
}

int CompareIgnoringCase(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str());
}

TEST(Map, KeepsAKeyAsFirstStored) {
  Map<std::string, std::unique_ptr<int>, CompareIgnoringCase> map;
  map.Put("Key", std::make_unique<int>(1));
  // Equal to the stored key when case is ignored, so the value becomes 2 while the key keeps its
  // first spelling.
  map.Put("KEY", std::make_unique<int>(2));
  EXPECT_EQ(map.KeyAt(0), "Key");
  EXPECT_EQ(*map.Get("key"), 2);
  map.Clear();
  EXPECT_FALSE(map.Contains("key"));
}

}  // namespace
