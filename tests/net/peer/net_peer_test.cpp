// Two real peers on loopback ports.
#include "net/peer/net_peer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "net/peer/connection_record.h"
#include "net/wire/message_ids.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"
#include "support/net/recording_host.h"

namespace {

constexpr uint8_t kFileId = 200;

// Pops until a packet with `id` arrives, and returns it.
PacketPtr AwaitPacket(NetPeer& peer, uint8_t id) {
  PacketPtr found;
  const bool isSeen = WaitUntil([&] {
    while (Packet* packet = peer.PopPacket()) {
      PacketPtr taken(packet);
      if (taken->bytes[0] == id) {
        found = std::move(taken);
        return true;
      }
    }
    return false;
  });
  EXPECT_TRUE(isSeen) << "no packet " << int{id};
  return found;
}

struct PeerPair {
  explicit PeerPair(bool isSecured) {
    if (isSecured) {
      EXPECT_TRUE(server.InitializeSecurity(nullptr, nullptr, nullptr, nullptr));
    }
    EXPECT_TRUE(server.Initialize(2, serverPort, 0, "127.0.0.1"));
    server.SetMaximumIncomingConnections(2);
    EXPECT_TRUE(client.Initialize(1, 0, 0, "127.0.0.1"));
  }

  bool Connect(const char* password = nullptr) {
    const int length = password ? static_cast<int>(std::strlen(password)) : 0;
    if (!client.Connect("127.0.0.1", serverPort, password, length)) return false;
    return AwaitPacket(client, ID_CONNECT_ACCEPTED) != nullptr &&
           AwaitPacket(server, ID_CONNECT_COMPLETE) != nullptr;
  }

  RecordingHost serverHost;
  RecordingHost clientHost;
  const uint16_t serverPort = FreePort();
  NetPeer server{serverHost};
  NetPeer client{clientHost};
};

class NetPeerPairTest : public ::testing::TestWithParam<bool> {};

TEST_P(NetPeerPairTest, ConnectsAndCarriesAMegabyte) {
  PeerPair pair(GetParam());
  ASSERT_TRUE(pair.Connect());
  const PlayerID server = MakePlayerID("127.0.0.1", pair.serverPort);
  EXPECT_EQ(pair.client.FindRecord(server, true)->State(), ConnectState::Connected);
  EXPECT_EQ(pair.client.GetExternalID(server), pair.client.GetInternalID());

  std::vector<uint8_t> file(1 << 20);
  std::iota(file.begin(), file.end(), uint8_t{0});
  file[0] = kFileId;
  ASSERT_TRUE(pair.client.SendBytes(reinterpret_cast<const char*>(file.data()),
                                    static_cast<int>(file.size()), PacketPriority::Low,
                                    PacketReliability::ReliableOrdered, 0, server, false));
  const PacketPtr received = AwaitPacket(pair.server, kFileId);
  ASSERT_NE(received, nullptr);
  ASSERT_EQ(received->byteLength, file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), received->bytes));
  EXPECT_EQ(received->slotIndex, 0);
  EXPECT_EQ(pair.client.FindRecord(server, true)->isCipherOn, GetParam());
  EXPECT_EQ(pair.server.FindRecord(pair.client.GetInternalID(), true)->isCipherOn, GetParam());
}

INSTANTIATE_TEST_SUITE_P(PlainAndSecured, NetPeerPairTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Secured" : "Plain"; });

}  // namespace
