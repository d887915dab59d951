// A map in one sorted array, so its entries can also be addressed by position. It remembers its
// last hit, which makes `Contains` followed by `Get` one search. One thread at a time, for lookups
// too.
#pragma once

#include <cassert>
#include <cstddef>
#include <optional>
#include <utility>

#include "base/containers/array_list.h"
#include "base/containers/ordered_list.h"

namespace DataStructures {

template <typename Key>
int defaultMapKeyComparison(const Key& a, const Key& b) {
  return defaultOrderedListComparison(a, b);
}

// References and pointers into the map last until the next insertion or removal.
template <typename Key, typename Data, auto Compare = defaultMapKeyComparison<Key>>
class Map {
 public:
  struct Node {
    Key key;
    Data data;
  };

  size_t Size() const { return nodes_.Size(); }
  bool IsEmpty() const { return nodes_.IsEmpty(); }

  const Key& KeyAt(size_t index) const { return nodes_[index].key; }
  Data& DataAt(size_t index) { return nodes_[index].data; }
  const Data& DataAt(size_t index) const { return nodes_[index].data; }

  // `kNoIndex` when absent.
  size_t GetIndexAtKey(const Key& key) const {
    if (cachedIndex_ < Size() && Compare(key, KeyAt(cachedIndex_)) == 0) return cachedIndex_;
    const auto [index, found] = nodes_.Find(key);
    if (!found) return kNoIndex;
    return cachedIndex_ = index;
  }

  bool Contains(const Key& key) const { return GetIndexAtKey(key) != kNoIndex; }

  // The key must be present.
  Data& Get(const Key& key) { return DataAt(GetIndexAtKey(key)); }
  const Data& Get(const Key& key) const { return DataAt(GetIndexAtKey(key)); }

  // Null when absent.
  Data* Lookup(const Key& key) { return Contains(key) ? &DataAt(cachedIndex_) : nullptr; }
  const Data* Lookup(const Key& key) const {
    return Contains(key) ? &DataAt(cachedIndex_) : nullptr;
  }

  // A key that is present stays as it was first stored, and takes the new data.
  Data& Put(const Key& key, Data data) {
    if (Data* const present = Lookup(key)) return *present = std::move(data);
    return PutNew(key, std::move(data));
  }

  // The key must be absent.
  Data& PutNew(const Key& key, Data data) {
    cachedIndex_ = nodes_.Insert(key, Node{key, std::move(data)});
    assert(cachedIndex_ != kNoIndex);
    return DataAt(cachedIndex_);
  }

  // Removes the key and hands out its data; nothing when absent.
  std::optional<Data> Pop(const Key& key) {
    const size_t index = GetIndexAtKey(key);
    if (index == kNoIndex) return std::nullopt;
    std::optional<Data> data = std::move(DataAt(index));
    nodes_.RemoveAt(index);
    return data;
  }

  bool Erase(const Key& key) { return nodes_.Remove(key) != kNoIndex; }

  // Asks about each `Node`, and returns how many went.
  template <typename Predicate>
  size_t RemoveIf(Predicate isUnwanted) {
    return nodes_.RemoveIf(isUnwanted);
  }

  void Clear() { nodes_.Clear(); }

  // The nodes in ascending key order. Only their data may be changed.
  auto begin() { return nodes_.begin(); }
  auto end() { return nodes_.end(); }
  auto begin() const { return nodes_.begin(); }
  auto end() const { return nodes_.end(); }

 private:
  static int CompareNode(const Key& key, const Node& node) { return Compare(key, node.key); }

  OrderedList<Key, Node, CompareNode> nodes_;
  // Only a hint: it is checked against the key that stands there, so it cannot go stale.
  mutable size_t cachedIndex_ = kNoIndex;
};

}  // namespace DataStructures
