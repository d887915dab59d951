// Ordered sets of records in a binary search tree, plain or kept balanced by heights (AVL). A
// record's `<=>` orders it; records that compare equal are one entry. One thread at a time.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace DataStructures {

template <typename T>
class BinarySearchTree {
 public:
  struct Node {
    explicit Node(const T& value) : item(value) {}

    T item;
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;
    int height = 1;  // Nodes on the longest path down from here.
  };

  // Where the last `ParentOf` found its record below the parent.
  enum Direction : int32_t { NOT_FOUND, LEFT_CHILD, RIGHT_CHILD, ROOT };

  constexpr BinarySearchTree() = default;
  BinarySearchTree(const BinarySearchTree&) = delete;
  BinarySearchTree& operator=(const BinarySearchTree&) = delete;
  virtual ~BinarySearchTree() = default;

  // The entry equal to `item`, or null.
  T* Lookup(const T& item) const {
    Node* node = root_.get();
    while (node && item != node->item) node = (item < node->item ? node->left : node->right).get();
    return node ? &node->item : nullptr;
  }

  // The parent of the entry equal to `item`: null for the root and for an absent entry, which
  // `direction` tells apart.
  T* ParentOf(const T& item) {
    Node* parent = nullptr;
    Node* node = root_.get();
    direction_ = ROOT;
    while (node && item != node->item) {
      parent = node;
      direction_ = item < node->item ? LEFT_CHILD : RIGHT_CHILD;
      node = (direction_ == LEFT_CHILD ? node->left : node->right).get();
    }
    if (!node) direction_ = NOT_FOUND;
    return node && parent ? &parent->item : nullptr;
  }
  Direction LastDirection() const { return direction_; }

  // The new entry, or null with nothing changed when an equal one is present.
  T* Insert(const T& item) {
    T* inserted = nullptr;
    Insert(root_, item, inserted);
    if (inserted) ++count_;
    return inserted;
  }

  // Removes the entry equal to `item`, if there is one.
  void Erase(const T& item) {
    // A copy, since `item` may be the entry itself.
    const T key = item;
    if (Erase(root_, key)) --count_;
  }

  void Clear() {
    root_.reset();
    count_ = 0;
  }

  size_t Size() const { return count_; }
  const Node* Root() const { return root_.get(); }

  static int Height(const std::unique_ptr<Node>& node) { return node ? node->height : 0; }

 protected:
  // Called on every node of the path that an insertion or erasure took, from the bottom up.
  virtual void Repair(std::unique_ptr<Node>& slot) { UpdateHeight(*slot); }

  static void UpdateHeight(Node& node) {
    node.height = 1 + std::max(Height(node.left), Height(node.right));
  }

 private:
  void Insert(std::unique_ptr<Node>& slot, const T& item, T*& inserted) {
    if (!slot) {
      slot = std::make_unique<Node>(item);
      inserted = &slot->item;
      return;
    }
    if (item == slot->item) return;
    Insert(item < slot->item ? slot->left : slot->right, item, inserted);
    // The rotations move nodes, never items, so `inserted` stays valid.
    if (inserted) Repair(slot);
  }

  bool Erase(std::unique_ptr<Node>& slot, const T& item) {
    if (!slot) return false;
    if (item != slot->item) {
      if (!Erase(item < slot->item ? slot->left : slot->right, item)) return false;
    } else if (slot->left && slot->right) {
      // The successor's item takes this place, and the successor's node goes.
      slot->item = std::move(TakeLeftmost(slot->right));
    } else {
      slot = std::move(slot->left ? slot->left : slot->right);
      return true;
    }
    Repair(slot);
    return true;
  }

  T TakeLeftmost(std::unique_ptr<Node>& slot) {
    if (slot->left) {
      T item = TakeLeftmost(slot->left);
      Repair(slot);
      return item;
    }
    T item = std::move(slot->item);
    slot = std::move(slot->right);
    return item;
  }

  std::unique_ptr<Node> root_;
  Direction direction_ = NOT_FOUND;
  size_t count_ = 0;
};

template <typename T>
class AVLBalancedBinarySearchTree : public BinarySearchTree<T> {
 public:
  using Node = typename BinarySearchTree<T>::Node;

  constexpr AVLBalancedBinarySearchTree() = default;

 protected:
  // Keeps the heights of every node's two subtrees within one of each other.
  void Repair(std::unique_ptr<Node>& slot) override {
    const int balance = Height(slot->right) - Height(slot->left);
    if (balance == 2) {
      // The double rotation only when the inner grandchild is the higher one: with both equally
      // high, it would leave the tree unbalanced.
      if (Height(slot->right->left) > Height(slot->right->right)) RotateRightUp(slot->right);
      RotateLeftUp(slot);
    } else if (balance == -2) {
      if (Height(slot->left->right) > Height(slot->left->left)) RotateLeftUp(slot->left);
      RotateRightUp(slot);
    } else {
      this->UpdateHeight(*slot);
    }
  }

 private:
  using BinarySearchTree<T>::Height;

  using Link = std::unique_ptr<Node> Node::*;
  static constexpr Link kLeft = &Node::left;
  static constexpr Link kRight = &Node::right;

  // The node's child on `side` takes its place in `slot`, and the node becomes that child's child
  // on the other side.
  void RotateUp(std::unique_ptr<Node>& slot, Link side, Link other) {
    std::unique_ptr<Node> child = std::move((*slot).*side);
    (*slot).*side = std::move((*child).*other);
    this->UpdateHeight(*slot);
    (*child).*other = std::move(slot);
    this->UpdateHeight(*child);
    slot = std::move(child);
  }
  void RotateLeftUp(std::unique_ptr<Node>& slot) { RotateUp(slot, kRight, kLeft); }
  void RotateRightUp(std::unique_ptr<Node>& slot) { RotateUp(slot, kLeft, kRight); }
};

}  // namespace DataStructures
