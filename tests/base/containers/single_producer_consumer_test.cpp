#include "base/containers/single_producer_consumer.h"

#include <gmock/gmock.h>

#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using DataStructures::SingleProducerConsumer;

TEST(SingleProducerConsumer, AgreesWithADequeWhileBothSidesHoldSeveralElements) {
  std::mt19937 random(4);
  SingleProducerConsumer<int> queue;
  // Oldest first: the reader's elements, those that wait, and the writer's.
  std::deque<int*> model;
  size_t held = 0;
  size_t published = 0;
  int written = 0;
  int released = 0;
  for (int step = 0; step < 4000; ++step) {
    const auto choice = random() % 13;
    if (choice < 2 || step < 20) {
      model.push_back(queue.WriteLock());
      *model.back() = written++;
    } else if (choice < 5 && published < model.size()) {
      queue.WriteUnlock();
      ++published;
    } else if (choice < 9) {
      ASSERT_EQ(queue.ReadLock(), held < published ? model[held++] : nullptr);
    } else if (choice < 12 && held > 0) {
      ASSERT_EQ(*model.front(), released++);
      queue.ReadUnlock();
      model.pop_front();
      --held;
      --published;
    } else if (held > 0) {
      held = random() % held;
      queue.CancelReadLock(model[held]);
    }

    size_t index = 0;
    for (int& element : queue) {
      ASSERT_EQ(&element, model.at(index));
      ASSERT_EQ(queue.CheckReadUnlockOrder(&element), index == 0 && held > 0);
      ++index;
    }
    ASSERT_EQ(index, published);
    ASSERT_EQ(queue.Size(), published);
  }
}

TEST(SingleProducerConsumer, ClearDropsEveryElementAndLeavesEightNodesInUse) {
  SingleProducerConsumer<std::shared_ptr<int>> queue;
  const auto item = std::make_shared<int>();
  for (int i = 0; i < 20; ++i) queue.Push(item);
  queue.ReadLock();
  queue.Clear();
  EXPECT_EQ(item.use_count(), 1);
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_EQ(queue.Pop(), std::nullopt);

  std::set<const void*> nodes;
  for (int i = 0; i < 100; ++i) {
    nodes.insert(queue.WriteLock());
    queue.WriteUnlock();
    ASSERT_TRUE(queue.Pop());
  }
  EXPECT_EQ(nodes.size(), 8u);
}

// A burst leaves thousands of nodes; once the backlog has stayed small for a while the ring is
// back to a few, and every element still comes out in order, its node's old contents intact for
// the writer to reuse.
TEST(SingleProducerConsumer, GivesBackTheNodesOfABurstOnceTheBacklogStaysSmall) {
  SingleProducerConsumer<std::vector<int>> queue;
  constexpr int kBurst = 20000;
  for (int i = 0; i < kBurst; ++i) *queue.WriteLock() = {i}, queue.WriteUnlock();
  EXPECT_GE(queue.NodeCount(), size_t{kBurst});
  for (int i = 0; i < kBurst; ++i) ASSERT_EQ(queue.Pop(), std::vector<int>{i});

  // Two writes, then two reads: a backlog of at most two.
  int written = 0;
  int read = 0;
  while (written < 4 * (1 << 16)) {
    for (int i = 0; i < 2; ++i) queue.Push({written++});
    for (int i = 0; i < 2; ++i) ASSERT_EQ(queue.Pop(), std::vector<int>{read++});
  }
  EXPECT_LE(queue.NodeCount(), 16u);
  EXPECT_EQ(queue.Size(), 0u);
}

// A first burst that the reader lets pile up, then a hundred at a time now and then and otherwise
// a few ahead: the writer lets go of the burst's nodes while the reader goes on reading.
TEST(SingleProducerConsumer, LetsGoOfNodesWhileAnotherThreadReads) {
  constexpr int kCount = 400000;
  constexpr int kBurst = 20000;
  SingleProducerConsumer<std::string> queue;
  std::jthread writer([&] {
    for (int i = 0; i < kCount; ++i) {
      queue.Push(std::to_string(i));
      if (i < kBurst || i % 10000 < 100) continue;
      while (queue.Size() > 4) std::this_thread::yield();
    }
  });
  while (queue.Size() < kBurst) std::this_thread::yield();
  for (int expected = 0; expected < kCount;) {
    if (const auto item = queue.Pop()) {
      ASSERT_EQ(*item, std::to_string(expected++));
    } else {
      std::this_thread::yield();
    }
  }
  writer.join();
  EXPECT_LE(queue.NodeCount(), 300u);
}

TEST(SingleProducerConsumer, HandsEveryElementToAnotherThreadInOrder) {
  constexpr int kCount = 20000;
  SingleProducerConsumer<std::string> queue;
  std::jthread writer([&] {
    for (int i = 0; i < kCount; ++i) queue.Push(std::to_string(i));
  });
  for (int expected = 0; expected < kCount;) {
    if (const auto item = queue.Pop()) {
      ASSERT_EQ(*item, std::to_string(expected++));
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace
