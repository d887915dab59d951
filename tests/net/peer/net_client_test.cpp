// A client peer against a real server on loopback, and against hand-made reports of other players.
#include "net/peer/net_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/peer/factory.h"
#include "net/peer/net_server.h"
#include "net/wire/message_ids.h"
#include "support/base/manual_clock.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"
#include "support/net/recording_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The RPC calls take the address of this one byte and not its value. Nothing terminates it, so it
// is an id and not a text. Both sides must use the same number.
constexpr char kChatId = 101;

// The RPC handlers capture nothing, so what they record needs static storage. It outlasts a single
// test, which is why SetUp empties it.
std::vector<std::vector<uint8_t>>& ServerCalls() {
  static std::vector<std::vector<uint8_t>> calls;
  return calls;
}
// Kept apart from the server's record, so a call that ran on one side cannot end the wait for the
// other.
std::vector<std::vector<uint8_t>>& ClientCalls() {
  static std::vector<std::vector<uint8_t>> calls;
  return calls;
}
// Copies the payload, so the record outlives the call. Bits round up to whole bytes: 32 bits give
// (32 + 7) / 8 = 4 bytes, 16 give 2, and none give an empty vector.
std::vector<uint8_t> PayloadOf(const RpcInvocation& call) {
  return {call.payload, call.payload + (call.payloadBits + 7) / 8};
}

template <typename T>
void Append(std::vector<uint8_t>& bytes, T value) {
  // The bytes are taken as they lie in memory, so a number goes out in the host's byte order, and
  // fields appended one by one have no padding between them. `T` must be plain data for this to
  // hold.
  const auto* raw = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), raw, raw + sizeof value);
}

// What `PopPacket` makes of one queued message; null when it was consumed or dropped.
PacketPtr Feed(NetClient& client, const std::vector<uint8_t>& bytes) {
  Packet* packet = NewPacket(static_cast<uint32_t>(bytes.size()));
  std::memcpy(packet->bytes, bytes.data(), bytes.size());
  packet->bitLength = static_cast<uint32_t>(8 * bytes.size());
  // A marker that the tests here put in no notice: a packet that still has slot 7 afterwards was
  // not rewritten by the client.
  packet->slotIndex = 7;
  client.RequeuePacket(packet, false);
  // The next packet of the queue is returned, whichever it is, so the queue must be empty before
  // the call. The returned pointer owns the packet and frees it.
  return PacketPtr(client.PopPacket());
}

class NetClientServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerCalls().clear();
    ClientCalls().clear();
  }

  void StartServer(const char* password = nullptr) {
    // Set before listening starts, so no request can meet a server that does not yet ask for its
    // password.
    server_.SetIncomingPassword(password);
    ASSERT_TRUE(server_.StartListening(4, 0, 1, port_, "127.0.0.1"));
  }

  // Pumps both sides, keeping the ids that reach the client's user, until `isDone` holds.
  template <typename Condition>
  bool Pump(Condition&& isDone) {
    // Both queues are drained before each call of `isDone`, so the condition judges everything
    // that has arrived so far. The ids are read before the packet is freed.
    return WaitUntil([&] {
      while (Packet* packet = server_.PopPacket()) {
        serverIds_.push_back(packet->bytes[0]);
        server_.FreePacket(packet);
      }
      while (Packet* packet = client_.PopPacket()) {
        clientIds_.push_back(packet->bytes[0]);
        if (packet->bytes[0] == ID_CONNECT_ACCEPTED) acceptedSlot_ = packet->slotIndex;
        client_.FreePacket(packet);
      }
      return isDone();
    });
  }

  // Looks through all ids since the test began; nothing is removed on a match. Waiting twice for
  // the same id therefore succeeds at once the second time.
  bool Sees(const std::vector<uint8_t>& ids, uint8_t id) const {
    return std::ranges::find(ids, id) != ids.end();
  }

  // Declared before the server, which takes a reference to it: members are destroyed in reverse
  // order, so the host outlives its user.
  RecordingHost host_;
  NetServer server_{host_};
  NetClient client_;
  const uint16_t port_ = FreePort();
  std::vector<uint8_t> serverIds_;
  std::vector<uint8_t> clientIds_;
  // Starts as no slot at all, so a later comparison with slot 0 holds only if the accepting
  // message really set it.
  uint16_t acceptedSlot_ = kNoSlotIndex;
};

TEST_F(NetClientServerTest, ConnectsAndExchangesRpcs) {
  StartServer();
  server_.EnableSharedSeed();
  server_.RegisterRpc(&kChatId,
                      [](RpcInvocation* call) { ServerCalls().push_back(PayloadOf(*call)); });
  client_.RegisterRpc(&kChatId,
                      [](RpcInvocation* call) { ClientCalls().push_back(PayloadOf(*call)); });
  EXPECT_FALSE(client_.IsConnected());
  EXPECT_EQ(client_.GetServerID(), UNASSIGNED_PLAYER_ID);
  // Without a link the call is refused at once and not queued for later.
  EXPECT_FALSE(client_.SendRpcWithoutReply(&kChatId, nullptr, PacketPriority::High,
                                           PacketReliability::Reliable, 0, false));

  ASSERT_TRUE(client_.Connect("127.0.0.1", port_, 0, 0, 1));
  // The two ends learn of the link at different moments, so the wait covers both. Checking the
  // server's side right after the client's could come too early.
  ASSERT_TRUE(Pump([&] { return client_.IsConnected() && Sees(serverIds_, ID_CONNECT_COMPLETE); }));
  EXPECT_TRUE(Sees(clientIds_, ID_CONNECT_ACCEPTED));
  EXPECT_EQ(client_.GetServerID(), MakePlayerID("127.0.0.1", port_));
  EXPECT_EQ(client_.GetPlayerIndex(), 0);
  EXPECT_EQ(acceptedSlot_, 0);
  // The server names the client by the address that it sees.
  EXPECT_EQ(client_.GetPlayerID(), server_.GetPlayerIDFromIndex(0));
  // The seed that the server handed over on connecting. A broadcast of the seed before it may
  // reach the client first, so wait for the last.
  ASSERT_TRUE(Pump([&] {
    // A client without a seed reports 0, so the first half keeps two unset seeds from counting as
    // a match.
    return client_.GetSharedSeed() != 0 && client_.GetSharedSeed() == server_.GetSharedSeed();
  }));

  net::BitStream up;
  up.Write(uint32_t{0xC0FFEE01});
  ASSERT_TRUE(client_.SendRpcWithoutReply(&kChatId, &up, PacketPriority::High,
                                          PacketReliability::ReliableOrdered, 0, false));
  ASSERT_TRUE(Pump([&] { return !ServerCalls().empty(); }));
  // The number 0xC0FFEE01 arrives with its lowest byte first.
  EXPECT_THAT(ServerCalls().front(), ElementsAre(0x01, 0xEE, 0xFF, 0xC0));

  const char down[] = {'h', 'i'};
  // The length is in bits: 16 for the two characters.
  ASSERT_TRUE(server_.SendRpc(&kChatId, down, 16, PacketPriority::High,
                              PacketReliability::ReliableOrdered, 0, client_.GetPlayerID(), false,
                              false, UNASSIGNED_OBJECT_ID, nullptr));
  ASSERT_TRUE(Pump([&] { return !ClientCalls().empty(); }));
  EXPECT_THAT(ClientCalls().front(), ElementsAre('h', 'i'));

  // The grace period lets the notice leave before the client stops, and the last wait of this test
  // relies on that. Once the call returns, the client must already answer as if it had never
  // connected.
  client_.Disconnect(300, 0);
  EXPECT_FALSE(client_.IsConnected());
  EXPECT_EQ(client_.GetServerID(), UNASSIGNED_PLAYER_ID);
  EXPECT_EQ(client_.GetPlayerID(), UNASSIGNED_PLAYER_ID);
  EXPECT_EQ(client_.GetAveragePing(), -1);
  ASSERT_TRUE(Pump([&] { return Sees(serverIds_, ID_DISCONNECT_NOTICE); }));
}

TEST_F(NetClientServerTest, PingsAServerWithoutALink) {
  StartServer();
  // Nothing has started this client before, so the ping itself has to open its socket, or no
  // answer could come back.
  client_.PingHost("127.0.0.1", port_, 0, false);
  ASSERT_TRUE(Pump([&] { return Sees(clientIds_, ID_PONG_OFFLINE); }));
  EXPECT_FALSE(client_.IsConnected());
}

// A null password and an empty one are separate cases, since callers may pass either to mean none.
struct PasswordCase {
  const char* serverPassword;
  const char* clientPassword;
  bool isAccepted;
};

class NetClientPasswordTest : public NetClientServerTest,
                              public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(NetClientPasswordTest, ConnectsOnlyWithTheServersPassword) {
  const PasswordCase& test = GetParam();
  StartServer(test.serverPassword);
  client_.SetServerPassword(test.clientPassword);
  // The null check must come first, as the second half reads the first character. Null and "" both
  // give false, "x" gives true.
  EXPECT_EQ(client_.HasServerPassword(), test.clientPassword && *test.clientPassword);
  ASSERT_TRUE(client_.Connect("127.0.0.1", port_, 0, 0, 1));
  // A refusal is awaited as a message of its own, so the refused cases end on an answer and not on
  // a time limit.
  const uint8_t expected = test.isAccepted ? ID_CONNECT_ACCEPTED : ID_BAD_PASSWORD;
  ASSERT_TRUE(Pump([&] { return Sees(clientIds_, expected); }));
  EXPECT_EQ(client_.IsConnected(), test.isAccepted);
}

// An empty text sets no password at all, not a lone zero.
INSTANTIATE_TEST_SUITE_P(Cases, NetClientPasswordTest,
                         ::testing::Values(PasswordCase{"secret", "secret", true},
                                           PasswordCase{"secret", "secreT", false},
                                           PasswordCase{"secret", "", false},
                                           PasswordCase{nullptr, "", true},
                                           PasswordCase{nullptr, nullptr, true},
                                           PasswordCase{nullptr, "x", false}));

TEST(NetClientFactoryTest, MakesAClientBehindItsInterface) {
  NetClientInterface* client = CreateNetClient();
  ASSERT_NE(client, nullptr);
  // The index is 0 even before any server has assigned one, so 0 alone does not show that the
  // client is connected.
  EXPECT_EQ(client->GetPlayerIndex(), 0);
  EXPECT_EQ(client->GetServerID(), UNASSIGNED_PLAYER_ID);
  EXPECT_EQ(client->GetLastPing(), -1);
  EXPECT_EQ(client->GetServerStaticData(), nullptr);
  EXPECT_EQ(client->CollectServerStatistics(), nullptr);
  DestroyNetClient(client);
  DestroyNetClient(nullptr);
}

// Reports that only a server of the client protocol sends, made by hand and put in the queue.
class NetClientReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ping starts the client without a link, which the capacity check confirms. Nobody needs
    // to answer it; the tests only need a running client to feed.
    client_.PingHost("127.0.0.1", FreePort(), 0, false);
    ASSERT_GT(client_.GetPeerCapacity(), 0);
  }

  // The layout that the player notices share: id, address, port, player index. Tests append
  // further fields behind it, or cut its last byte to make the index incomplete.
  static std::vector<uint8_t> Notice(uint8_t id, PlayerID player, uint16_t index) {
    std::vector<uint8_t> bytes{id};
    Append(bytes, player.binaryAddress);
    Append(bytes, player.port);
    Append(bytes, index);
    return bytes;
  }
  // All players share one address and differ by port, as player 0 at 1000 and player 31 at 1031,
  // so records must be matched by the port too.
  static PlayerID Player(int n) {
    return MakePlayerID("127.0.0.5", static_cast<uint16_t>(1000 + n));
  }

  // The qualification is needed: inside the class the plain name finds this member, which hides
  // the free function.
  PacketPtr Feed(const std::vector<uint8_t>& bytes) { return ::Feed(client_, bytes); }

  std::vector<uint8_t> StaticDataOf(PlayerID player) {
    const net::BitStream* data = client_.GetPlayerStaticData(player);
    // Keeps a missing record apart from one whose data is empty, which gives an empty vector.
    if (!data) return {0xEE};  // Not the data of any test.
    const auto bytes = data->Bytes();
    return {bytes.begin(), bytes.end()};
  }

  NetClient client_;
};

TEST_F(NetClientReportTest, PlayerNoticesNameTheirPlayer) {
  for (const uint8_t id : {ID_REMOTE_PLAYER_LEFT, ID_REMOTE_PLAYER_LOST, ID_REMOTE_PLAYER_JOINED,
                           ID_REMOTE_PLAYER_KNOWN}) {
    SCOPED_TRACE(static_cast<int>(id));
    const PacketPtr packet = Feed(Notice(id, Player(1), 9));
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->bytes[0], id);
    EXPECT_EQ(packet->senderId, Player(1));
    EXPECT_EQ(packet->slotIndex, 9);
    std::vector<uint8_t> cut = Notice(id, Player(1), 9);
    cut.pop_back();
    // One byte short, the index cannot be read, and the whole message is dropped instead of
    // reaching the user with half its fields.
    EXPECT_EQ(Feed(cut), nullptr);
  }
  // The accepting server's message gives this client its player index.
  std::vector<uint8_t> accepted = Notice(ID_CONNECT_ACCEPTED, Player(1), 5);
  Append(accepted, uint32_t{0});
  const PacketPtr welcome = Feed(accepted);
  ASSERT_NE(welcome, nullptr);
  EXPECT_EQ(welcome->slotIndex, 5);
  EXPECT_EQ(client_.GetPlayerIndex(), 5);
  // Other ids pass untouched.
  const PacketPtr other = Feed({ID_RPC_CALL + 60, 1, 2});
  ASSERT_NE(other, nullptr);
  // Still the marker that `Feed` set, so the client did not read the two bytes as a player.
  EXPECT_EQ(other->slotIndex, 7);
}

TEST_F(NetClientReportTest, KeepsStaticDataAndPingsOfThirtyTwoPlayers) {
  std::vector<uint8_t> change = Notice(ID_STATIC_DATA_CHANGE, Player(0), 3);
  change.insert(change.end(), {'a', 'b', 'c'});
  const PacketPtr packet = Feed(change);
  // The client keeps a copy of the data and still hands the message to its user, unlike the pings
  // below, which it consumes.
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(packet->senderId, Player(0));
  EXPECT_EQ(packet->slotIndex, 3);
  EXPECT_THAT(StaticDataOf(Player(0)), ElementsAre('a', 'b', 'c'));
  std::vector<uint8_t> cut = Notice(ID_STATIC_DATA_CHANGE, Player(2), 3);
  cut.pop_back();
  EXPECT_EQ(Feed(cut), nullptr);
  // A message cut inside its header must not leave a record behind either.
  EXPECT_EQ(client_.GetPlayerStaticData(Player(2)), nullptr);

  // Pings for players 0 to 31, and a last entry cut short that names nobody.
  std::vector<uint8_t> pings{ID_REMOTE_PLAYER_PINGS};
  for (int n = 0; n < 32; ++n) {
    Append(pings, Player(n).binaryAddress);
    Append(pings, Player(n).port);
    // Each player gets a ping of its own, 10 for player 0 up to 41 for player 31, so a value
    // stored under the wrong player would show.
    Append(pings, static_cast<int16_t>(10 + n));
  }
  EXPECT_EQ(Feed(pings), nullptr);
  EXPECT_EQ(client_.GetRemotePlayerPing(Player(0)), 10);
  EXPECT_EQ(client_.GetRemotePlayerPing(Player(31)), 41);
  EXPECT_THAT(StaticDataOf(Player(0)), ElementsAre('a', 'b', 'c'));
  // A ping alone makes a record: its data is empty, but it is not missing.
  EXPECT_THAT(StaticDataOf(Player(31)), ElementsAre());

  std::vector<uint8_t> short18{ID_REMOTE_PLAYER_PINGS};
  Append(short18, Player(0).binaryAddress);
  Append(short18, Player(0).port);
  // Negative on purpose, to show that the value is read as signed, and not -1, which is the answer
  // for an unknown player.
  Append(short18, int16_t{-2});
  Append(short18, Player(40).binaryAddress);
  Append(short18, Player(40).port);
  // One byte where the ping needs two. The whole entry before it still counts, and this one is
  // ignored.
  short18.push_back(1);
  EXPECT_EQ(Feed(short18), nullptr);
  EXPECT_EQ(client_.GetRemotePlayerPing(Player(0)), -2);
  EXPECT_EQ(client_.GetRemotePlayerPing(Player(40)), -1);

  // A 33rd player finds every record taken, until one leaves.
  EXPECT_NE(Feed(Notice(ID_STATIC_DATA_CHANGE, Player(32), 1)), nullptr);
  // The message went on to the user, but its data was not kept, since players 0 to 31 hold all the
  // records.
  EXPECT_EQ(client_.GetPlayerStaticData(Player(32)), nullptr);
  // The notice frees player 5's record, which the next change for player 32 can then take.
  EXPECT_NE(Feed(Notice(ID_REMOTE_PLAYER_LEFT, Player(5), 1)), nullptr);
  std::vector<uint8_t> arrival = Notice(ID_STATIC_DATA_CHANGE, Player(32), 1);
  arrival.push_back('z');
  EXPECT_NE(Feed(arrival), nullptr);
  EXPECT_THAT(StaticDataOf(Player(32)), ElementsAre('z'));
  EXPECT_EQ(client_.GetPlayerStaticData(Player(5)), nullptr);

  // Connecting forgets every other player.
  ASSERT_TRUE(client_.Connect("127.0.0.1", FreePort(), 0, 0, 1));
  // This was -2 before, so -1 shows that the record is gone and not merely unchanged.
  EXPECT_EQ(client_.GetRemotePlayerPing(Player(0)), -1);
  EXPECT_EQ(client_.GetPlayerStaticData(Player(32)), nullptr);
}

TEST_F(NetClientReportTest, OwnStaticDataAndAddressBeforeTheServerSpeaks) {
  // Until a server names the client, it goes by its own local address.
  EXPECT_EQ(client_.GetPlayerID(), client_.GetInternalID());
  // The unassigned id means the client itself here, and the data is then found under its internal
  // id as well.
  client_.SetPlayerStaticData(UNASSIGNED_PLAYER_ID, "me", 2);
  EXPECT_THAT(StaticDataOf(UNASSIGNED_PLAYER_ID), ElementsAre('m', 'e'));
  const net::BitStream* own = client_.GetStaticData(client_.GetInternalID());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->BytesUsed(), 2);
}

TEST(NetClientSeedTest, TakesTheSharedSeedAndItsSuccessor) {
  ManualClock clock;
  NetClient client;
  client.PingHost("127.0.0.1", FreePort(), 0, false);
  std::vector<uint8_t> seed{ID_TIME_PREFIX};
  // The stamp lies 500 ms ahead, and the successor's turn is counted from it and not from the
  // arrival. The message is 1 + 4 + 1 + 4 + 4 = 14 bytes: prefix, time, id, seed, successor.
  Append(seed, GetClockMs() + 500);
  seed.insert(seed.end(), {ID_SHARED_SEED, 0x11, 0, 0, 0, 0x23, 0, 0, 0});
  // Only the 14-byte form is the seed.
  std::vector<uint8_t> longer = seed;
  longer.push_back(0);
  // With 15 bytes it is an ordinary message: handed on unchanged, and the seed stays 0.
  const PacketPtr passed = Feed(client, longer);
  ASSERT_NE(passed, nullptr);
  EXPECT_THAT(std::vector<uint8_t>(passed->bytes, passed->bytes + passed->byteLength),
              ElementsAreArray(longer));
  EXPECT_EQ(client.GetSharedSeed(), 0u);

  EXPECT_EQ(Feed(client, seed), nullptr);
  EXPECT_EQ(client.GetSharedSeed(), 0x11u);
  // Exactly 9000 ms past the stamp the first seed still holds; one millisecond more and the
  // successor takes over. This pins the boundary from both sides.
  clock.AdvanceMs(500 + 9000);
  EXPECT_EQ(client.GetSharedSeed(), 0x11u);
  clock.AdvanceMs(1);
  EXPECT_EQ(client.GetSharedSeed(), 0x23u);
}

}  // namespace
