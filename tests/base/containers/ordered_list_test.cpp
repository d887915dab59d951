/*
 * Compares the list with a std::set under random inserts and removals, including the positions it
 * reports. A second test uses a move-only element with a custom comparison to show what happens to
 * an element whose key is already taken.
 */
#include "base/containers/ordered_list.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace {

using DataStructures::kNoIndex;
using DataStructures::OrderedList;

TEST(OrderedList, AgreesWithASet) {
  std::mt19937 random(2);
  OrderedList<int> list;
  std::set<int> model;
  for (int step = 0; step < 3000; ++step) {
    const int key = static_cast<int>(random() % 80);
    // The number of smaller keys, which is the key's index if present and its insertion point if
    // not.
    const size_t rank = std::distance(model.begin(), model.lower_bound(key));
    const auto [index, found] = list.Find(key);
    ASSERT_EQ(index, rank);
    ASSERT_EQ(found, model.contains(key));
    if (random() % 2 == 0) {
      ASSERT_EQ(list.Insert(key, key), model.insert(key).second ? rank : kNoIndex);
    } else {
      ASSERT_EQ(list.Remove(key), model.erase(key) ? rank : kNoIndex);
    }
    ASSERT_TRUE(std::ranges::equal(list, model)) << step;
  }
}

struct Pet {
  std::string name;
  std::unique_ptr<int> age;
};

// Takes the key first and the element second; the sign gives the key's place relative to the
// element.
int ComparePet(const std::string& name, const Pet& pet) { return name.compare(pet.name); }

TEST(OrderedList, KeepsTheFirstElementOfAKeyAndLeavesTheRefusedOneWhole) {
  OrderedList<std::string, Pet, ComparePet> pets;
  pets.Insert("Bo", {"Bo", nullptr});
  Pet first{"Rex", std::make_unique<int>(1)};
  Pet second{"Rex", std::make_unique<int>(2)};
  EXPECT_EQ(pets.Insert(first.name, std::move(first)), 1u);
  // The refused element must not be moved from, which the check of second.age confirms.
  EXPECT_EQ(pets.Insert(second.name, std::move(second)), kNoIndex);
  EXPECT_EQ(*pets.Lookup("Rex")->age, 1);
  EXPECT_NE(second.age, nullptr);
  EXPECT_EQ(pets.Lookup("Max"), nullptr);
}

}  // namespace
