#include "net_extensions/replica/network_id_generator.h"

#include <gmock/gmock.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

using DataStructures::AVLBalancedBinarySearchTree;

struct Object : NetworkIDGenerator {
  explicit Object(bool authority = true) : isAuthority(authority) {}
  bool IsNetworkIDAuthority() const override { return isAuthority; }
  bool isAuthority;
};

NetworkObjectId Local(uint16_t localId) { return {UNASSIGNED_PLAYER_ID, localId}; }

class NetworkIdTest : public testing::Test {
 protected:
  ~NetworkIdTest() override { NetworkObjectId::SetIncludesPlayerId(false); }
};

TEST_F(NetworkIdTest, StartsEmptyAndDrawsFromZero) {
  EXPECT_EQ(NetworkIDGenerator::GetRegistry().Size(), 0u);
  EXPECT_EQ(NetworkIDGenerator::GetExternalPlayerID(), UNASSIGNED_PLAYER_ID);
  EXPECT_EQ(NetworkIDGenerator::GetNextLocalId(), 0);

  Object remote(false);
  EXPECT_EQ(remote.GetNetworkObjectId(), UNASSIGNED_OBJECT_ID);
  remote.isAuthority = true;
  EXPECT_EQ(remote.GetNetworkObjectId().localId, 0);
  EXPECT_EQ(remote.GetNetworkObjectId().localId, 0);
  EXPECT_EQ(NetworkIDGenerator::FindObject(Local(0)), &remote);

  Object named;
  named.SetNetworkObjectId(UNASSIGNED_OBJECT_ID);
  EXPECT_EQ(named.GetNetworkObjectId(), UNASSIGNED_OBJECT_ID);
  EXPECT_EQ(NetworkIDGenerator::FindObject(UNASSIGNED_OBJECT_ID), nullptr);
}

TEST_F(NetworkIdTest, SkipsTakenIdsAndNeverDrawsTheUnassignedOne) {
  Object taken;
  taken.SetNetworkObjectId(Local(65534));
  NetworkIDGenerator::SetNextLocalId(65534);
  Object wrapping;
  EXPECT_EQ(wrapping.GetNetworkObjectId().localId, 0);
  EXPECT_EQ(NetworkIDGenerator::GetNextLocalId(), 1);

  // With the address in the id, local id 65535 is an id like any other.
  const PlayerID self = MakePlayerID("127.0.0.1", 7000);
  NetworkIDGenerator::SetExternalPlayerID(self);
  NetworkObjectId::SetIncludesPlayerId(true);
  NetworkIDGenerator::SetNextLocalId(65535);
  Object addressed;
  EXPECT_EQ(addressed.GetNetworkObjectId(), (NetworkObjectId{self, 65535}));
  EXPECT_EQ(NetworkIDGenerator::GetNextLocalId(), 0);
  EXPECT_EQ(NetworkIDGenerator::FindObject({self, 65535}), &addressed);
  EXPECT_EQ(NetworkIDGenerator::FindObject(Local(65535)), nullptr);
}

TEST_F(NetworkIdTest, LeavesAnObjectUnassignedWhenEveryIdIsTaken) {
  std::vector<std::unique_ptr<Object>> objects(65535);
  for (auto& object : objects) {
    object = std::make_unique<Object>();
    ASSERT_NE(object->GetNetworkObjectId(), UNASSIGNED_OBJECT_ID);
  }
  Object late;
  EXPECT_EQ(late.GetNetworkObjectId(), UNASSIGNED_OBJECT_ID);
  const uint16_t freed = objects[123]->GetNetworkObjectId().localId;
  objects[123].reset();
  EXPECT_EQ(late.GetNetworkObjectId().localId, freed);
  EXPECT_EQ(NetworkIDGenerator::GetRegistry().Size(), 65535u);
}

TEST_F(NetworkIdTest, AnIdTakenOverBelongsToItsNewObject) {
  auto first = std::make_unique<Object>(false);
  Object second(false);
  first->SetNetworkObjectId(Local(5));
  second.SetNetworkObjectId(Local(5));
  EXPECT_EQ(NetworkIDGenerator::FindObject(Local(5)), &second);
  // Moving on, or going, the first object leaves the second one's entry alone.
  first->SetNetworkObjectId(Local(6));
  EXPECT_EQ(NetworkIDGenerator::FindObject(Local(6)), first.get());
  first->SetNetworkObjectId(Local(5));
  first->SetNetworkObjectId(Local(7));
  second.SetNetworkObjectId(Local(8));
  first.reset();
  EXPECT_EQ(NetworkIDGenerator::FindObject(Local(8)), &second);
  EXPECT_EQ(NetworkIDGenerator::GetRegistry().Size(), 1u);

  int stand = 0;
  EXPECT_EQ(NetworkIDGenerator::FindOwnerObject(Local(8)), &second);
  second.SetOwner(&stand);
  EXPECT_EQ(NetworkIDGenerator::FindOwnerObject(Local(8)), &stand);
  EXPECT_EQ(NetworkIDGenerator::FindOwnerObject(Local(9)), nullptr);
}

// Checks order, heights and balance below `node`, and returns its height.
template <typename Node>
int CheckedHeight(const Node* node, const int* low, const int* high) {
  if (!node) return 0;
  EXPECT_TRUE(!low || node->item > *low);
  EXPECT_TRUE(!high || node->item < *high);
  const int left = CheckedHeight(node->left.get(), low, &node->item);
  const int right = CheckedHeight(node->right.get(), &node->item, high);
  EXPECT_LE(std::abs(left - right), 1) << "at " << node->item;
  EXPECT_EQ(node->height, 1 + std::max(left, right));
  return node->height;
}

TEST(AvlTree, StaysBalancedThroughInsertionsAndErasures) {
  AVLBalancedBinarySearchTree<int> tree;
  for (const int item : {1, 2, 3}) EXPECT_NE(tree.Insert(item), nullptr);
  EXPECT_EQ(tree.Insert(2), nullptr);
  EXPECT_EQ(tree.Root()->item, 2);
  EXPECT_EQ(*tree.ParentOf(3), 2);
  EXPECT_EQ(tree.LastDirection(), tree.RIGHT_CHILD);
  EXPECT_EQ(tree.ParentOf(2), nullptr);
  EXPECT_EQ(tree.LastDirection(), tree.ROOT);
  EXPECT_EQ(tree.ParentOf(4), nullptr);
  EXPECT_EQ(tree.LastDirection(), tree.NOT_FOUND);
  tree.Erase(2);
  EXPECT_NE(tree.Lookup(1), nullptr);
  EXPECT_NE(tree.Lookup(3), nullptr);
  EXPECT_EQ(tree.Lookup(2), nullptr);

  std::mt19937 random(7);
  std::set<int> expected{1, 3};
  for (int step = 0; step < 20'000; ++step) {
    const int item = static_cast<int>(random() % 600);
    if (random() % 2) {
      EXPECT_EQ(tree.Insert(item) != nullptr, expected.insert(item).second);
    } else {
      tree.Erase(item);
      expected.erase(item);
    }
    if (step % 97 == 0) CheckedHeight(tree.Root(), nullptr, nullptr);
  }
  CheckedHeight(tree.Root(), nullptr, nullptr);
  EXPECT_EQ(tree.Size(), expected.size());
  for (int item = 0; item < 600; ++item)
    EXPECT_EQ(tree.Lookup(item) != nullptr, expected.contains(item));
}

}  // namespace
