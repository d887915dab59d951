// A tree node that owns its children. Peers can decide how deep a tree gets, so nothing here
// recurses, not even destruction. One thread at a time.
#pragma once

#include <memory>
#include <utility>

#include "base/containers/array_list.h"
#include "base/containers/ring_queue.h"

namespace DataStructures {

template <typename T>
struct NodeTree {
  NodeTree() = default;
  explicit NodeTree(T nodeValue) : value(std::move(nodeValue)) {}
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;
  ~NodeTree() { FreeDescendants(); }

  // Appends every node below this one to `out`, breadth first.
  void CollectDescendants(ArrayList<NodeTree*>& out) const {
    size_t next = out.Size();
    for (const auto& child : children) out.Insert(child.get());
    for (; next < out.Size(); ++next) {
      for (const auto& child : out[next]->children) out.Insert(child.get());
    }
  }

  void FreeDescendants() {
    RingQueue<std::unique_ptr<NodeTree>> doomed;
    HandChildrenTo(doomed);
    while (!doomed.IsEmpty()) doomed.Pop()->HandChildrenTo(doomed);
  }

  T value{};
  ArrayList<std::unique_ptr<NodeTree>> children;

 private:
  void HandChildrenTo(RingQueue<std::unique_ptr<NodeTree>>& owner) {
    for (auto& child : children) owner.Push(std::move(child));
    children.Clear();
  }
};

}  // namespace DataStructures
