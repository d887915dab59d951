// A growable array that keeps its order, and its storage while that is small, so a list that is
// filled and emptied on every call allocates once. One thread at a time.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace DataStructures {

// What an operation that returns a position gives when it has none.
inline constexpr size_t kNoIndex = static_cast<size_t>(-1);

template <typename T>
class ArrayList {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  ArrayList() = default;
  ArrayList(std::initializer_list<T> items) : items_(items) {}

  size_t Size() const { return items_.size(); }
  bool IsEmpty() const { return items_.empty(); }
  size_t Capacity() const { return items_.capacity(); }

  T& operator[](size_t index) {
    assert(index < Size());
    return items_[index];
  }
  const T& operator[](size_t index) const {
    assert(index < Size());
    return items_[index];
  }

  // Appends.
  T& Insert(T item) {
    MakeRoom();
    return items_.emplace_back(std::move(item));
  }

  // An index beyond the end appends.
  T& InsertAt(size_t index, T item) {
    MakeRoom();
    return *items_.insert(begin() + std::min(index, Size()), std::move(item));
  }

  // An index without an element, such as `kNoIndex`, is ignored.
  void RemoveAt(size_t index) {
    if (index < Size()) items_.erase(begin() + index);
  }

  // Returns how many went.
  template <typename Predicate>
  size_t RemoveIf(Predicate isUnwanted) {
    return std::erase_if(items_, isUnwanted);
  }

  // Removes the last element; the list must have one.
  T Pop() {
    T last = std::move((*this)[Size() - 1]);
    items_.pop_back();
    return last;
  }

  // Cuts the list, or fills it up with default elements.
  void Resize(size_t size) { items_.resize(size); }

  // The first equal element, or `kNoIndex`.
  size_t IndexOf(const T& item) const {
    const auto found = std::find(begin(), end(), item);
    return found == end() ? kNoIndex : static_cast<size_t>(found - begin());
  }

  void Clear(bool keepMemory = false) {
    if (!keepMemory && Capacity() > kLargestKeptCapacity) {
      items_ = std::vector<T>();
    } else {
      items_.clear();
    }
  }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  static constexpr size_t kFirstCapacity = 16;
  static constexpr size_t kLargestKeptCapacity = 512;

  void MakeRoom() {
    if (Size() == Capacity()) items_.reserve(std::max(kFirstCapacity, 2 * Capacity()));
  }

  std::vector<T> items_;
};

template <typename T>
using Array = ArrayList<T>;

}  // namespace DataStructures
