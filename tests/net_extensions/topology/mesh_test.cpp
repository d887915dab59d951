#include "net_extensions/topology/fully_connected_mesh.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/wire/message_ids.h"
#include "peer_group.h"

namespace {

TEST(FullyConnectedMesh, CompletesItselfAsPeersJoin) {
  PeerGroup group(5, kGraph | kMesh);
  for (size_t i = 0; i < 5; ++i) group[i].mesh.Configure("mesh");
  for (size_t i = 0; i < 5; ++i) group[i].peer.SetIncomingPassword("mesh", 4);
  // Three join at once, so that some of them connect to each other at the same moment.
  ASSERT_TRUE(group[1].peer.Connect("127.0.0.1", group[0].Address().port, "mesh", 4));
  ASSERT_TRUE(group.PumpUntil([&] { return group[0].LinkCount() == 1; }));
  ASSERT_TRUE(group[2].peer.Connect("127.0.0.1", group[0].Address().port, "mesh", 4));
  ASSERT_TRUE(group[3].peer.Connect("127.0.0.1", group[1].Address().port, "mesh", 4));
  ASSERT_TRUE(group[4].peer.Connect("127.0.0.1", group[1].Address().port, "mesh", 4));
  ASSERT_TRUE(group.PumpUntil([&] {
    for (auto& peer : group.peers) {
      if (peer->LinkCount() != 4) return false;
    }
    return true;
  }));
  group.PumpFor(std::chrono::milliseconds(500));
  for (auto& peer : group.peers) EXPECT_EQ(peer->LinkCount(), 4u);
}

TEST(FullyConnectedMesh, ConnectsOnlyOnTheLocalGraphsNotices) {
  PeerGroup group(2, 0);
  TestPeer& peer = group[0];
  TestPeer& other = group[1];
  const PlayerID otherAddress = other.Address();
  std::vector<uint8_t> notice{ID_REMOTE_PLAYER_JOINED};
  for (int i = 0; i < 2; ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&otherAddress);
    notice.insert(notice.end(), bytes, bytes + 6);
    notice.push_back(0);
  }
  notice.insert(notice.end(), {1, 0});
  const auto feed = [&](std::span<const uint8_t> bytes, PlayerID sender) {
    PacketPtr packet = MakePacket(bytes, sender);
    EXPECT_EQ(peer.mesh.OnReceive(&peer.peer, packet.get()),
              PluginReceiveResult::ContinueProcessing);
  };
  // From another system, or cut short: nothing.
  feed(notice, MakePlayerID("127.0.0.1", 9));
  feed(std::span(notice).first(10), UNASSIGNED_PLAYER_ID);
  group.PumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(other.Find(ID_CONNECT_COMPLETE), nullptr);

  feed(notice, UNASSIGNED_PLAYER_ID);
  ASSERT_TRUE(group.PumpUntil([&] { return other.Find(ID_CONNECT_COMPLETE) != nullptr; }));
  // Both keys named the one system: one connection.
  EXPECT_EQ(other.LinkCount(), 1u);
}

}  // namespace
