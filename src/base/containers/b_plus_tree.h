// An ordered index. The values lie in leaves that are chained in key order, and pages go back to a
// pool, so a tree that has grown once changes without allocating. One thread at a time.
//
// Every page but the root holds from Order / 2 to Order keys, and key i of a branch is the smallest
// key under its child i + 1.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>

#include "base/containers/array_list.h"
#include "base/containers/ordered_list.h"
#include "base/containers/ring_queue.h"

namespace DataStructures {

// The arrays have one slot to spare: an entry goes in first, and the parent then relieves the page.
template <typename Key, typename Value, size_t Order>
struct Page {
  bool isLeaf = true;
  size_t size = 0;  // Keys in use.
  std::array<Key, Order + 1> keys{};
  std::array<Value, Order + 1> data{};  // Leaves only, as is the chain.
  Page* next = nullptr;
  Page* previous = nullptr;
  std::array<Page*, Order + 2> children{};  // Branches only: 0 to `size`.
};

// Pointers to values and pages, and iterators, last until the next insertion or removal.
template <typename Key, typename Value, size_t Order>
class BPlusTree {
  static_assert(Order >= 4 && Order % 2 == 0);

 public:
  using Page = DataStructures::Page<Key, Value, Order>;

  struct Entry {
    const Key& key;
    const Value& value;
  };

  struct Iterator {
    Entry operator*() const { return {leaf->keys[index], leaf->data[index]}; }
    void operator++() {
      if (++index == leaf->size) *this = {leaf->next, 0};
    }
    bool operator==(const Iterator&) const = default;

    const Page* leaf;
    size_t index;
  };

  BPlusTree() = default;
  BPlusTree(const BPlusTree&) = delete;
  BPlusTree& operator=(const BPlusTree&) = delete;

  size_t Size() const { return size_; }
  bool IsEmpty() const { return size_ == 0; }

  // Both null while the tree is empty.
  const Page* Root() const { return root_; }
  const Page* FirstLeaf() const { return leftmostLeaf_; }

  // In ascending key order.
  Iterator begin() const { return {leftmostLeaf_, 0}; }
  Iterator end() const { return {nullptr, 0}; }

  static SearchResult GetIndexOf(const Key& key, const Page& page) {
    assert(page.size > 0);
    return Bisect(page.size,
                  [&](size_t i) { return defaultOrderedListComparison(key, page.keys[i]); });
  }

  // Null when absent.
  const Value* Lookup(const Key& key) const {
    for (const Page* page = root_; page;) {
      const SearchResult place = GetIndexOf(key, *page);
      if (page->isLeaf) return place.found ? &page->data[place.index] : nullptr;
      page = page->children[ChildIndex(place)];
    }
    return nullptr;
  }

  bool Find(const Key& key, Value& out) const {
    const Value* const value = Lookup(key);
    if (value) out = *value;
    return value != nullptr;
  }

  // False, with no change, when the key is present.
  bool Insert(Key key, Value value) {
    if (!root_) {
      root_ = leftmostLeaf_ = TakePage(/*isLeaf=*/true);
      InsertIntoNode(*root_, 0, std::move(key), std::move(value));
    } else if (!InsertBranchDown(*root_, key, value)) {
      return false;
    }
    if (root_->size > Order) {
      Page* const oldRoot = std::exchange(root_, TakePage(/*isLeaf=*/false));
      root_->children[0] = oldRoot;
      Split(*root_, 0);
    }
    ++size_;
    return true;
  }

  // False when the key is absent.
  bool Remove(Key key, Value& out) {
    if (!root_ || !RemoveBranchDown(*root_, key, out)) return false;
    if (root_->size == 0) {
      pool_.Insert(root_);
      root_ = root_->isLeaf ? nullptr : root_->children[0];
      if (!root_) leftmostLeaf_ = nullptr;
    }
    --size_;
    return true;
  }

  bool Remove(Key key) {
    Value discarded{};
    return Remove(std::move(key), discarded);
  }

  void Clear() {
    RingQueue<Page*> waiting;
    if (root_) waiting.Push(root_);
    while (!waiting.IsEmpty()) {
      Page* const page = waiting.Pop();
      if (page->isLeaf) {
        page->data = {};
      } else {
        for (size_t i = 0; i <= page->size; ++i) waiting.Push(page->children[i]);
      }
      pool_.Insert(page);
    }
    root_ = leftmostLeaf_ = nullptr;
    size_ = 0;
  }

  // Makes sure that the pool holds `count` pages.
  void ReservePages(size_t count) {
    while (pool_.Size() < count) pool_.Insert(pages_.Insert(std::make_unique<Page>()).get());
  }

  // In the tree and in the pool together.
  size_t PageCount() const { return pages_.Size(); }

 private:
  static constexpr size_t kMinimumFill = Order / 2;

  // A key equal to a separator lives to the right of it.
  static size_t ChildIndex(SearchResult place) { return place.index + (place.found ? 1 : 0); }

  template <typename T, size_t N>
  static void OpenSlot(std::array<T, N>& slots, size_t used, size_t index, T item) {
    assert(index <= used && used < N);
    std::move_backward(slots.data() + index, slots.data() + used, slots.data() + used + 1);
    slots[index] = std::move(item);
  }

  template <typename T, size_t N>
  static T CloseSlot(std::array<T, N>& slots, size_t used, size_t index) {
    T item = std::move(slots[index]);
    std::move(slots.data() + index + 1, slots.data() + used, slots.data() + index);
    return item;
  }

  static void InsertIntoNode(Page& leaf, size_t index, Key key, Value value) {
    OpenSlot(leaf.data, leaf.size, index, std::move(value));
    OpenSlot(leaf.keys, leaf.size++, index, std::move(key));
  }

  static std::pair<Key, Value> RemoveFromNode(Page& leaf, size_t index) {
    Value value = CloseSlot(leaf.data, leaf.size, index);
    return {CloseSlot(leaf.keys, leaf.size--, index), std::move(value)};
  }

  static void AddChild(Page& branch, size_t keyIndex, Key key, size_t childIndex, Page* child) {
    OpenSlot(branch.children, branch.size + 1, childIndex, child);
    OpenSlot(branch.keys, branch.size++, keyIndex, std::move(key));
  }

  static std::pair<Key, Page*> RemoveChild(Page& branch, size_t keyIndex, size_t childIndex) {
    Page* const child = CloseSlot(branch.children, branch.size + 1, childIndex);
    return {CloseSlot(branch.keys, branch.size--, keyIndex), child};
  }

  // Moves the entries of `from`, starting at key `first`, behind those of `to`. Between branches
  // the child left of that key comes along as child `to.size`.
  static void MoveTail(Page& from, size_t first, Page& to) {
    const size_t count = from.size - first;
    const auto move = [&](auto& source, auto& target, size_t length) {
      std::move(source.data() + first, source.data() + first + length, target.data() + to.size);
    };
    move(from.keys, to.keys, count);
    if (from.isLeaf) {
      move(from.data, to.data, count);
    } else {
      move(from.children, to.children, count + 1);
    }
    from.size = first;
    to.size += count;
  }

  // Passes one entry across key `separator` of `parent`, from the child on its right to the left.
  static void RotateLeft(Page& parent, size_t separator) {
    Page& left = *parent.children[separator];
    Page& right = *parent.children[separator + 1];
    if (left.isLeaf) {
      auto [key, value] = RemoveFromNode(right, 0);
      InsertIntoNode(left, left.size, std::move(key), std::move(value));
      parent.keys[separator] = right.keys[0];
    } else {
      const auto [key, child] = RemoveChild(right, 0, 0);
      AddChild(left, left.size, std::exchange(parent.keys[separator], key), left.size + 1, child);
    }
  }

  static void RotateRight(Page& parent, size_t separator) {
    Page& left = *parent.children[separator];
    Page& right = *parent.children[separator + 1];
    if (left.isLeaf) {
      auto [key, value] = RemoveFromNode(left, left.size - 1);
      InsertIntoNode(right, 0, std::move(key), std::move(value));
      parent.keys[separator] = right.keys[0];
    } else {
      const auto [key, child] = RemoveChild(left, left.size - 1, left.size);
      AddChild(right, 0, std::exchange(parent.keys[separator], key), 0, child);
    }
  }

  void Split(Page& parent, size_t child) {
    Page& left = *parent.children[child];
    Page& right = *TakePage(left.isLeaf);
    AddChild(parent, child, left.keys[kMinimumFill], child + 1, &right);
    if (left.isLeaf) {
      MoveTail(left, kMinimumFill, right);
      Chain(right, left.next);
      Chain(left, &right);
    } else {
      // The key that went up is kept on neither side.
      MoveTail(left, kMinimumFill + 1, right);
      --left.size;
    }
  }

  // Joins the children on the two sides of key `separator`. The left one stays, so the leftmost
  // leaf is the same page for as long as the tree has any.
  void Merge(Page& parent, size_t separator) {
    Page& left = *parent.children[separator];
    const auto [key, right] = RemoveChild(parent, separator, separator + 1);
    if (left.isLeaf) {
      Chain(left, right->next);
    } else {
      left.keys[left.size++] = key;
    }
    MoveTail(*right, 0, left);
    pool_.Insert(right);
  }

  static void Chain(Page& leaf, Page* next) {
    leaf.next = next;
    if (next) next->previous = &leaf;
  }

  // A leaf lends to a sibling with room before it splits, which keeps the leaves fuller.
  void Relieve(Page& parent, size_t child) {
    const bool isLeaf = parent.children[child]->isLeaf;
    if (isLeaf && child > 0 && parent.children[child - 1]->size < Order) {
      RotateLeft(parent, child - 1);
    } else if (isLeaf && child < parent.size && parent.children[child + 1]->size < Order) {
      RotateRight(parent, child);
    } else {
      Split(parent, child);
    }
  }

  void Refill(Page& parent, size_t child) {
    if (child > 0 && parent.children[child - 1]->size > kMinimumFill) {
      RotateRight(parent, child - 1);
    } else if (child < parent.size && parent.children[child + 1]->size > kMinimumFill) {
      RotateLeft(parent, child);
    } else {
      Merge(parent, child < parent.size ? child : child - 1);
    }
  }

  // May leave `page` one key over its limit.
  bool InsertBranchDown(Page& page, Key& key, Value& value) {
    const SearchResult place = GetIndexOf(key, page);
    if (place.found) return false;
    if (page.isLeaf) {
      InsertIntoNode(page, place.index, std::move(key), std::move(value));
      return true;
    }
    Page& child = *page.children[place.index];
    if (!InsertBranchDown(child, key, value)) return false;
    if (child.size > Order) Relieve(page, place.index);
    return true;
  }

  // May leave `page` one key under its minimum.
  bool RemoveBranchDown(Page& page, const Key& key, Value& out) {
    const SearchResult place = GetIndexOf(key, page);
    if (page.isLeaf) {
      if (place.found) out = RemoveFromNode(page, place.index).second;
      return place.found;
    }
    Page& child = *page.children[ChildIndex(place)];
    if (!RemoveBranchDown(child, key, out)) return false;
    if (place.found) page.keys[place.index] = SmallestKey(child);
    if (child.size < kMinimumFill) Refill(page, ChildIndex(place));
    return true;
  }

  static const Key& SmallestKey(const Page& page) {
    return page.isLeaf ? page.keys[0] : SmallestKey(*page.children[0]);
  }

  Page* TakePage(bool isLeaf) {
    ReservePages(1);
    Page* const page = pool_.Pop();
    page->isLeaf = isLeaf;
    page->size = 0;
    page->next = page->previous = nullptr;
    return page;
  }

  ArrayList<std::unique_ptr<Page>> pages_;
  ArrayList<Page*> pool_;
  Page* root_ = nullptr;
  Page* leftmostLeaf_ = nullptr;
  size_t size_ = 0;
};

}  // namespace DataStructures
