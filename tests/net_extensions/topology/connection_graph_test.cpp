#include "net_extensions/topology/connection_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"
#include "net/wire/message_writer.h"
#include "net/wire/string_compressor.h"
#include "net_extensions/topology/factory.h"
#include "peer_group.h"
#include "support/base/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Key = ConnectionGraph::Key;

TEST(ConnectionGraph, FourPeersInAChainLearnTheWholeGraphAndItsLosses) {
  PeerGroup group(4, kGraph);
  for (size_t i = 0; i + 1 < 4; ++i) {
    ASSERT_TRUE(group[i].ConnectTo(group[i + 1]));
    ASSERT_TRUE(group.PumpUntil([&] { return group[i].Find(ID_CONNECT_ACCEPTED) != nullptr; }));
  }
  const auto knowsChain = [&](TestPeer& peer) {
    return peer.VertexCount() == 4 && peer.IsLinked(group[0], group[1]) &&
           peer.IsLinked(group[1], group[2]) && peer.IsLinked(group[2], group[3]);
  };
  ASSERT_TRUE(group.PumpUntil([&] {
    return knowsChain(group[0]) && knowsChain(group[1]) && knowsChain(group[2]) &&
           knowsChain(group[3]);
  }));
  // The last to join learned the links of others from the graph that it was sent.
  const Packet* joined = group[3].Find(ID_REMOTE_PLAYER_JOINED);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->byteLength, 17u);
  EXPECT_EQ(joined->senderId, UNASSIGNED_PLAYER_ID);
  EXPECT_EQ(joined->slotIndex, kNoSlotIndex);

  group[3].peer.CloseConnection(group[2].Address(), true, 0);
  ASSERT_TRUE(group.PumpUntil([&] {
    return group[0].VertexCount() == 3 && group[1].VertexCount() == 3 &&
           group[2].VertexCount() == 3 && group[0].Find(ID_REMOTE_PLAYER_LEFT) != nullptr;
  }));
  EXPECT_TRUE(group[0].IsLinked(group[1], group[2]));
  EXPECT_FALSE(group[0].IsLinked(group[2], group[3]));
}

TEST(ConnectionGraph, AnswersOnlyTheRightPassword) {
  PeerGroup group(3, kGraph);
  ASSERT_TRUE(group[0].graph.SetPassword("mesh"));
  ASSERT_TRUE(group[1].graph.SetPassword("mesh"));
  ASSERT_TRUE(group[2].graph.SetPassword("mesi"));
  ASSERT_TRUE(group[0].ConnectTo(group[1]));
  ASSERT_TRUE(group[2].ConnectTo(group[1]));
  ASSERT_TRUE(group.PumpUntil([&] { return group[0].IsLinked(group[1], group[2]); }));
  group.PumpFor(std::chrono::milliseconds(300));
  // The system with the wrong password is no participant: it hears of nothing but its own link.
  EXPECT_EQ(group[2].VertexCount(), 2u);
}

// Keeps a copy of every message with one id that passes it.
struct Spy : PluginInterface {
  PluginReceiveResult OnReceive(NetPeerInterface* /*peer*/, Packet* packet) override {
    if (packet->byteLength > 0 && packet->bytes[0] == id) {
      const std::lock_guard lock(mutex);
      seen.emplace_back(packet->bytes, packet->bytes + packet->byteLength);
    }
    return PluginReceiveResult::ContinueProcessing;
  }
  uint8_t id = 0;
  std::mutex mutex;
  std::vector<Bytes> seen;
};

// The system that connects answers the graph it is sent with its own, before it merges.
TEST(ConnectionGraph, WritesEachLinkOnceUnderItsLowerEnd) {
  Spy spy;
  spy.id = ID_LINKMAP_UPDATE;
  TestPeer accepting(kGraph, &spy);
  TestPeer connecting(kGraph);
  ASSERT_TRUE(connecting.ConnectTo(accepting));
  ASSERT_TRUE(WaitUntil([&] {
    accepting.Pump();
    connecting.Pump();
    const std::lock_guard lock(spy.mutex);
    return !spy.seen.empty();
  }));
  const std::lock_guard lock(spy.mutex);
  net::BitStream stream(spy.seen.front().data(), static_cast<unsigned>(spy.seen.front().size()),
                        false);
  stream.SkipBits(8);
  uint32_t vertexCount = 0;
  ASSERT_TRUE(stream.ReadCompressed(vertexCount));
  ASSERT_EQ(vertexCount, 2u);
  const int countBits = stream.readOffset - 8;

  const Key low{std::min(accepting.Address(), connecting.Address()), 0};
  const Key high{std::max(accepting.Address(), connecting.Address()), 0};
  const auto graphLock = connecting.graph.GetLinkGraph()->Lock();
  const uint16_t weight =
      connecting.graph.GetLinkGraph()->Vertices().begin()->second.begin()->second;
  // The lower end with one entry, the higher with none, then the visited list.
  net::BitStream expected;
  expected.Write(uint8_t{ID_LINKMAP_UPDATE});
  expected.WriteCompressed(uint32_t{2});
  ASSERT_EQ(expected.numberOfBitsUsed - 8, countBits);
  expected.Write(low);
  expected.AlignWrite();
  WriteFields(expected, uint16_t{1}, high, weight, high);
  expected.AlignWrite();
  WriteFields(expected, uint16_t{0}, uint16_t{1}, connecting.Address());
  EXPECT_EQ(spy.seen.front(), Bytes(expected.Bytes().begin(), expected.Bytes().end()));
}

// One graph on a started peer, fed hand-made messages from a system that it never saw.
class ConnectionGraphMessages : public ::testing::Test {
 protected:
  PluginReceiveResult Feed(const Bytes& bytes) {
    PacketPtr packet = MakePacket(bytes, kStranger);
    const PluginReceiveResult result = graph().OnReceive(&peer.peer, packet.get());
    lastId = packet->bytes[0];
    return result;
  }
  Bytes Request(const char* password) {
    net::BitStream stream;
    stream.Write(uint8_t{ID_LINKMAP_REQUEST});
    compressor->EncodeToStream(password, 256, stream);
    return Bytes(stream.Bytes().begin(), stream.Bytes().end());
  }
  ConnectionGraph& graph() { return peer.graph; }
  bool IsLinked(PlayerID a, PlayerID b) { return graph().GetLinkGraph()->IsLinked({a, 0}, {b, 0}); }

  static constexpr PlayerID kStranger{0x0100007F, 1};
  static constexpr PlayerID kA{0x0100000A, 1000};  // 10.0.0.1:1000
  static constexpr PlayerID kB{0x0200000A, 1000};
  StringCompressor::Reference compressor;
  TestPeer peer{0};
  uint8_t lastId = 0;
};

// A link between 10.0.0.1:1000 and 10.0.0.2:1000 of weight 5, with an empty visited list.
const Bytes kLinkAdded{
    ID_LINKMAP_LINK_ADDED, 0x0A, 0, 0, 1, 0xE8, 3, 0, 0x0A, 0, 0, 2, 0xE8, 3, 0, 5, 0, 0, 0};
const Bytes kLinkClosed{
    ID_LINKMAP_LINK_CLOSED, 0x0A, 0, 0, 1, 0xE8, 3, 0x0A, 0, 0, 2, 0xE8, 3, 0, 0};

TEST_F(ConnectionGraphMessages, TakesChangesOnlyFromParticipantsWithThePassword) {
  ASSERT_TRUE(graph().SetPassword("secret"));
  EXPECT_FALSE(graph().SetPassword(std::string(256, 'x').c_str()));
  EXPECT_TRUE(graph().SetPassword(std::string(255, 'x').c_str()));
  EXPECT_TRUE(graph().SetPassword("secret"));

  EXPECT_EQ(Feed(kLinkAdded), PluginReceiveResult::StopAndFree);
  EXPECT_EQ(graph().GetLinkGraph()->VertexCount(), 0u);
  for (const char* wrong : {"secreT", "", "secret!"}) Feed(Request(wrong));
  Feed(kLinkAdded);
  EXPECT_EQ(graph().GetLinkGraph()->VertexCount(), 0u);

  EXPECT_EQ(Feed(Request("secret")), PluginReceiveResult::StopAndFree);
  EXPECT_EQ(Feed(kLinkAdded), PluginReceiveResult::StopAndFree);
  EXPECT_TRUE(IsLinked(kA, kB));
  EXPECT_EQ(graph().GetLinkGraph()->Vertices().at({kA, 0}).at({kB, 0}), 5);
}

TEST_F(ConnectionGraphMessages, DropsMessagesCutShortOrNamingNoRealLink) {
  Feed(Request(""));
  for (size_t length = 1; length < 15; ++length) {
    EXPECT_EQ(Feed(Bytes(kLinkAdded.begin(), kLinkAdded.begin() + length)),
              PluginReceiveResult::StopAndFree);
  }
  EXPECT_EQ(graph().GetLinkGraph()->VertexCount(), 0u);

  Bytes toItself = kLinkAdded;
  toItself[11] = 1;
  Bytes unassigned = kLinkAdded;
  std::fill(unassigned.begin() + 8, unassigned.begin() + 14, 0xFF);
  for (const Bytes& bytes : {toItself, unassigned}) Feed(bytes);
  EXPECT_EQ(graph().GetLinkGraph()->VertexCount(), 0u);

  Feed(kLinkAdded);
  ASSERT_TRUE(IsLinked(kA, kB));
  for (size_t length = 1; length < 13; ++length) {
    EXPECT_EQ(Feed(Bytes(kLinkClosed.begin(), kLinkClosed.begin() + length)),
              PluginReceiveResult::StopAndFree);
  }
  EXPECT_TRUE(IsLinked(kA, kB));
  // A known link reaches the application as a notice.
  EXPECT_EQ(Feed(kLinkClosed), PluginReceiveResult::ContinueProcessing);
  EXPECT_EQ(lastId, ID_REMOTE_PLAYER_LEFT);
  EXPECT_EQ(graph().GetLinkGraph()->VertexCount(), 0u);
  EXPECT_EQ(Feed(kLinkClosed), PluginReceiveResult::StopAndFree);

  // Graphs cut anywhere, or coded texts that do not decode, change nothing.
  for (const uint8_t id : {ID_LINKMAP_REQUEST, ID_LINKMAP_REPLY, ID_LINKMAP_UPDATE}) {
    EXPECT_EQ(Feed({id}), PluginReceiveResult::StopAndFree);
    EXPECT_EQ(Feed({id, 0xFF}), PluginReceiveResult::StopAndFree);
  }
  EXPECT_EQ(graph().GetLinkGraph()->VertexCount(), 0u);
}

TEST_F(ConnectionGraphMessages, MergesGraphLinksOnlyOfJoinedGroupsAndAnnouncesThem) {
  Feed(Request(""));
  // One vertex, 10.0.0.1:1000 of group 5, linked to 10.0.0.2:1000 of group 0 with weight 7.
  net::BitStream update;
  update.Write(uint8_t{ID_LINKMAP_UPDATE});
  update.WriteCompressed(uint32_t{1});
  update.Write(Key{kA, 5});
  update.AlignWrite();
  WriteFields(update, uint16_t{1}, Key{kB, 0}, uint16_t{7});
  const Bytes bytes(update.Bytes().begin(), update.Bytes().end());

  EXPECT_EQ(Feed(bytes), PluginReceiveResult::StopAndFree);
  EXPECT_EQ(graph().GetLinkGraph()->VertexCount(), 0u);
  graph().JoinGroup(5);
  EXPECT_EQ(Feed(bytes), PluginReceiveResult::StopAndFree);
  ASSERT_TRUE(IsLinked(kA, kB));
  ASSERT_TRUE(WaitUntil([&] {
    peer.Pump();
    return peer.Find(ID_REMOTE_PLAYER_JOINED) != nullptr;
  }));
  const Packet* notice = peer.Find(ID_REMOTE_PLAYER_JOINED);
  EXPECT_EQ(
      Bytes(notice->bytes, notice->bytes + notice->byteLength),
      (Bytes{ID_REMOTE_PLAYER_JOINED, 0x0A, 0, 0, 1, 0xE8, 3, 5, 0x0A, 0, 0, 2, 0xE8, 3, 0, 7, 0}));
  EXPECT_EQ(notice->bitLength, 136u);
}

// A participant's notice reaches the other participants with every system that had it listed once,
// in ascending order, however the notice listed them.
TEST(ConnectionGraph, RelaysANoticeWithItsVisitedSystemsInOrderAndOnce) {
  Spy requests;
  requests.id = ID_LINKMAP_REQUEST;
  Spy relayed;
  relayed.id = ID_LINKMAP_LINK_ADDED;
  TestPeer relay(kGraph, &requests);
  TestPeer listener(kGraph, &relayed);
  const auto pumpUntilSeen = [&](Spy& spy) {
    return WaitUntil([&] {
      relay.Pump();
      listener.Pump();
      const std::lock_guard lock(spy.mutex);
      return !spy.seen.empty();
    });
  };
  ASSERT_TRUE(listener.ConnectTo(relay));
  // The relay takes the listener as a participant in the pump that hands it the request.
  ASSERT_TRUE(pumpUntilSeen(requests));

  StringCompressor::Reference compressor;
  const PlayerID stranger{0x0100007F, 1};
  net::BitStream request;
  request.Write(uint8_t{ID_LINKMAP_REQUEST});
  compressor->EncodeToStream("", 256, request);
  PacketPtr join = MakePacket(request.Bytes(), stranger);
  relay.graph.OnReceive(&relay.peer, join.get());

  const PlayerID a{0x0100000A, 1000};
  const PlayerID b{0x0200000A, 1000};
  const PlayerID p{0x0800000A, 1};
  const PlayerID q{0x0900000A, 1};
  net::BitStream notice;
  WriteFields(notice, uint8_t{ID_LINKMAP_LINK_ADDED}, Key{a, 0}, Key{b, 0}, uint16_t{5},
              uint16_t{4}, q, p, q, b);
  PacketPtr added = MakePacket(notice.Bytes(), stranger);
  EXPECT_EQ(relay.graph.OnReceive(&relay.peer, added.get()), PluginReceiveResult::StopAndFree);

  ASSERT_TRUE(pumpUntilSeen(relayed));
  // The two ends, the stranger, the relay as the listener sees it and the stranger's own list,
  // then the listener, to which it was sent.
  net::BitStream expected;
  WriteFields(expected, uint8_t{ID_LINKMAP_LINK_ADDED}, Key{a, 0}, Key{b, 0}, uint16_t{5},
              uint16_t{7}, a, stranger, relay.Address(), b, p, q, listener.Address());
  const std::lock_guard lock(relayed.mutex);
  ASSERT_EQ(relayed.seen.size(), 1u);
  EXPECT_EQ(relayed.seen.front(), Bytes(expected.Bytes().begin(), expected.Bytes().end()));
}

TEST(ConnectionGraphFactory, CreatesAndDestroys) {
  ConnectionGraph* graph = CreateConnectionGraph();
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->GetLinkGraph()->VertexCount(), 0u);
  DestroyConnectionGraph(graph);
  DestroyConnectionGraph(nullptr);
}

}  // namespace
