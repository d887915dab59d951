/*
 * Runs a real server on a loopback port against test clients and checks joining, split messages,
 * remote calls and the ways a connection ends. The test thread drives both sides: while a client
 * waits, its callback pops the server's packets, which runs the RPC handler and notes message ids
 * by sender. Tests therefore wait with PumpUntil on what g_calls or seen_ holds instead of
 * sleeping.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/peer/net_server.h"
#include "net/wire/message_ids.h"
#include "support/net/free_port.h"
#include "support/net/game_client.h"
#include "support/net/recording_host.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing::ElementsAre;

constexpr uint8_t kCallId = 0x77;

// What the server's handler of `kCallId` was given, on the thread that pops packets.
struct Call {
  PlayerID caller;
  Bytes payload;
  uint32_t bits;
};
std::vector<Call> g_calls;

// A plain function has no access to the fixture, hence the global list. The payload is copied so
// that nothing recorded depends on the invocation afterwards; a call with 0 bits gives an empty
// vector.
void RecordCall(RpcInvocation* invocation) {
  const uint8_t* const payload = invocation->payload;
  g_calls.push_back({invocation->caller,
                     Bytes(payload, payload + BitsToBytes(invocation->payloadBits)),
                     invocation->payloadBits});
}

class GameClientE2eTest : public testing::Test {
 protected:
  static constexpr uint16_t kSlots = 3;

  void SetUp() override {
    // The list is global and would otherwise carry calls over from an earlier test.
    g_calls.clear();
    // The handler and the password are in place before listening starts, so no client can connect
    // ahead of them.
    server_.RegisterRpc(reinterpret_cast<const char*>(&kCallId), RecordCall);
    server_.SetIncomingPassword("secret");
    ASSERT_TRUE(server_.StartListening(kSlots, 0, 0, port_, "127.0.0.1"));
  }

  GameClient& AddClient() {
    const std::string address = "127.0.3." + std::to_string(clients_.size() + 1);
    // The vector holds pointers, so references returned earlier stay valid when it grows.
    GameClient& client =
        *clients_.emplace_back(std::make_unique<GameClient>(port_, address.c_str()));
    // The server's side runs only when the game pops its packets.
    client.SetWhileWaiting([this] { PopPackets(); });
    return client;
  }

  // Runs the server's handlers and keeps the ids of what the game sees, by sender.
  void PopPackets() {
    while (Packet* const packet = server_.PopPacket()) {
      // The sender and id are copied out before the packet is freed.
      seen_.emplace_back(packet->senderId, packet->bytes[0]);
      server_.FreePacket(packet);
    }
  }

  bool HasSeen(PlayerID sender, uint8_t id) const {
    // Entries stay for the whole test, so the sender must match too: a notice from a kicked client
    // does not count for one that leaves later.
    return std::ranges::find(seen_, std::pair(sender, id)) != seen_.end();
  }

  const uint16_t port_ = FreePort();
  RecordingHost host_;  // Asks for cookies.
  NetServer server_{host_};
  // Declared after the server, so the clients are destroyed while it still exists.
  std::vector<std::unique_ptr<GameClient>> clients_;
  std::vector<std::pair<PlayerID, uint8_t>> seen_;
};

TEST_F(GameClientE2eTest, JoinsWhatTheServerSplitsAndAcknowledgesAll) {
  GameClient& client = AddClient();
  ASSERT_TRUE(client.Connect({.password = "secret"}));
  ASSERT_TRUE(client.PumpUntil([&] { return HasSeen(client.Address(), ID_CONNECT_COMPLETE); }));
  EXPECT_TRUE(HasSeen(client.Address(), ID_OPEN_REQUEST));
  EXPECT_TRUE(client.AwaitRawDatagram(ID_OPEN_COOKIE));

  // Too long for one datagram, so the server splits it.
  Bytes large(2000);
  // The values repeat only after 256 bytes (byte 37 holds 259 - 256 = 3), so a part joined at a
  // wrong offset is likely to show.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
  // The first byte is the id that AwaitMessage looks for below.
  large[0] = 0xF0;
  ASSERT_TRUE(server_.SendBytes(reinterpret_cast<const char*>(large.data()),
                                static_cast<int>(large.size()), PacketPriority::High,
                                PacketReliability::ReliableOrdered, 0, client.Address(), false));
  // No argument data is given, so the client should see a call of 0 bits. It shares ordering
  // channel 0 with the large message and comes after it, despite the different priority.
  ASSERT_TRUE(server_.SendRpcWithoutReply(reinterpret_cast<const char*>(&kCallId), nullptr,
                                          PacketPriority::Low, PacketReliability::ReliableOrdered,
                                          0, client.Address(), false, false));
  const std::optional<ClientMessage> joined = client.AwaitMessage(0xF0);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->bytes, large);
  const std::optional<ReceivedRpc> empty = client.AwaitRpc(kCallId);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->bitCount, 0);

  // The client's own calls are acknowledged, and the server resends nothing that it has taken.
  client.SendRpc(kCallId);
  ASSERT_TRUE(client.PumpUntil([] { return !g_calls.empty(); }));
  EXPECT_EQ(g_calls[0].caller, client.Address());
  EXPECT_EQ(g_calls[0].bits, 0u);
  EXPECT_TRUE(client.PumpUntil([&] { return client.Link().IsEverythingAcknowledged(); }));
}

TEST_F(GameClientE2eTest, EndsAsTheServerSays) {
  // Takes all three slots, so the next client is refused for want of room and not for its
  // password.
  for (int i = 0; i < kSlots; ++i) ASSERT_TRUE(AddClient().Connect({.password = "secret"}));
  GameClient& tooMany = AddClient();
  EXPECT_FALSE(tooMany.Connect({.password = "secret"}));
  EXPECT_EQ(tooMany.ClosingId(), ID_SERVER_FULL);

  // The game hears of a kick once the slot is free again.
  GameClient& kicked = *clients_[0];
  server_.DisconnectPlayer(kicked.Address());
  EXPECT_TRUE(kicked.PumpUntil([&] { return kicked.State() == ClientState::Closed; }));
  EXPECT_EQ(kicked.ClosingId(), ID_DISCONNECT_NOTICE);
  EXPECT_TRUE(kicked.PumpUntil([&] { return HasSeen(kicked.Address(), ID_DISCONNECT_NOTICE); }));

  // The wait above has seen the kicked client's slot freed, so a full server cannot be the reason
  // for this refusal.
  GameClient& wrongPassword = AddClient();
  EXPECT_FALSE(wrongPassword.Connect({.password = "guess"}));
  EXPECT_EQ(wrongPassword.ClosingId(), ID_BAD_PASSWORD);

  GameClient& leaving = *clients_[1];
  leaving.SendDisconnectNotice();
  EXPECT_TRUE(leaving.PumpUntil([&] { return HasSeen(leaving.Address(), ID_DISCONNECT_NOTICE); }));
}

}  // namespace
