// An unbounded queue from one writing thread to one reading thread, without locks. Several writers
// may share the writing side under a lock of their own.
//
// The elements live in a ring of nodes and never move, so both sides can use them in place. A
// node's ready flag says which side owns it, and is all that the two sides synchronise on.
#pragma once

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <forward_list>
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
    if (node->next == write_ || node->next->IsReady()) {
      Node& added = addedNodes_.emplace_front();
      added.next = std::exchange(node->next, &added);
    }
    writeAhead_ = node->next;
    return &node->element;
  }

  // Writer: publishes the oldest element taken by `WriteLock`.
  void WriteUnlock() {
    assert(write_ != writeAhead_);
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
    for (Node& node : firstNodes_) {
      node.element = T{};
      node.ready = false;
    }
    writeCount_ = 0;
    readCount_ = 0;
    LinkFirstNodes();
  }

 private:
  static constexpr size_t kFirstNodeCount = 8;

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
  std::forward_list<Node> addedNodes_;

  // Lying between them, the nodes keep the two sides' fields on different cache lines.
  std::array<Node, kFirstNodeCount> firstNodes_;

  Node* read_;
  Node* readAhead_;
  std::atomic<size_t> readCount_ = 0;
};

}  // namespace DataStructures
