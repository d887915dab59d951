// A first-in, first-out queue in one circular array. It allocates at its first push and then only
// to grow, so a thousand idle links cost nothing. One thread at a time.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>

namespace DataStructures {

template <typename T>
class RingQueue {
  template <typename Queue, typename Element>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = Element*;
    using reference = Element&;

    Iterator() = default;
    Iterator(Queue* queue, size_t index) : queue_(queue), index_(index) {}

    Element& operator*() const { return (*queue_)[index_]; }
    Element* operator->() const { return &**this; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) { return {queue_, index_++}; }
    bool operator==(const Iterator&) const = default;

   private:
    Queue* queue_ = nullptr;
    size_t index_ = 0;
  };

 public:
  using value_type = T;
  using iterator = Iterator<RingQueue, T>;
  using const_iterator = Iterator<const RingQueue, const T>;

  RingQueue() = default;
  RingQueue(const RingQueue& other) {
    for (const T& item : other) Push(item);
  }
  RingQueue(RingQueue&& other) noexcept { Swap(other); }
  RingQueue& operator=(RingQueue other) noexcept {
    Swap(other);
    return *this;
  }
  ~RingQueue() {
    Truncate(0);
    FreeSlots();
  }

  size_t Size() const { return size_; }
  bool IsEmpty() const { return size_ == 0; }
  size_t Capacity() const { return capacity_; }

  // Index 0 is the oldest element.
  T& operator[](size_t index) {
    assert(index < size_);
    return *Slot(index);
  }
  const T& operator[](size_t index) const {
    assert(index < size_);
    return *Slot(index);
  }

  // The oldest element; the queue must have one.
  T& Peek() { return (*this)[0]; }
  const T& Peek() const { return (*this)[0]; }

  void Push(T item) {
    Reserve(size_ + 1);
    std::construct_at(Slot(size_), std::move(item));
    ++size_;
  }

  void PushFront(T item) {
    Reserve(size_ + 1);
    head_ = Wrap(head_ - 1);
    std::construct_at(Slot(0), std::move(item));
    ++size_;
  }

  // Removes the oldest element; the queue must have one.
  T Pop() {
    T oldest = std::move(Peek());
    std::destroy_at(Slot(0));
    head_ = Wrap(head_ + 1);
    --size_;
    return oldest;
  }

  // Keeps the order of the others and returns how many went.
  template <typename Predicate>
  size_t RemoveIf(Predicate isUnwanted) {
    const size_t kept = std::distance(begin(), std::remove_if(begin(), end(), isUnwanted));
    const size_t removed = size_ - kept;
    Truncate(kept);
    return removed;
  }

  // Makes room for `count` elements, with the one slot that always stays free.
  void Reserve(size_t count) {
    if (count >= capacity_) Grow(std::max(kFirstCapacity, std::bit_ceil(count + 1)));
  }

  // Gives the storage back unless it is small.
  void Clear() {
    Truncate(0);
    if (capacity_ > kLargestKeptCapacity) FreeSlots();
  }

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  static constexpr size_t kFirstCapacity = 16;
  static constexpr size_t kLargestKeptCapacity = 32;

  size_t Wrap(size_t position) const { return position & (capacity_ - 1); }
  T* Slot(size_t index) const { return slots_ + Wrap(head_ + index); }

  void Grow(size_t capacity) {
    T* const slots = std::allocator<T>().allocate(capacity);
    for (size_t i = 0; i < size_; ++i) {
      std::construct_at(slots + i, std::move(*Slot(i)));
      std::destroy_at(Slot(i));
    }
    FreeSlots();
    slots_ = slots;
    capacity_ = capacity;
  }

  void Truncate(size_t size) {
    while (size_ > size) std::destroy_at(Slot(--size_));
  }

  void FreeSlots() {
    if (slots_) std::allocator<T>().deallocate(slots_, capacity_);
    slots_ = nullptr;
    capacity_ = 0;
    head_ = 0;
  }

  void Swap(RingQueue& other) noexcept {
    std::swap(slots_, other.slots_);
    std::swap(capacity_, other.capacity_);
    std::swap(head_, other.head_);
    std::swap(size_, other.size_);
  }

  // Only the `size_` slots from `head_` on hold elements.
  T* slots_ = nullptr;
  size_t capacity_ = 0;  // 0 or a power of two.
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace DataStructures
