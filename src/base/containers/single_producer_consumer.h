// An unbounded queue from one writing thread to one reading thread, without locks. Several writers
// may share the writing side under a lock of their own.
//
// The elements live in a ring of nodes and never move, so both sides can use them in place. A
// node's ready flag says which side owns it, and is all that the two sides synchronise on. The ring
// grows whenever the writer catches up with the reader, and the writer gives back, one node a
// write, the free nodes beyond twice the largest backlog of late: a burst's thousands of nodes,
// each with what its last element left in it, would otherwise stay for good, and every write and
// read would go round all of them, so that the queue's memory is seldom in the cache.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <utility>

namespace DataStructures {

template <typename T>
class SingleProducerConsumer {
  struct Node {
    bool IsReady() const { return ready.load(std::memory_order_acquire); }

    T element{};
    std::atomic<bool> ready = false;
    Node* next = nullptr;
    bool isAdded = false;  // One of `addedNodes_`, at `place`, rather than of `firstNodes_`.
    typename std::list<Node>::iterator place;
  };

  struct End {};

  struct Iterator {
    T& operator*() const { return node->element; }
    void operator++() { node = node->next; }
    bool operator==(End) const { return !node->IsReady(); }

    Node* node;
  };

 public:
  SingleProducerConsumer() { LinkFirstNodes(); }
  SingleProducerConsumer(const SingleProducerConsumer&) = delete;
  SingleProducerConsumer& operator=(const SingleProducerConsumer&) = delete;

  // Writer: takes an element to fill; never null. It still holds what its last use left in it, so
  // a buffer inside it keeps its storage.
  T* WriteLock() {
    Node* const node = writeAhead_;
    if (!IsFree(*node->next)) {
      AddNodeAfter(*node);
    } else if (nodeCount_ > keptNodes_) {
      RemoveNodeAfter(*node);
    }
    writeAhead_ = node->next;
    ++writeLocked_;
    if (++writesInPeriod_ % kBacklogSampleWrites == 0) SampleBacklog();
    return &node->element;
  }

  // Writer: publishes the oldest element taken by `WriteLock`.
  void WriteUnlock() {
    assert(write_ != writeAhead_);
    --writeLocked_;
    Count(writeCount_);
    std::exchange(write_, write_->next)->ready.store(true, std::memory_order_release);
  }

  // Writer: both steps at once.
  void Push(T item) {
    *WriteLock() = std::move(item);
    WriteUnlock();
  }

  // Reader: the oldest published element not yet taken, or null. Several may be held at once.
  T* ReadLock() {
    if (!readAhead_->IsReady()) return nullptr;
    return &std::exchange(readAhead_, readAhead_->next)->element;
  }

  // Reader: releases the oldest element taken by `ReadLock`.
  void ReadUnlock() {
    assert(read_ != readAhead_);
    Count(readCount_);
    std::exchange(read_, read_->next)->ready.store(false, std::memory_order_release);
  }

  // Reader: whether `element` is the one that `ReadUnlock` would release.
  bool CheckReadUnlockOrder(const T* element) const {
    return read_ != readAhead_ && element == &read_->element;
  }

  // Reader: puts back a held element and those taken after it, to be taken again.
  void CancelReadLock(const T* element) {
    Node* node = read_;
    while (node != readAhead_ && &node->element != element) node = node->next;
    readAhead_ = node;
  }

  // Reader: both steps at once, while it holds no element.
  std::optional<T> Pop() {
    assert(read_ == readAhead_);
    T* const element = ReadLock();
    if (!element) return std::nullopt;
    std::optional<T> item = std::move(*element);
    ReadUnlock();
    return item;
  }

  // Reader: visits the published elements that are not yet released, oldest first.
  Iterator begin() { return {read_}; }
  End end() { return {}; }

  // Either side: elements published and not yet released. The other side may be changing it.
  size_t Size() const {
    const size_t released = readCount_.load(std::memory_order_acquire);
    return writeCount_.load(std::memory_order_acquire) - released;
  }

  // Only while neither side uses the queue.
  void Clear() {
    addedNodes_.clear();
    nodeCount_ = kFirstNodeCount;
    writeLocked_ = 0;
    writesInPeriod_ = 0;
    backlogPeak_ = 0;
    lastBacklogPeak_ = 0;
    keptNodes_ = SIZE_MAX;
    for (Node& node : firstNodes_) {
      node.element = T{};
      node.ready = false;
    }
    writeCount_ = 0;
    readCount_ = 0;
    LinkFirstNodes();
  }

  // Writer: how many nodes the ring has.
  size_t NodeCount() const { return nodeCount_; }

 private:
  static constexpr size_t kFirstNodeCount = 8;
  // The backlog is read once in so many writes, as reading it costs the reader's counter's cache
  // line; and what the ring keeps follows the largest of the last two periods of so many.
  static constexpr size_t kBacklogSampleWrites = 64;
  static constexpr size_t kPeriodWrites = size_t{1} << 16;

  // Writer: whether `node` is free for the writer to take, neither written nor yet to be read.
  bool IsFree(const Node& node) const { return &node != write_ && !node.IsReady(); }

  void AddNodeAfter(Node& node) {
    Node& added = addedNodes_.emplace_front();
    added.isAdded = true;
    added.place = addedNodes_.begin();
    added.next = std::exchange(node.next, &added);
    ++nodeCount_;
    // Every node is in use when one has to be added.
    backlogPeak_ = std::max(backlogPeak_, nodeCount_);
  }

  // `node.next` is free. It goes when the node after it is free too, to be taken next: neither
  // side reaches a free node but through the writer's own.
  void RemoveNodeAfter(Node& node) {
    Node* const spare = node.next;
    if (!spare->isAdded || !IsFree(*spare->next)) return;
    node.next = spare->next;
    addedNodes_.erase(spare->place);
    --nodeCount_;
  }

  void SampleBacklog() {
    backlogPeak_ = std::max(backlogPeak_, Size() + writeLocked_ + 1);
    if (writesInPeriod_ < kPeriodWrites) return;
    keptNodes_ = kFirstNodeCount + 2 * std::max(backlogPeak_, lastBacklogPeak_);
    lastBacklogPeak_ = std::exchange(backlogPeak_, 0);
    writesInPeriod_ = 0;
  }

  // Each counter has one writer, so it needs no locked instruction.
  static void Count(std::atomic<size_t>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  void LinkFirstNodes() {
    for (size_t i = 0; i < kFirstNodeCount; ++i) {
      firstNodes_[i].next = &firstNodes_[(i + 1) % kFirstNodeCount];
    }
    write_ = writeAhead_ = read_ = readAhead_ = firstNodes_.data();
  }

  Node* write_;
  Node* writeAhead_;  // Always free, which keeps the reader from running round the ring.
  std::atomic<size_t> writeCount_ = 0;
  std::list<Node> addedNodes_;
  // The writer's, for letting go of spare nodes.
  size_t nodeCount_ = kFirstNodeCount;
  size_t writeLocked_ = 0;  // Taken by `WriteLock` and not yet published.
  size_t writesInPeriod_ = 0;
  size_t backlogPeak_ = 0;
  size_t lastBacklogPeak_ = 0;
  size_t keptNodes_ = SIZE_MAX;  // Until a period has shown what the backlog needs.

  // Lying between them, the nodes keep the two sides' fields on different cache lines.
  std::array<Node, kFirstNodeCount> firstNodes_;

  Node* read_;
  Node* readAhead_;
  std::atomic<size_t> readCount_ = 0;
};

}  // namespace DataStructures
