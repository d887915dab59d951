/*
 * Builds small trees and one very deep chain to check the order, reuse and depth limits of
 * collecting descendants.
 */
#include "base/containers/node_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Tree = DataStructures::NodeTree<char>;

// Returns the new child, so nested calls build a chain downwards.
Tree& AddChild(Tree& parent, char value) {
  return *parent.children.Insert(std::make_unique<Tree>(value));
}

std::string Descendants(const Tree& tree) {
  DataStructures::ArrayList<Tree*> nodes;
  tree.CollectDescendants(nodes);
  std::string values;
  for (const Tree* node : nodes) values += node->value;
  return values;
}

TEST(NodeTree, CollectsBreadthFirstAndCanBeFilledAgain) {
  Tree root('r');
  // Makes the chain a, c, e; with b and d beside it the levels read ab, cd, e.
  AddChild(AddChild(AddChild(root, 'a'), 'c'), 'e');
  AddChild(AddChild(root, 'b'), 'd');
  EXPECT_EQ(Descendants(root), "abcde");

  root.FreeDescendants();
  AddChild(root, 'x');
  EXPECT_EQ(Descendants(root), "x");
}

TEST(NodeTree, ALongChainDoesNotExhaustTheStack) {
  // Deep enough to make a call per level costly in stack space, both when collecting and when the
  // tree is destroyed.
  constexpr size_t kDepth = 50000;
  Tree root;
  Tree* tip = &root;
  for (size_t i = 0; i < kDepth; ++i) tip = &AddChild(*tip, 'x');
  EXPECT_EQ(Descendants(root).size(), kDepth);
}

}  // namespace
