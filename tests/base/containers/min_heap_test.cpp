/*
 * Checks that the heap pops weights in ascending order, using a multiset as the model, and then
 * pins the order among equal weights, which a multiset of weights cannot reveal.
 */
#include "base/containers/min_heap.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using DataStructures::MinHeap;

TEST(MinHeap, AgreesWithAMultiset) {
  std::mt19937 random(6);
  MinHeap<int, std::string> heap;
  std::multiset<int> model;
  for (int step = 0; step < 2000 || !model.empty(); ++step) {
    // After 2000 steps the pushes stop and the heap is drained.
    if (step < 2000 && (model.empty() || random() % 5 < 3)) {
      const int weight = static_cast<int>(random() % 200);
      heap.Push(weight, std::to_string(weight));
      model.insert(weight);
    } else {
      ASSERT_EQ(heap.PeekWeight(), *model.begin());
      ASSERT_EQ(heap.Pop(), std::to_string(*model.begin()));
      model.erase(model.begin());
    }
    ASSERT_EQ(heap.Size(), model.size());
  }
}

TEST(MinHeap, BreaksTiesInAFixedWay) {
  const auto popOrder = [](const std::vector<int>& weights) {
    MinHeap<int, char> heap;
    char name = 'A';
    for (const int weight : weights) heap.Push(weight, name++);
    std::string order;
    while (!heap.IsEmpty()) order += heap.Pop();
    return order;
  };
  EXPECT_EQ(popOrder({5, 3, 3}), "BCA");
  EXPECT_EQ(popOrder({1, 2, 2, 9}), "ACBD") << "of two equal children the right one rises";
  // Popping A moves the last entry, D, to the root, where it stays because its children are equal;
  // C and then B follow likewise.
  EXPECT_EQ(popOrder({1, 1, 1, 1}), "ADCB") << "nothing sinks past an equal";
}

}  // namespace
