/*
 * Tests the ring queue against a std::deque, with shared_ptr counts revealing any element kept
 * after removal. Further tests pin the capacity at which it grows or releases storage, and check
 * that copies are independent and moves leave the source empty.
 */
#include "base/containers/ring_queue.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <random>

namespace {

using DataStructures::RingQueue;
using testing::ElementsAre;
using testing::Pointee;

TEST(RingQueue, AgreesWithADequeAndHoldsNothingThatItGaveUp) {
  std::mt19937 random(3);
  RingQueue<std::shared_ptr<int>> queue;
  std::deque<std::shared_ptr<int>> model;
  const auto owner = std::make_shared<std::array<int, 50>>();
  for (int step = 0; step < 3000; ++step) {
    // Points at one of the 50 numbers but shares ownership with `owner`, so a single use count
    // covers every element in both containers.
    const std::shared_ptr<int> item(owner, &(*owner)[random() % owner->size()]);
    const auto choice = random() % 100;
    if (choice < 40) {
      queue.Push(item);
      model.push_back(item);
    } else if (choice < 60) {
      queue.PushFront(item);
      model.push_front(item);
    } else if (choice < 65) {
      ASSERT_EQ(queue.RemoveIf([&](const auto& other) { return other == item; }),
                std::erase(model, item));
    } else if (step % 500 == 0) {
      queue.Clear();
      model.clear();
    } else if (!model.empty()) {
      ASSERT_EQ(queue.Pop(), model.front());
      model.pop_front();
    }
    ASSERT_TRUE(std::equal(queue.begin(), queue.end(), model.begin(), model.end())) << step;
    // The 2 are `owner` and `item`; each element adds one reference in the queue and one in the
    // model.
    ASSERT_EQ(static_cast<size_t>(owner.use_count()), 2 + 2 * model.size());
  }
}

TEST(RingQueue, GrowsOnlyOnBecomingFullAndFreesOnlyLargeStorage) {
  RingQueue<int> queue;
  EXPECT_EQ(queue.Capacity(), 0u);
  for (int i = 0; i < 15; ++i) queue.Push(i);
  // Rotating never holds more than 15 elements, so 16 places suffice. The sixteenth element fills
  // the ring, which doubles at once to 32.
  for (int i = 0; i < 100; ++i) queue.Push(queue.Pop());
  EXPECT_EQ(queue.Capacity(), 16u);
  queue.Push(15);
  queue.Clear();
  EXPECT_EQ(queue.Capacity(), 32u);
  // Clear has just kept 32 places but frees what this leaves, so reserving for 32 elements takes
  // more than 32 places.
  queue.Reserve(32);
  queue.Clear();
  EXPECT_EQ(queue.Capacity(), 0u);
}

TEST(RingQueue, IsCopiedAndMovedWithItsElements) {
  RingQueue<int> numbers;
  numbers.Push(2);
  numbers.PushFront(1);
  RingQueue<int> copy;
  copy = numbers;
  // Changes the source after copying, so the copy still holding 1 and 2 shows separate storage.
  numbers.Pop();
  EXPECT_THAT(copy, ElementsAre(1, 2));

  RingQueue<std::unique_ptr<int>> owners;
  owners.Push(std::make_unique<int>(7));
  const RingQueue<std::unique_ptr<int>> moved = std::move(owners);
  EXPECT_THAT(moved, ElementsAre(Pointee(7)));
  EXPECT_TRUE(owners.IsEmpty());
}

}  // namespace
