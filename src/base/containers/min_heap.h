// A binary heap that gives out the value of the lowest weight first. Unlike that of the standard
// heap, its order among equal weights is the same on every platform. One thread at a time.
#pragma once

#include <cstddef>
#include <utility>

#include "base/containers/array_list.h"

namespace DataStructures {

template <typename Weight, typename Value>
class MinHeap {
 public:
  size_t Size() const { return nodes_.Size(); }
  bool IsEmpty() const { return nodes_.IsEmpty(); }

  // Index 0 is the root.
  const Weight& PeekWeight(size_t index = 0) const { return nodes_[index].weight; }

  // A value never rises above an equal one that was pushed before it.
  void Push(Weight weight, Value value) {
    nodes_.Insert({std::move(weight), std::move(value)});
    for (size_t index = Size() - 1; index > 0;) {
      const size_t parent = (index - 1) / 2;
      if (!SwapIfLighter(index, parent)) break;
      index = parent;
    }
  }

  // Removes the root; the heap must have one.
  Value Pop() {
    Node last = nodes_.Pop();
    if (IsEmpty()) return std::move(last.value);
    Node root = std::exchange(nodes_[0], std::move(last));
    for (size_t index = 0; 2 * index + 1 < Size();) {
      const size_t child = LighterChild(index);
      if (!SwapIfLighter(child, index)) break;
      index = child;
    }
    return std::move(root.value);
  }

  void Clear(bool keepMemory = false) { nodes_.Clear(keepMemory); }

 private:
  struct Node {
    Weight weight;
    Value value;
  };

  // A tie goes to the right child.
  size_t LighterChild(size_t parent) const {
    const size_t left = 2 * parent + 1;
    const size_t right = left + 1;
    return right == Size() || PeekWeight(left) < PeekWeight(right) ? left : right;
  }

  bool SwapIfLighter(size_t child, size_t parent) {
    const bool isLighter = PeekWeight(child) < PeekWeight(parent);
    if (isLighter) std::swap(nodes_[child], nodes_[parent]);
    return isLighter;
  }

  ArrayList<Node> nodes_;
};

}  // namespace DataStructures
