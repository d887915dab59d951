/*
 * Checks the B+ tree in two ways. Random inserts and removals are mirrored in a std::map, with the
 * page structure examined at intervals by a recursive walk and the leaf chain read back in order.
 * Hand-traced cases then print the leaves as text to fix when a leaf lends, borrows, splits or
 * merges. A last test uses shared_ptr counts to see that vacated pages keep no values.
 */
#include "base/containers/b_plus_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using DataStructures::BPlusTree;
using DataStructures::Page;
using Tree = BPlusTree<int, int, 16>;

// Checks the fill and the separators under `page`, and returns its smallest key.
template <size_t Order>
int CheckPage(const Page<int, int, Order>& page, bool isRoot) {
  // The root may hold a single key, while other pages must be at least half full.
  EXPECT_GE(page.size, isRoot ? 1 : Order / 2);
  EXPECT_LE(page.size, Order);
  if (page.isLeaf) {
    EXPECT_TRUE(!page.next || page.next->previous == &page);
    return page.keys[0];
  }
  // An inner page of `size` keys has size + 1 children, and key i must equal the smallest key
  // under child i + 1.
  for (size_t i = 0; i < page.size; ++i) {
    EXPECT_EQ(CheckPage(*page.children[i + 1], false), page.keys[i]);
  }
  return CheckPage(*page.children[0], false);
}

// Grows the tree and then empties it, checking it against a map.
template <size_t Order>
void CompareWithMap(int keyCount) {
  std::mt19937 random(9);
  BPlusTree<int, int, Order> tree;
  std::map<int, int> model;
  const int growingSteps = 3 * keyCount;
  // Once the growing steps are over, each step removes a random key, until the model is empty.
  for (int step = 0; step < growingSteps || !model.empty(); ++step) {
    const int key = static_cast<int>(random() % keyCount);
    // Stored values are step numbers from 0 up, so -1 can stand for an absent key. It also shows
    // that a failed Find or Remove leaves `value` untouched.
    const int stored = model.contains(key) ? model[key] : -1;
    int value = -1;
    ASSERT_EQ(tree.Find(key, value), stored != -1);
    ASSERT_EQ(value, stored);
    if (step < growingSteps && random() % 4 != 0) {
      ASSERT_EQ(tree.Insert(key, step), model.emplace(key, step).second);
    } else {
      value = -1;
      ASSERT_EQ(tree.Remove(key, value), model.erase(key) == 1);
      ASSERT_EQ(value, stored);
    }
    ASSERT_EQ(tree.Size(), model.size());
    // An empty tree has a null root, which CheckPage could not be given.
    if (step % 50 != 0 || model.empty()) continue;

    CheckPage(*tree.Root(), true);
    std::vector<std::pair<const int, int>> walked;
    for (const auto entry : tree) walked.emplace_back(entry.key, entry.value);
    ASSERT_EQ(walked, std::vector(model.begin(), model.end())) << step;
  }
  EXPECT_EQ(tree.Root(), nullptr);
  EXPECT_EQ(tree.FirstLeaf(), nullptr);
}

TEST(BPlusTree, AgreesWithAMapWhenDeep) { CompareWithMap<4>(300); }
TEST(BPlusTree, AgreesWithAMapWhenWide) { CompareWithMap<16>(600); }

void InsertRange(Tree& tree, int first, int last) {
  for (int key = first; key <= last; ++key) ASSERT_TRUE(tree.Insert(key, key));
}

// Each leaf as its first key and its size.
std::string Leaves(const Tree& tree) {
  std::string text;
  for (const Tree::Page* leaf = tree.FirstLeaf(); leaf; leaf = leaf->next) {
    text += "[" + std::to_string(leaf->keys[0]) + " x" + std::to_string(leaf->size) + "]";
  }
  return text;
}

TEST(BPlusTree, AFullLeafLendsBeforeItSplitsAndNeverTakesAKeyTwice) {
  Tree tree;
  // Key 17 meets a full leaf with no neighbour, which splits into 8 and 9 keys.
  InsertRange(tree, 1, 17);
  EXPECT_EQ(Leaves(tree), "[1 x8][9 x9]");
  InsertRange(tree, 18, 24);
  EXPECT_FALSE(tree.Insert(9, 0));
  EXPECT_FALSE(tree.Insert(12, 0));
  EXPECT_EQ(Leaves(tree), "[1 x8][9 x16]");
  // The right leaf is full, so each of these eight keys makes it lend one to the left, which grows
  // from 8 to 16. Only key 33, with both full, forces a split.
  InsertRange(tree, 25, 32);
  EXPECT_EQ(Leaves(tree), "[1 x16][17 x16]");
  InsertRange(tree, 33, 33);
  EXPECT_EQ(Leaves(tree), "[1 x16][17 x8][25 x9]");
  InsertRange(tree, 0, 0);
  EXPECT_EQ(Leaves(tree), "[0 x16][16 x9][25 x9]");
}

TEST(BPlusTree, AThinLeafBorrowsFromTheLeftThenFromTheRightThenMerges) {
  Tree tree;
  InsertRange(tree, 1, 33);
  for (int key = 1; key <= 7; ++key) tree.Remove(key);
  ASSERT_EQ(Leaves(tree), "[8 x9][17 x8][25 x9]");
  // Leaves 7 keys, one under the minimum of 8. The left leaf has 9 and gives up key 16.
  tree.Remove(20);
  EXPECT_EQ(Leaves(tree), "[8 x8][16 x8][25 x9]");
  // Now the left leaf is at its minimum, so key 25 comes from the right.
  tree.Remove(21);
  EXPECT_EQ(Leaves(tree), "[8 x8][16 x8][26 x8]");
  // Neither neighbour can spare a key, so the 7 left join the right leaf's 8.
  tree.Remove(22);
  EXPECT_EQ(Leaves(tree), "[8 x8][16 x15]");
}

TEST(BPlusTree, ReusesItsPagesAndLeavesNoValueInThem) {
  BPlusTree<int, std::shared_ptr<int>, 4> tree;
  const auto value = std::make_shared<int>();
  const auto fill = [&] {
    for (int key = 0; key < 100; ++key) tree.Insert(key, value);
    return tree.PageCount();
  };
  const size_t pages = fill();
  tree.Clear();
  // One owner left means that the cleared pages hold none of the 100 copies.
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_EQ(fill(), pages);
  for (int key = 0; key < 100; ++key) tree.Remove(key);
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_EQ(fill(), pages);
}

}  // namespace
