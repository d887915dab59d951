// A real server on a loopback port, and game clients that speak to it from the wire layouts.
#include "net/peer/net_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/peer/connection_record.h"
#include "net/wire/message_ids.h"
#include "support/base/manual_clock.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"
#include "support/net/game_client.h"
#include "support/net/recording_host.h"

namespace {

using ::testing::ElementsAre;

class NetServerTest : public ::testing::Test {
 protected:
  void Start(uint16_t slots = 4, const char* password = nullptr) {
    server_.SetIncomingPassword(password);
    ASSERT_TRUE(server_.StartListening(slots, 0, 1, port_, "127.0.0.1"));
  }

  // The packets that the game would see, RPCs already dispatched, until `isDone` holds for one.
  std::vector<uint8_t> AwaitPacketIds(GameClient& client,
                                      const std::function<bool(uint8_t)>& isDone) {
    std::vector<uint8_t> ids;
    const bool isSeen = client.PumpUntil([&] {
      while (Packet* packet = server_.PopPacket()) {
        ids.push_back(packet->bytes[0]);
        server_.FreePacket(packet);
        if (isDone(ids.back())) return true;
      }
      return false;
    });
    EXPECT_TRUE(isSeen);
    return ids;
  }

  uint8_t AwaitPacketId(GameClient& client, uint8_t id) {
    const std::vector<uint8_t> ids =
        AwaitPacketIds(client, [id](uint8_t seen) { return seen == id; });
    return ids.empty() ? 0 : ids.back();
  }

  RecordingHost host_;
  NetServer server_{host_};
  const uint16_t port_ = FreePort();
};

TEST_F(NetServerTest, ClientConnectsAndExchangesRpcs) {
  Start();
  static std::vector<std::vector<uint8_t>> received;
  static const char kChatId = 101;
  received.clear();
  server_.RegisterRpc(&kChatId, [](RpcInvocation* call) {
    received.emplace_back(call->payload, call->payload + (call->payloadBits + 7) / 8);
    received.back().push_back(static_cast<uint8_t>(call->payloadBits));
  });

  GameClient client(port_, "127.0.0.2");
  ASSERT_TRUE(client.Connect());
  EXPECT_EQ(client.PlayerIndex(), 0);
  EXPECT_EQ(AwaitPacketId(client, ID_CONNECT_COMPLETE), ID_CONNECT_COMPLETE);
  const ConnectionRecord* record = server_.GetConnectionRecord(client.Address());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->State(), ConnectState::Connected);
  EXPECT_EQ(record->authState, AuthState::Client);
  EXPECT_EQ(server_.GetConnectionCount(), 1);
  EXPECT_EQ(server_.GetIndexFromPlayerID(client.Address()), 0);

  net::BitStream payload;
  payload.Write(uint8_t{0xA5});
  payload.WriteBits(0b101, 3);
  client.SendRpc(101, payload);
  ASSERT_TRUE(client.PumpUntil([&] {
    while (Packet* packet = server_.PopPacket()) server_.FreePacket(packet);
    return !received.empty();
  }));
  EXPECT_THAT(received.front(), ElementsAre(0xA5, 0b1010'0000, 11));

  net::BitStream reply;
  reply.Write(uint32_t{0xDEADBEEF});
  ASSERT_TRUE(server_.SendRpcWithoutReply(&kChatId, &reply, PacketPriority::High,
                                          PacketReliability::ReliableOrdered, 0, client.Address(),
                                          false, false));
  const std::optional<ReceivedRpc> rpc = client.AwaitRpc(101);
  ASSERT_TRUE(rpc);
  EXPECT_EQ(rpc->bitCount, 32);
  EXPECT_THAT(rpc->payload, ElementsAre(0xEF, 0xBE, 0xAD, 0xDE));
}

}  // namespace
