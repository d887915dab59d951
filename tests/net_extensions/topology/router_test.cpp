#include "net_extensions/topology/router.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"
#include "net_extensions/topology/address_list.h"
#include "net_extensions/topology/factory.h"
#include "peer_group.h"
#include "support/base/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kGameId = 200;

// Four peers in a chain, each knowing the whole graph.
struct Chain : PeerGroup {
  Chain() : PeerGroup(4, kGraph | kRouter) {
    for (size_t i = 0; i + 1 < 4; ++i) {
      EXPECT_TRUE(peers[i]->ConnectTo(*peers[i + 1]));
      EXPECT_TRUE(PumpUntil([&] { return peers[i]->Find(ID_CONNECT_ACCEPTED) != nullptr; }));
    }
    EXPECT_TRUE(PumpUntil([&] {
      for (auto& peer : peers) {
        if (!peer->IsLinked(*peers[2], *peers[3]) || !peer->IsLinked(*peers[0], *peers[1])) {
          return false;
        }
      }
      return true;
    }));
  }
};

TEST(Router, CarriesAMessageToSystemsThatAreNotNeighbours) {
  Chain chain;
  const Bytes message{kGameId, 1, 2, 3};
  AddressList recipients;
  recipients.Add(chain[2].Address());
  recipients.Add(chain[3].Address());
  ASSERT_TRUE(chain[0].router.RouteMulticast(reinterpret_cast<const char*>(message.data()), 32,
                                             PacketPriority::High, PacketReliability::Reliable, 0,
                                             recipients));
  ASSERT_TRUE(chain.PumpUntil([&] { return chain[2].Find(kGameId) && chain[3].Find(kGameId); }));
  for (const size_t index : {2, 3}) {
    const Packet* received = chain[index].Find(kGameId);
    EXPECT_EQ(Bytes(received->bytes, received->bytes + received->byteLength), message);
    EXPECT_EQ(received->bitLength, 32u);
    EXPECT_EQ(received->senderId, chain[0].Address());
    EXPECT_EQ(received->slotIndex, kNoSlotIndex);
  }
  // The relay in between forwarded it without taking it.
  EXPECT_EQ(chain[1].Find(kGameId), nullptr);

  // A plain send to a system without a link goes the same way, time prefix and all.
  const Bytes timed{ID_TIME_PREFIX, 0, 0, 0, 0, kGameId + 1, 0xAB, 0xC0};
  ASSERT_TRUE(chain[0].peer.SendBytes(reinterpret_cast<const char*>(timed.data()), 8,
                                      PacketPriority::High, PacketReliability::ReliableOrdered, 3,
                                      chain[3].Address(), false));
  ASSERT_TRUE(chain.PumpUntil([&] { return chain[3].FindTimed(kGameId + 1) != nullptr; }));
  const Packet* received = chain[3].FindTimed(kGameId + 1);
  EXPECT_EQ(received->bitLength, 64u);
  EXPECT_EQ(received->bytes[6], 0xAB);
  EXPECT_EQ(received->bytes[7], 0xC0);
  EXPECT_EQ(received->senderId, chain[0].Address());
}

struct Spy : PluginInterface {
  PluginReceiveResult OnReceive(NetPeerInterface* /*peer*/, Packet* packet) override {
    if (packet->byteLength > 0 && packet->bytes[0] == ID_TREE_MULTICAST) {
      const std::lock_guard lock(mutex);
      seen.emplace_back(packet->bytes, packet->bytes + packet->byteLength);
    }
    return PluginReceiveResult::ContinueProcessing;
  }
  Bytes First() {
    const std::lock_guard lock(mutex);
    return seen.empty() ? Bytes{} : seen.front();
  }
  std::mutex mutex;
  std::vector<Bytes> seen;
};

// The routed message for one payload byte from `origin`, sent with priority 1, the reliability
// (8 unless given) and channel 0, followed by the subtree `records`.
Bytes Routed(PlayerID origin, std::initializer_list<std::tuple<bool, PlayerID, uint16_t>> records,
             uint8_t payload = kGameId, uint8_t reliability = 8) {
  net::BitStream stream;
  stream.Write(uint8_t{ID_TREE_MULTICAST});
  for (const uint8_t field : {uint8_t{1}, reliability, uint8_t{0}}) stream.WriteCompressed(field);
  stream.Write(uint32_t{8});
  stream.AlignWrite();
  stream.Write(payload);
  stream.Write(origin);
  for (const auto& [deliverHere, address, childCount] : records) {
    stream.Write(deliverHere);
    stream.Write(address);
    stream.WriteCompressed(childCount);
  }
  return Bytes(stream.Bytes().begin(), stream.Bytes().end());
}

TEST(Router, SendsEachHopItsOwnSubtree) {
  Spy relaySpy;
  Spy recipientSpy;
  TestPeer origin(kGraph | kRouter);
  TestPeer relay(kGraph | kRouter, &relaySpy);
  TestPeer recipient(kGraph | kRouter, &recipientSpy);
  ASSERT_TRUE(origin.ConnectTo(relay));
  ASSERT_TRUE(relay.ConnectTo(recipient));
  const auto pumpUntil = [&](auto isDone) {
    return WaitUntil([&] {
      for (TestPeer* peer : {&origin, &relay, &recipient}) peer->Pump();
      return isDone();
    });
  };
  ASSERT_TRUE(pumpUntil([&] { return origin.IsLinked(relay, recipient); }));
  const uint8_t message = kGameId;
  ASSERT_TRUE(origin.peer.SendBytes(reinterpret_cast<const char*>(&message), 1,
                                    PacketPriority::High, PacketReliability::Reliable, 0,
                                    recipient.Address(), false));
  ASSERT_TRUE(pumpUntil([&] { return recipient.Find(kGameId) != nullptr; }));
  EXPECT_EQ(relaySpy.First(), Routed(origin.Address(), {{false, relay.Address(), 1},
                                                        {true, recipient.Address(), 0}}));
  EXPECT_EQ(recipientSpy.First(), Routed(origin.Address(), {{true, recipient.Address(), 0}}));
}

// A tree names each system once. A message whose children name one next hop twice would make
// this system send a copy for each time, and goes nowhere.
TEST(Router, ForwardsNothingOfASubtreeThatNamesANextHopTwice) {
  Spy neighbourSpy;
  TestPeer relay(kGraph | kRouter);
  TestPeer neighbour(kGraph | kRouter, &neighbourSpy);
  ASSERT_TRUE(relay.ConnectTo(neighbour));
  ASSERT_TRUE(WaitUntil([&] {
    relay.Pump();
    neighbour.Pump();
    return relay.LinkCount() == 1 && neighbour.LinkCount() == 1;
  }));
  const PlayerID origin{0x0100007F, 1};
  const auto feed = [&](const Bytes& bytes) {
    PacketPtr packet = MakePacket(bytes, origin);
    return relay.router.OnReceive(&relay.peer, packet.get());
  };
  constexpr auto kOrdered = static_cast<uint8_t>(PacketReliability::ReliableOrdered);
  const PlayerID elsewhere{0x0100007F, 2};
  EXPECT_EQ(feed(Routed(origin,
                        {{false, relay.Address(), 3},
                         {true, neighbour.Address(), 0},
                         {true, elsewhere, 0},
                         {true, neighbour.Address(), 0}},
                        kGameId + 1, kOrdered)),
            PluginReceiveResult::StopAndFree);
  // Sent after it on the same ordered channel, so it arrives after whatever the first would send.
  EXPECT_EQ(feed(Routed(origin, {{false, relay.Address(), 1}, {true, neighbour.Address(), 0}},
                        kGameId, kOrdered)),
            PluginReceiveResult::StopAndFree);
  ASSERT_TRUE(WaitUntil([&] {
    relay.Pump();
    neighbour.Pump();
    return neighbour.Find(kGameId) != nullptr;
  }));
  const std::lock_guard lock(neighbourSpy.mutex);
  EXPECT_EQ(neighbourSpy.seen.size(), 1u);
  EXPECT_EQ(neighbour.Find(kGameId + 1), nullptr);
}

TEST(Router, FiltersByTypeAtTheFirstHop) {
  Chain chain;
  chain[1].router.SetFilterByType(true);
  chain[1].router.AllowMessageType(kGameId);
  chain[1].router.AllowMessageType(kGameId + 1);
  chain[1].router.DisallowMessageType(kGameId + 1);
  for (const uint8_t id : {uint8_t{kGameId + 1}, kGameId}) {
    const Bytes message{id, 7};
    ASSERT_TRUE(chain[0].peer.SendBytes(reinterpret_cast<const char*>(message.data()), 2,
                                        PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                        chain[2].Address(), false));
  }
  ASSERT_TRUE(chain.PumpUntil([&] { return chain[2].Find(kGameId) != nullptr; }));
  EXPECT_EQ(chain[2].Find(kGameId + 1), nullptr);
}

TEST(Router, NeverRoutesARoutedMessageAgain) {
  TestPeer peer(kGraph | kRouter);
  const PlayerID elsewhere{0x0100007F, 9};
  for (const Bytes& message :
       {Bytes{ID_TREE_MULTICAST, 0}, Bytes{ID_TIME_PREFIX, 1, 2, 3, 4, ID_TREE_MULTICAST}}) {
    EXPECT_FALSE(peer.router.RouteMessage(
        reinterpret_cast<const char*>(message.data()), static_cast<uint32_t>(8 * message.size()),
        PacketPriority::High, PacketReliability::Reliable, 0, elsewhere));
  }
  // Nor is anything routed without a graph that holds this system.
  const Bytes message{kGameId};
  EXPECT_FALSE(peer.router.RouteMessage(reinterpret_cast<const char*>(message.data()), 8,
                                        PacketPriority::High, PacketReliability::Reliable, 0,
                                        elsewhere));
  EXPECT_FALSE(peer.router.RouteMessage(reinterpret_cast<const char*>(message.data()), 8,
                                        PacketPriority::High, PacketReliability::Reliable, 0,
                                        UNASSIGNED_PLAYER_ID));
}

// A routed message for this system alone: priority 1, reliability 8, channel 2, one payload byte
// 200, origin 127.0.0.1:1, and a record that delivers here with no children.
Bytes RoutedToMe(uint8_t priority = 1, uint8_t reliability = 8, uint8_t channel = 2,
                 uint32_t payloadBits = 8, uint8_t payloadId = kGameId,
                 PlayerID origin = {0x0100007F, 1}) {
  net::BitStream stream;
  stream.Write(uint8_t{ID_TREE_MULTICAST});
  stream.WriteCompressed(priority);
  stream.WriteCompressed(reliability);
  stream.WriteCompressed(channel);
  stream.Write(payloadBits);
  stream.AlignWrite();
  stream.Write(payloadId);
  stream.Write(origin);
  stream.Write(true);
  stream.Write(PlayerID{0x0100007F, 2});
  stream.WriteCompressed(uint16_t{0});
  return Bytes(stream.Bytes().begin(), stream.Bytes().end());
}

TEST(Router, DropsRoutedMessagesThatAreCutShortOrMalformed) {
  TestPeer peer(0);
  const PlayerID relay{0x0100007F, 3};
  const auto feed = [&](const Bytes& bytes) {
    PacketPtr packet = MakePacket(bytes, relay);
    return peer.router.OnReceive(&peer.peer, packet.get());
  };
  {
    PacketPtr packet = MakePacket(RoutedToMe(), relay);
    ASSERT_EQ(peer.router.OnReceive(&peer.peer, packet.get()),
              PluginReceiveResult::ContinueProcessing);
    EXPECT_EQ(packet->byteLength, 1u);
    EXPECT_EQ(packet->bytes[0], kGameId);
    EXPECT_EQ(packet->senderId, (PlayerID{0x0100007F, 1}));
  }
  const Bytes whole = RoutedToMe();
  for (size_t length = 1; length < whole.size(); ++length) {
    EXPECT_EQ(feed(Bytes(whole.begin(), whole.begin() + length)), PluginReceiveResult::StopAndFree)
        << length;
  }
  for (const Bytes& bytes :
       {RoutedToMe(4), RoutedToMe(1, 5), RoutedToMe(1, 11), RoutedToMe(1, 8, 32),
        RoutedToMe(1, 8, 2, 0), RoutedToMe(1, 8, 2, 1000), RoutedToMe(1, 8, 2, 8, 8, {}),
        RoutedToMe(1, 8, 2, 8, kGameId, UNASSIGNED_PLAYER_ID)}) {
    EXPECT_EQ(feed(bytes), PluginReceiveResult::StopAndFree);
  }
  for (const uint8_t notice :
       {ID_CONNECT_COMPLETE, ID_DISCONNECT_NOTICE, ID_CONNECTION_DROPPED, ID_CONNECT_ACCEPTED,
        ID_PONG_OFFLINE, ID_REMOTE_PLAYER_LEFT, ID_REMOTE_PLAYER_LOST, ID_REMOTE_PLAYER_JOINED}) {
    EXPECT_EQ(feed(RoutedToMe(1, 8, 2, 8, notice)), PluginReceiveResult::StopAndFree);
  }
}

TEST(RouterFactory, CreatesAndDestroys) {
  Router* router = CreateRouter();
  ASSERT_NE(router, nullptr);
  DestroyRouter(router);
  DestroyRouter(nullptr);
}

class AddressListFiles : public ::testing::Test {
 protected:
  AddressListFiles() { std::filesystem::create_directories(folder); }
  ~AddressListFiles() override { std::filesystem::remove_all(folder); }

  std::string Path(const char* name) const { return (folder / name).string(); }
  void WriteFile(const char* name, const Bytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  Bytes ReadFile(const char* name) const {
    std::ifstream file(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
  }

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("address_list_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(AddressListFiles, SavesAndLoadsWholeListsOnly) {
  AddressList list(MakePlayerID("127.0.0.1", 7777));
  ASSERT_TRUE(list.SaveToFile(Path("one").c_str()));
  EXPECT_EQ(ReadFile("one"), (Bytes{0x01, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x61, 0x1E}));

  AddressList loaded;
  loaded.Add(MakePlayerID("10.0.0.1", 1));
  ASSERT_TRUE(loaded.LoadFromFile(Path("one").c_str()));
  ASSERT_EQ(loaded.Size(), 1u);
  EXPECT_EQ(loaded[0], MakePlayerID("127.0.0.1", 7777));

  WriteFile("empty", {});
  WriteFile("short", {0x02, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x61, 0x1E});
  EXPECT_FALSE(loaded.LoadFromFile(Path("empty").c_str()));
  EXPECT_FALSE(loaded.LoadFromFile(Path("missing").c_str()));
  EXPECT_EQ(loaded.Size(), 1u);
  EXPECT_FALSE(loaded.LoadFromFile(Path("short").c_str()));
  EXPECT_EQ(loaded.Size(), 0u);

  AddressList tooLong;
  for (size_t i = 0; i <= AddressList::kMaxAddresses; ++i) tooLong.Add({uint32_t(i), 1});
  EXPECT_FALSE(tooLong.SaveToFile(Path("long").c_str()));
  EXPECT_FALSE(std::filesystem::exists(Path("long")));
  EXPECT_FALSE(list.SaveToFile(Path("no/such/folder").c_str()));
}

TEST(AddressList, ShufflesItsEntriesAndRemovesTheFirstEqualOne) {
  AddressList one(PlayerID{1, 1});
  one.Shuffle();
  EXPECT_EQ(one[0], (PlayerID{1, 1}));

  AddressList list;
  for (uint32_t i = 0; i < 20; ++i) list.Add({i % 10, 1});
  list.Remove({3, 1});
  list.Remove({42, 1});
  ASSERT_EQ(list.Size(), 19u);
  EXPECT_EQ(list[3], (PlayerID{4, 1}));
  EXPECT_EQ(list[12], (PlayerID{3, 1}));
  list.Shuffle();
  std::vector<PlayerID> entries(list.Addresses().begin(), list.Addresses().end());
  std::ranges::sort(entries);
  EXPECT_EQ(std::ranges::count(entries, PlayerID{3, 1}), 1);
  EXPECT_EQ(std::ranges::count(entries, PlayerID{9, 1}), 2);
}

}  // namespace
