// An array kept sorted by a key and searched by bisection. No two elements compare equal. One
// thread at a time.
#pragma once

#include <cstddef>
#include <utility>

#include "base/containers/array_list.h"

namespace DataStructures {

template <typename Key, typename Data>
int defaultOrderedListComparison(const Key& key, const Data& element) {
  if (key < element) return -1;
  return key == element ? 0 : 1;
}

struct SearchResult {
  size_t index;  // Where the key is, or where it would be inserted.
  bool found;
};

// Searches `count` ascending elements; `compareAt(i)` orders the wanted key against element i.
template <typename CompareAt>
SearchResult Bisect(size_t count, CompareAt compareAt) {
  size_t low = 0;
  for (size_t high = count; low < high;) {
    const size_t middle = low + (high - low) / 2;
    const int order = compareAt(middle);
    if (order == 0) return {middle, true};
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return {low, false};
}

// `Compare(key, element)` is negative, 0 or positive as the key sorts before, with or after the
// element. An element may be changed in place as long as its key stays.
template <typename Key, typename Data = Key, auto Compare = defaultOrderedListComparison<Key, Data>>
class OrderedList {
 public:
  using value_type = Data;
  using iterator = typename ArrayList<Data>::iterator;
  using const_iterator = typename ArrayList<Data>::const_iterator;

  size_t Size() const { return items_.Size(); }
  bool IsEmpty() const { return items_.IsEmpty(); }

  Data& operator[](size_t index) { return items_[index]; }
  const Data& operator[](size_t index) const { return items_[index]; }

  SearchResult Find(const Key& key) const {
    return Bisect(Size(), [&](size_t index) { return Compare(key, items_[index]); });
  }

  bool Contains(const Key& key) const { return Find(key).found; }

  // Null when absent. The pointer lasts until the next insertion or removal.
  const Data* Lookup(const Key& key) const {
    const auto [index, found] = Find(key);
    return found ? &items_[index] : nullptr;
  }
  Data* Lookup(const Key& key) { return const_cast<Data*>(std::as_const(*this).Lookup(key)); }

  // The new element's index, or `kNoIndex` and no change when the key is present. `data` is moved
  // from only after the search, so `key` may refer into it.
  template <typename Source = Data>
  size_t Insert(const Key& key, Source&& data) {
    const auto [index, found] = Find(key);
    if (found) return kNoIndex;
    items_.InsertAt(index, std::forward<Source>(data));
    return index;
  }

  // The index that the element had, or `kNoIndex` when the key is absent.
  size_t Remove(const Key& key) {
    const auto [index, found] = Find(key);
    if (!found) return kNoIndex;
    items_.RemoveAt(index);
    return index;
  }

  void RemoveAt(size_t index) { items_.RemoveAt(index); }

  template <typename Predicate>
  size_t RemoveIf(Predicate isUnwanted) {
    return items_.RemoveIf(isUnwanted);
  }

  void Clear(bool keepMemory = false) { items_.Clear(keepMemory); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  ArrayList<Data> items_;
};

}  // namespace DataStructures
