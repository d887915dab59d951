// A real server on a loopback port, and game clients that speak to it from the wire layouts.
#include "net/peer/net_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "base/byte_order.h"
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

  // Connects the client and lets the game take the news of it, as the game must before what it
  // sends to the client's slot can reach the client.
  [[nodiscard]] bool Join(GameClient& client) {
    return client.Connect() && AwaitPacketId(client, ID_CONNECT_COMPLETE) == ID_CONNECT_COMPLETE;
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
  EXPECT_FALSE(server_.SendRpcNow(&kChatId, &reply, PacketPriority::High,
                                  PacketReliability::Reliable, 0, MakePlayerID("127.0.0.9", 1),
                                  false, false, UNASSIGNED_OBJECT_ID, nullptr));
  EXPECT_FALSE(server_.SendRpcNow(nullptr, &reply, PacketPriority::High,
                                  PacketReliability::Reliable, 0, client.Address(), false, false,
                                  UNASSIGNED_OBJECT_ID, nullptr));
  ASSERT_TRUE(server_.SendRpcNow(&kChatId, &reply, PacketPriority::High,
                                 PacketReliability::ReliableOrdered, 0, client.Address(), false,
                                 true, UNASSIGNED_OBJECT_ID, nullptr));
  const std::optional<ReceivedRpc> now = client.AwaitRpc(101);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->bitCount, 32);
  ASSERT_TRUE(server_.SendRpcWithoutReply(&kChatId, &reply, PacketPriority::High,
                                          PacketReliability::ReliableOrdered, 0, client.Address(),
                                          false, false));
  const std::optional<ReceivedRpc> rpc = client.AwaitRpc(101);
  ASSERT_TRUE(rpc);
  EXPECT_EQ(rpc->bitCount, 32);
  EXPECT_THAT(rpc->payload, ElementsAre(0xEF, 0xBE, 0xAD, 0xDE));
}

}  // namespace

namespace {

struct PasswordCase {
  const char* serverPassword;
  const char* clientPassword;
  bool isAccepted;
};

class NetServerPasswordTest : public NetServerTest,
                              public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(NetServerPasswordTest, RefusesAWrongPasswordWithItsNotice) {
  const PasswordCase& test = GetParam();
  Start(4, test.serverPassword);
  GameClient client(port_, "127.0.0.2");
  EXPECT_EQ(client.Connect({.password = test.clientPassword}), test.isAccepted);
  if (test.isAccepted) return;
  EXPECT_EQ(client.ClosingId(), ID_BAD_PASSWORD);
  // The refused record leaves in silence: the game hears of its opening only.
  ASSERT_TRUE(WaitUntil([&] { return !server_.HasActiveConnection(client.Address()); }));
  std::vector<uint8_t> ids;
  while (Packet* packet = server_.PopPacket()) {
    ids.push_back(packet->bytes[0]);
    server_.FreePacket(packet);
  }
  EXPECT_THAT(ids, ElementsAre(ID_OPEN_REQUEST));
}

INSTANTIATE_TEST_SUITE_P(Cases, NetServerPasswordTest,
                         ::testing::Values(PasswordCase{"secret", "secret", true},
                                           PasswordCase{"secret", "secreT", false},
                                           PasswordCase{"secret", "", false},
                                           PasswordCase{nullptr, "x", false},
                                           PasswordCase{nullptr, "", true}));

TEST_F(NetServerTest, RefusesClientsOnceFull) {
  // With a spare slot, the connect request finds the server full; without one, the open request.
  Start(3);
  server_.SetMaximumIncomingConnections(1);
  GameClient first(port_, "127.0.0.2");
  ASSERT_TRUE(first.Connect());
  GameClient second(port_, "127.0.0.3");
  EXPECT_FALSE(second.Connect());
  EXPECT_EQ(second.ClosingId(), ID_SERVER_FULL);
  EXPECT_TRUE(second.RawDatagrams().size() >= 1);

  NetServer small{host_};
  const uint16_t smallPort = FreePort();
  ASSERT_TRUE(small.StartListening(1, 0, 1, smallPort, "127.0.0.1"));
  GameClient inside(smallPort, "127.0.0.4");
  ASSERT_TRUE(inside.Connect());
  GameClient outside(smallPort, "127.0.0.5");
  EXPECT_FALSE(outside.Connect());
  EXPECT_EQ(outside.ClosingId(), ID_SERVER_FULL);
  EXPECT_THAT(outside.RawDatagrams().back(), ElementsAre(ID_SERVER_FULL, 0));
}

struct SkippedStep {
  const char* name;
  std::function<void(GameClient&)> send;
};

class NetServerSkippedStepTest : public NetServerTest,
                                 public ::testing::WithParamInterface<SkippedStep> {};

TEST_P(NetServerSkippedStepTest, BansAnUnverifiedClientThatSkipsAStep) {
  Start();
  GameClient client(port_, "127.0.0.2");
  ASSERT_TRUE(client.Connect({.stopAt = ClientState::Open}));
  GetParam().send(client);
  ASSERT_TRUE(WaitUntil([&] { return server_.IsBanned("127.0.0.2"); }));
  EXPECT_FALSE(server_.HasActiveConnection(client.Address()));
  client.SendOpenRequest();
  EXPECT_TRUE(client.AwaitRawDatagram(ID_ADDRESS_BANNED));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, NetServerSkippedStepTest,
    ::testing::Values(SkippedStep{"AnswerBeforeRequest",
                                  [](GameClient& client) { client.SendChallengeAnswer("NPC"); }},
                      SkippedStep{"CompleteBeforeAccept",
                                  [](GameClient& client) { client.SendConnectComplete(); }},
                      SkippedStep{"RpcBeforeAccept",
                                  [](GameClient& client) { client.SendRpc(101); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(NetServerTest, RefusesAWrongAnswerInSilence) {
  Start();
  GameClient client(port_, "127.0.0.2");
  client.StartConnecting({.answer = "wrong", .stopAt = ClientState::Accepted});
  ASSERT_TRUE(client.PumpUntil([&] { return client.State() == ClientState::Challenged; }));
  ASSERT_TRUE(client.PumpUntil([&] {
    const ConnectionRecord* record = server_.GetConnectionRecord(client.Address());
    return record && !record->IsActive();
  }));
  EXPECT_EQ(client.State(), ClientState::Challenged);
  EXPECT_FALSE(server_.IsBanned("127.0.0.2"));
}

TEST_F(NetServerTest, KeepsTheLayersOwnNoticesFromClients) {
  Start();
  GameClient client(port_, "127.0.0.2");
  ASSERT_TRUE(client.Connect());
  for (const uint8_t forged : {ID_CONNECTION_DROPPED, ID_OPEN_REQUEST, ID_TAMPERED_PACKET,
                               ID_ALREADY_OPEN, ID_KEY_MISMATCH, ID_SPLIT_PROGRESS}) {
    client.Send(std::vector<uint8_t>{forged});
  }
  client.Send(std::vector<uint8_t>{ID_TIME_PREFIX, 1, 2, 3, 4, ID_DISCONNECT_NOTICE});
  client.Send(std::vector<uint8_t>{ID_TIME_PREFIX, 1, 2, 3, 4, ID_CONNECTION_DROPPED});
  // Halves of the secured handshake, which this link never began.
  std::vector<uint8_t> confirm(53);
  confirm[0] = ID_SECURE_CONFIRM;
  client.Send(confirm);
  std::vector<uint8_t> reply(57);
  reply[0] = ID_SECURE_REPLY;
  client.Send(reply);
  client.Send(std::vector<uint8_t>{ID_SERVER_FULL});
  client.Send(std::vector<uint8_t>{200, 1});
  const std::vector<uint8_t> ids = AwaitPacketIds(client, [](uint8_t id) { return id == 200; });
  EXPECT_THAT(ids, ElementsAre(ID_OPEN_REQUEST, ID_CONNECT_COMPLETE, ID_SERVER_FULL, 200));
  EXPECT_EQ(server_.GetConnectionRecord(client.Address())->State(), ConnectState::Connected);
}

// Time-outs, on the process's clock, which the clients move on as they wait.
class NetServerClockTest : public NetServerTest {
 protected:
  // The server paces what it sends by the clock, so the clock must move for a client to connect.
  void Advance(GameClient& client, int64_t stepMs = 1) {
    client.SetWhileWaiting([this, stepMs] { clock_.AdvanceMs(stepMs); });
  }

  ManualClock clock_;
};

TEST_F(NetServerClockTest, ReportsADeadLinkOnce) {
  Start();
  GameClient client(port_, "127.0.0.2");
  Advance(client);
  ASSERT_TRUE(client.Connect());
  client.Link().SetAcknowledging(false);
  Advance(client, 100);
  const std::vector<uint8_t> ids =
      AwaitPacketIds(client, [](uint8_t id) { return id == ID_CONNECTION_DROPPED; });
  EXPECT_EQ(std::ranges::count(ids, ID_CONNECTION_DROPPED), 1);
  EXPECT_FALSE(server_.HasActiveConnection(client.Address()));
}

// A stalled game finds no more packets waiting than its host allows: what connected links send
// beyond them is refused before it is acknowledged, so the unreliable is lost and counted, and the
// reliable comes again from the client and is taken once the game has caught up.
TEST_F(NetServerClockTest, RefusesWhatComesWhileTheGameLeavesItsLimitOfPacketsWaiting) {
  host_.maxWaitingPackets = 3;
  Start();
  GameClient client(port_, "127.0.0.2");
  Advance(client);
  ASSERT_TRUE(Join(client));
  for (const uint8_t id : {200, 201, 202}) client.Send(std::vector<uint8_t>{id});
  ASSERT_TRUE(client.PumpUntil([&] { return client.Link().IsEverythingAcknowledged(); }));

  client.Send(std::vector<uint8_t>{203}, PacketReliability::Unreliable);
  client.Send(std::vector<uint8_t>{204});
  ASSERT_TRUE(client.PumpUntil([&] { return server_.RefusedWhileBehind().heldBack >= 1; }));
  EXPECT_EQ(server_.RefusedWhileBehind().dropped, 1u);
  EXPECT_FALSE(client.Link().IsEverythingAcknowledged());
  EXPECT_THAT(AwaitPacketIds(client, [](uint8_t id) { return id == 204; }),
              ElementsAre(200, 201, 202, 204));
}

TEST_F(NetServerClockTest, KicksAClientThatNeverLogsOn) {
  Start();
  GameClient late(port_, "127.0.0.2");
  GameClient joined(port_, "127.0.0.3");
  Advance(late);
  Advance(joined);
  ASSERT_TRUE(late.Connect());
  ASSERT_TRUE(joined.Connect());
  server_.GetConnectionRecord(joined.Address())->loggedOn = true;
  late.SetWhileWaiting([&] {
    clock_.AdvanceMs(250);
    joined.Pump();
  });
  const std::vector<uint8_t> ids =
      AwaitPacketIds(late, [](uint8_t id) { return id == ID_DISCONNECT_NOTICE; });
  EXPECT_TRUE(late.PumpUntil([&] { return late.ClosingId() == ID_DISCONNECT_NOTICE; }));
  EXPECT_TRUE(host_.HasLogged("Kicking 127.0.0.2 because they didn't logon to the game."));
  EXPECT_FALSE(server_.HasActiveConnection(late.Address()));
  joined.Pump();
  EXPECT_TRUE(server_.HasActiveConnection(joined.Address()));
}

TEST_F(NetServerClockTest, KeepsAQuietLinkAliveAndMeasuresIt) {
  Start();
  server_.EnableOccasionalPing();
  GameClient client(port_, "127.0.0.2");
  Advance(client);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.PumpUntil([&] { return server_.GetLastPing(client.Address()) != 65535; }));
  EXPECT_GE(server_.GetAveragePing(client.Address()), 0);
  client.Messages().clear();
  Advance(client, 100);
  EXPECT_TRUE(client.AwaitMessage(ID_KEEPALIVE));
  EXPECT_TRUE(client.AwaitMessage(ID_PING_ONLINE));
  EXPECT_TRUE(server_.HasActiveConnection(client.Address()));
}

// A client that sends the server pongs of chosen round trips, each handled before the next goes.
// Meanwhile the clock moves slowly, so that a slow machine lengthens the round trips by no more
// than a few milliseconds.
class PongingClient {
 public:
  PongingClient(uint16_t port, const char* address, ManualClock& clock)
      : client(port, address), clock_(clock) {
    client.SetAnsweringPings(false);
    client.SetWhileWaiting([this] { clock_.AdvanceMs(1); });
  }

  void Pong(NetTime roundTripMs) {
    std::array<uint8_t, 9> pong{ID_PONG_ONLINE};
    StoreLittleEndian(GetClockMs() - roundTripMs, &pong[1]);
    StoreLittleEndian(GetClockMs(), &pong[5]);
    client.Send(pong, PacketReliability::Unreliable);
    // The server answers a ping once it has handled what came before it.
    std::array<uint8_t, 5> ping{ID_PING_ONLINE};
    client.Send(ping, PacketReliability::Unreliable);
    int pumps = 0;
    client.SetWhileWaiting([this, &pumps] {
      if (++pumps % 8 == 0) clock_.AdvanceMs(1);
    });
    EXPECT_TRUE(client.AwaitMessage(ID_PONG_ONLINE));
    client.SetWhileWaiting([this] { clock_.AdvanceMs(1); });
  }

  GameClient client;

 private:
  ManualClock& clock_;
};

// A pong counts only within 1199 ms of its ping. It is judged against the ping taken in last: one
// of three times that or more is refused when it comes alone, and taken in when the next stands out
// as well, so that a round trip that rises and stays is followed within two pongs.
TEST_F(NetServerClockTest, FollowsARoundTripThatRisesAndStaysButNotALoneLatePong) {
  struct Case {
    const char* name;
    std::vector<NetTime> roundTripsMs;
    std::vector<int> lastPings;  // After each pong.
  };
  const Case cases[] = {
      {"the first in time counts", {1250, 100, 1300}, {65535, 100, 100}},
      {"a lone late pong is refused", {100, 400, 100, 250}, {100, 100, 100, 250}},
      {"a rise that stays is taken in",
       {40, 40, 40, 40, 40, 300, 300, 300},
       {40, 40, 40, 40, 40, 40, 300, 300}},
      {"a rise beyond the longest round trip is not", {100, 1300, 1300}, {100, 100, 100}},
      // Not whichever entry of the ring comes next: the oldest here would let 200 through.
      {"against the latest ping", {100, 40, 40, 40, 40, 200, 100}, {100, 40, 40, 40, 40, 40, 100}},
  };
  Start(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    PongingClient ponging(port_, ("127.0.0." + std::to_string(2 + i)).c_str(), clock_);
    ASSERT_TRUE(ponging.client.Connect());
    const PlayerID address = ponging.client.Address();
    for (size_t pong = 0; pong < c.roundTripsMs.size(); ++pong) {
      ponging.Pong(c.roundTripsMs[pong]);
      EXPECT_NEAR(server_.GetLastPing(address), c.lastPings[pong], 10) << pong;
    }
  }
}

// The resend delay follows the ping that a rise brings; a lone late pong is checked with another
// ping soon after, rather than at the next occasional one.
TEST_F(NetServerClockTest, ResendsAfterARiseOnlyWhenTheNewRoundTripHasPassed) {
  Start();
  server_.EnableOccasionalPing();
  PongingClient ponging(port_, "127.0.0.2", clock_);
  GameClient& client = ponging.client;
  ASSERT_TRUE(client.Connect());
  const PlayerID address = client.Address();
  ponging.Pong(40);
  ponging.Pong(300);
  client.Messages().clear();
  const NetTime loneMs = GetClockMs();
  ASSERT_TRUE(client.AwaitMessage(ID_PING_ONLINE));
  EXPECT_LT(MsBetween(loneMs, GetClockMs()), 2'000);
  ponging.Pong(300);
  ASSERT_NEAR(server_.GetLastPing(address), 300, 10);

  client.Link().SetAcknowledging(false);
  const uint32_t resentBefore = server_.CollectStatistics(address)->messagesResent;
  const NetTime sentMs = GetClockMs();
  const char message[] = {ID_KEEPALIVE};
  ASSERT_TRUE(server_.SendBytes(message, 1, PacketPriority::High, PacketReliability::Reliable, 0,
                                address, false));
  Advance(client, 5);
  ASSERT_TRUE(client.PumpUntil(
      [&] { return server_.CollectStatistics(address)->messagesResent != resentBefore; }));
  EXPECT_GE(MsBetween(sentMs, GetClockMs()), 3 * 300 - 20);
}

TEST_F(NetServerClockTest, SetsTheRemoteClockOffsetByTheFastestPong) {
  Start();
  PongingClient ponging(port_, "127.0.0.2", clock_);
  ASSERT_TRUE(ponging.client.Connect());
  for (const NetTime roundTripMs : {200, 100, 150}) ponging.Pong(roundTripMs);
  // The pongs say that the client's clock reads the server's: the fastest one had it half its
  // round trip ahead.
  EXPECT_NEAR(server_.RemoteTimeToLocal(ponging.client.Address(), 10'000), 9'950, 10);
  EXPECT_NEAR(server_.GetLowestPing(ponging.client.Address()), 100, 10);
}

TEST_F(NetServerClockTest, DropsAnUnfinishedHandshakeInSilence) {
  Start();
  GameClient client(port_, "127.0.0.2");
  Advance(client);
  ASSERT_TRUE(client.Connect({.stopAt = ClientState::Challenged}));
  Advance(client, 500);
  ASSERT_TRUE(client.PumpUntil([&] { return !server_.HasActiveConnection(client.Address()); }));
  std::vector<uint8_t> ids;
  while (Packet* packet = server_.PopPacket()) {
    ids.push_back(packet->bytes[0]);
    server_.FreePacket(packet);
  }
  EXPECT_THAT(ids, ElementsAre(ID_OPEN_REQUEST));
  EXPECT_FALSE(server_.IsBanned("127.0.0.2"));
}

TEST_F(NetServerClockTest, EndsItsRestWhenWokenForQueuedSends) {
  constexpr int kHourMs = 3'600'000;
  ASSERT_TRUE(server_.StartListening(4, 0, kHourMs, port_, "127.0.0.1"));
  ASSERT_TRUE(WaitUntil([&] { return server_.CompletedCycles() >= 1; }));
  // Nothing is queued, so this wakes nobody.
  server_.WakeForQueuedSends();
  net::BitStream message;
  message.Write(uint8_t{201});
  ASSERT_TRUE(server_.SendStream(&message, PacketPriority::High, PacketReliability::Reliable, 0,
                                 UNASSIGNED_PLAYER_ID, /*broadcast=*/true));
  // The clock stands still and the rest has an hour to go: only the wake can end it.
  server_.WakeForQueuedSends();
  EXPECT_TRUE(WaitUntil([&] { return server_.CompletedCycles() >= 2; }));
}

class NetServerFloodTest;

struct FloodCase {
  const char* name;
  std::function<void(RecordingHost&)> limit;
  std::function<void(GameClient&, NetServerFloodTest&)> flood;
};

class NetServerFloodTest : public NetServerClockTest,
                           public ::testing::WithParamInterface<FloodCase> {
 public:
  // Lets a burst arrive before its second closes: a second is judged at its first later count.
  void CloseTheSecond() {
    const uint32_t cycles = server_.CompletedCycles();
    ASSERT_TRUE(WaitUntil([&] { return server_.CompletedCycles() - cycles >= 2; }));
    clock_.AdvanceMs(1100);
  }
};

TEST_P(NetServerFloodTest, BansAClientThatBreaksALimit) {
  GetParam().limit(host_);
  Start();
  GameClient client(port_, "127.0.0.2");
  Advance(client);
  ASSERT_TRUE(client.Connect());
  GetParam().flood(client, *this);
  ASSERT_TRUE(client.PumpUntil([&] { return server_.IsBanned("127.0.0.2"); }))
      << ::testing::PrintToString(host_.Lines());
  client.SendOpenRequest();
  EXPECT_TRUE(client.AwaitRawDatagram(ID_ADDRESS_BANNED));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, NetServerFloodTest,
    ::testing::Values(FloodCase{"Messages", [](RecordingHost& host) { host.messagesLimit = 5; },
                                [](GameClient& client, NetServerFloodTest& test) {
                                  for (int i = 0; i < 20; ++i)
                                    client.Send(std::vector<uint8_t>{200});
                                  test.CloseTheSecond();
                                  client.Send(std::vector<uint8_t>{200});
                                }},
                      FloodCase{"Holes", [](RecordingHost& host) { host.messageHoleLimit = 10; },
                                [](GameClient& client, NetServerFloodTest&) {
                                  for (int i = 0; i < 50; ++i) client.Link().TakeMessageNumber();
                                  client.Send(std::vector<uint8_t>{200});
                                }},
                      FloodCase{"Acks", [](RecordingHost& host) { host.acksLimit = 2; },
                                [](GameClient& client, NetServerFloodTest& test) {
                                  for (uint16_t i = 0; i < 10; ++i) {
                                    client.SendDatagram(MakeWireDatagram({{i, i}}, {}));
                                  }
                                  test.CloseTheSecond();
                                  client.SendDatagram(MakeWireDatagram({{0, 0}}, {}));
                                }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(NetServerTest, TurnsAwayAnAddressFromItsBanUntilTheBanIsLifted) {
  Start();
  GameClient client(port_, "127.0.0.2");
  ASSERT_TRUE(client.Connect());
  server_.AddToBanList("127.0.0.*", 0);
  client.SendOpenRequest();
  EXPECT_TRUE(client.AwaitRawDatagram(ID_ADDRESS_BANNED));
  server_.RemoveFromBanList("127.0.0.*");
  GameClient later(port_, "127.0.0.3");
  EXPECT_TRUE(later.Connect());
}

TEST_F(NetServerTest, BansAStrangerThatSendsTooMuch) {
  Start();
  GameClient client(port_, "127.0.0.2");
  client.SendDatagram(std::vector<uint8_t>(513, 200));
  ASSERT_TRUE(WaitUntil([&] { return server_.IsBanned("127.0.0.2"); }));
  GameClient neighbour(port_, "127.0.0.3");
  neighbour.SendDatagram(std::vector<uint8_t>(512, 200));
  EXPECT_TRUE(neighbour.Connect());
  EXPECT_FALSE(server_.IsBanned("127.0.0.3"));
}

}  // namespace

namespace {

TEST(SharedSeedTest, MakesEveryDrawOdd) {
  EXPECT_EQ(MakeSeedOdd(0), 0xFFFFFFFF);
  EXPECT_EQ(MakeSeedOdd(8), 7u);
  EXPECT_EQ(MakeSeedOdd(7), 7u);
}

TEST_F(NetServerTest, SharesItsSeedWithEveryoneAndWithEachNewcomer) {
  Start();
  server_.EnableSharedSeed();
  GameClient first(port_, "127.0.0.2");
  ASSERT_TRUE(first.Connect());
  const auto awaitSeed = [&](GameClient& client) {
    std::optional<ClientMessage> seed;
    EXPECT_TRUE(client.PumpUntil([&] {
      if (Packet* packet = server_.PopPacket()) server_.FreePacket(packet);
      auto& messages = client.Messages();
      const auto found = std::ranges::find_if(messages, [](const ClientMessage& message) {
        return message.bytes.size() == 14 && message.bytes[0] == ID_TIME_PREFIX &&
               message.bytes[5] == ID_SHARED_SEED;
      });
      if (found == messages.end()) return false;
      seed = *found;
      messages.erase(found);
      return true;
    }));
    return seed;
  };
  // The first pop is due at once and tells everybody; the completion of `first` comes next and
  // gives it a pair of its own, which follows the broadcast one.
  const std::optional<ClientMessage> broadcast = awaitSeed(first);
  const std::optional<ClientMessage> own = awaitSeed(first);
  ASSERT_TRUE(broadcast && own);
  const auto seedAt = [](const ClientMessage& message, size_t offset) {
    return LoadLittleEndian<uint32_t>(&message.bytes[offset]);
  };
  EXPECT_EQ(seedAt(*own, 6), seedAt(*broadcast, 10));
  EXPECT_EQ(seedAt(*own, 6), server_.GetSharedSeed());
  for (const size_t offset : {6, 10}) EXPECT_EQ(seedAt(*own, offset) % 2, 1u);

  GameClient second(port_, "127.0.0.3");
  ASSERT_TRUE(second.Connect());
  const std::optional<ClientMessage> newcomer = awaitSeed(second);
  ASSERT_TRUE(newcomer);
  EXPECT_EQ(seedAt(*newcomer, 6), seedAt(*own, 10));
}

TEST_F(NetServerTest, AsksForTheCookieOfItsSeed) {
  host_.cookieLogging = true;
  Start();
  GameClient client(port_, "127.0.0.2");
  client.SendOpenRequest();
  // The cookie is the low half of the address 0x0200007F XOR the seed 0x1234ABCD.
  const std::optional<GameClient::Bytes> cookie = client.AwaitRawDatagram(ID_OPEN_COOKIE);
  ASSERT_TRUE(cookie);
  EXPECT_THAT(*cookie, ElementsAre(ID_OPEN_COOKIE, 0xB2, 0xAB));
  EXPECT_TRUE(host_.HasLogged("[connection] " + client.Address().FormatAddress() +
                              " requests connection cookie."));
  client.SendOpenRequest(0xABB2);
  EXPECT_THAT(client.AwaitRawDatagram(ID_OPEN_REPLY).value_or(GameClient::Bytes{}),
              ElementsAre(ID_OPEN_REPLY, 0));
  EXPECT_EQ(AwaitPacketId(client, ID_OPEN_REQUEST), ID_OPEN_REQUEST);
}

// Asked again for a slot, the server tells a connected client that it has one, and an unverified
// client nothing; neither loses its link.
TEST_F(NetServerTest, AnswersARepeatedOpenRequestOnlyOnceConnected) {
  host_.connCookies = false;
  Start();
  GameClient connected(port_, "127.0.0.2");
  ASSERT_TRUE(connected.Connect());
  connected.RawDatagrams().clear();
  connected.SendOpenRequest();
  EXPECT_THAT(connected.AwaitRawDatagram(ID_ALREADY_OPEN).value_or(GameClient::Bytes{}),
              ElementsAre(ID_ALREADY_OPEN, 0));

  GameClient unverified(port_, "127.0.0.3");
  ASSERT_TRUE(unverified.Connect({.stopAt = ClientState::Open}));
  unverified.RawDatagrams().clear();
  unverified.SendOpenRequest();
  unverified.SendConnectRequest();
  ASSERT_TRUE(unverified.PumpUntil([&] { return unverified.State() == ClientState::Challenged; }));
  EXPECT_THAT(unverified.RawDatagrams(), ::testing::IsEmpty());
  EXPECT_TRUE(server_.HasActiveConnection(connected.Address()));
}

TEST_F(NetServerTest, LetsTheQueryHookTakeDatagramsFirst) {
  std::atomic<int> queries = 0;
  host_.queryResponder = [&](PlayerID, std::span<const uint8_t> datagram, int) {
    if (datagram[0] != 'Q') return false;
    ++queries;
    return true;
  };
  host_.connCookies = false;
  Start();
  GameClient client(port_, "127.0.0.2");
  client.SendUnscrambled(std::vector<uint8_t>{'Q', 1, 2});
  ASSERT_TRUE(WaitUntil([&] { return queries == 1; }));
  // A datagram that fails the check byte is dropped without a word; the next one is served.
  client.SendUnscrambled(std::vector<uint8_t>{0x55, ID_OPEN_REQUEST, 0, 0});
  EXPECT_TRUE(client.Connect());
  EXPECT_THAT(client.RawDatagrams(), ElementsAre(ElementsAre(ID_OPEN_REPLY, 0)));
}

TEST_F(NetServerTest, AnswersAnOfflinePing) {
  Start(1);
  server_.SetOfflinePingResponse("abc", 3);
  GameClient client(port_, "127.0.0.2");
  client.SendDatagram(std::vector<uint8_t>{ID_PING_OFFLINE, 1, 2, 3, 4});
  EXPECT_THAT(client.AwaitRawDatagram(ID_PONG_OFFLINE).value_or(GameClient::Bytes{}),
              ElementsAre(ID_PONG_OFFLINE, 1, 2, 3, 4, 'a', 'b', 'c'));
}

TEST_F(NetServerTest, BansAnAddressThatHoldsTooManyUnverifiedSlots) {
  Start(40);
  std::vector<std::unique_ptr<GameClient>> clients;
  for (int i = 0; i < 31; ++i) {
    clients.push_back(std::make_unique<GameClient>(port_, "127.0.0.2"));
    ASSERT_TRUE(clients.back()->Connect({.stopAt = ClientState::Open}));
  }
  GameClient last(port_, "127.0.0.2");
  last.StartConnecting({.stopAt = ClientState::Open});
  EXPECT_TRUE(last.AwaitRawDatagram(ID_ADDRESS_BANNED));
  EXPECT_TRUE(host_.HasLogged("Blocking 127.0.0.2 due to a 'server full' attack (1)"));
}

TEST_F(NetServerTest, BansAQuickReturnToTheLastFreeSlot) {
  Start(2);
  GameClient first(port_, "127.0.0.2");
  ASSERT_TRUE(first.Connect({.stopAt = ClientState::Open}));
  GameClient again(port_, "127.0.0.2");
  again.StartConnecting({.stopAt = ClientState::Open});
  EXPECT_TRUE(again.AwaitRawDatagram(ID_ADDRESS_BANNED));
  EXPECT_TRUE(host_.HasLogged("Blocking 127.0.0.2 due to a 'server full' attack (2)"));
}

TEST_F(NetServerTest, IgnoresOpenRequestsThatComeTooSoon) {
  // The time between new connections is kept for the whole process, so the limit is set only
  // once the first has come: an earlier test's connection must not count against it.
  Start();
  GameClient first(port_, "127.0.0.2");
  ASSERT_TRUE(first.Connect({.stopAt = ClientState::Open}));
  host_.minConnectionTimeMs = 60'000;
  GameClient second(port_, "127.0.0.3");
  second.StartConnecting({.stopAt = ClientState::Open});
  ASSERT_TRUE(second.PumpUntil([&] { return !host_.Lines().empty(); }));
  EXPECT_THAT(host_.Lines(),
              ElementsAre("Warning: Minimum time between new connections (60000) exceeded for " +
                          second.Address().FormatAddress() + ". Ignoring the request."));
  EXPECT_FALSE(server_.HasActiveConnection(second.Address()));
}

}  // namespace

namespace {

// A peer that speaks to game servers as their clients do.
class ClientPeer : public NetPeer {
 public:
  explicit ClientPeer(NetHost& host) : NetPeer(PeerRole::Client, host) {}
};

TEST_F(NetServerTest, AcceptsAPeerInTheClientRole) {
  Start(2, "pass");
  RecordingHost clientHost;
  ClientPeer client(clientHost);
  ASSERT_TRUE(client.Initialize(1, 0, 1, "127.0.0.3"));
  ASSERT_TRUE(client.Connect("127.0.0.1", port_, "pass", 5));
  PacketPtr accepted;
  std::vector<uint8_t> serverIds;
  ASSERT_TRUE(WaitUntil([&] {
    while (Packet* packet = server_.PopPacket()) {
      serverIds.push_back(packet->bytes[0]);
      server_.FreePacket(packet);
    }
    if (Packet* packet = client.PopPacket()) {
      if (packet->bytes[0] == ID_CONNECT_ACCEPTED)
        accepted.reset(packet);
      else
        client.FreePacket(packet);
    }
    return accepted && serverIds.size() >= 3;
  }));
  // The client's static data follows its completion; keep-alives never reach the game.
  EXPECT_THAT(serverIds, ElementsAre(ID_OPEN_REQUEST, ID_CONNECT_COMPLETE, ID_STATIC_DATA));
  ASSERT_EQ(accepted->byteLength, 13u);
  EXPECT_EQ(client.GetExternalID(UNASSIGNED_PLAYER_ID), client.GetInternalID());
  EXPECT_EQ(server_.GetConnectionRecord(client.GetInternalID())->State(), ConnectState::Connected);
}

}  // namespace

namespace {

TEST_F(NetServerTest, SendsToListedPlayersAndBroadcastsPastTheTarget) {
  Start();
  GameClient first(port_, "127.0.0.2");
  GameClient second(port_, "127.0.0.3");
  ASSERT_TRUE(Join(first));
  ASSERT_TRUE(Join(second));
  const auto index = [&](GameClient& client) {
    return static_cast<uint16_t>(server_.GetIndexFromPlayerID(client.Address()));
  };

  net::BitStream parameters;
  parameters.Write(uint16_t{0xBEEF});
  const std::array<uint16_t, 3> slots{index(first), 3, index(second)};
  server_.SendRpcToPlayers(42, parameters, {}, slots);
  for (GameClient* client : {&first, &second}) {
    const std::optional<ReceivedRpc> rpc = client->AwaitRpc(42);
    ASSERT_TRUE(rpc);
    EXPECT_THAT(rpc->payload, ElementsAre(0xEF, 0xBE));
  }

  net::BitStream message;
  message.Write(uint8_t{201});
  ASSERT_TRUE(server_.SendStream(&message, PacketPriority::High, PacketReliability::Reliable, 0,
                                 first.Address(), /*broadcast=*/true));
  message.SetBitsUsed(0);
  message.Write(uint8_t{202});
  ASSERT_TRUE(server_.SendStream(&message, PacketPriority::High, PacketReliability::Reliable, 0,
                                 first.Address(), /*broadcast=*/false));
  EXPECT_TRUE(second.AwaitMessage(201));
  EXPECT_TRUE(first.AwaitMessage(202));
  EXPECT_THAT(first.Messages(), ::testing::Each(::testing::Field(
                                    &ClientMessage::bytes, ::testing::Not(ElementsAre(201)))));
}

// A burst of sends to slots is taken in by the links on the threads that send for them, grouped
// by link; each link still gets its messages once for each listing, in the order queued among the
// other sends.
TEST_F(NetServerTest, KeepsEachLinksOrderThroughABurstOfSendsToSlots) {
  Start();
  GameClient first(port_, "127.0.0.2");
  GameClient second(port_, "127.0.0.3");
  GameClient third(port_, "127.0.0.4");
  const std::array<GameClient*, 3> clients{&first, &second, &third};
  for (GameClient* client : clients) {
    ASSERT_TRUE(Join(*client));
    client->Messages().clear();
  }
  // Three lanes, so that each link's sends are taken in by its own member of a crew of three.
  server_.ForceSendLanes(3);
  const uint32_t cycles = server_.CompletedCycles();
  ASSERT_TRUE(WaitUntil([&] { return server_.CompletedCycles() - cycles >= 2; }));
  // Enough listings in each command for the crew to take it in, the clients in turn.
  constexpr size_t kListings = 200;
  std::vector<uint16_t> slots;
  for (size_t i = 0; i < kListings; ++i) {
    for (GameClient* client : clients) {
      slots.push_back(static_cast<uint16_t>(server_.GetIndexFromPlayerID(client->Address())));
    }
  }
  const SendOptions ordered{PacketPriority::High, PacketReliability::ReliableOrdered, 0};
  const auto message = [](uint8_t id) {
    net::BitStream stream;
    stream.Write(id);
    return stream;
  };
  server_.SendStreamToPlayers(message(210), ordered, slots);
  net::BitStream direct = message(211);
  ASSERT_TRUE(server_.SendStream(&direct, ordered.priority, ordered.reliability, 0, first.Address(),
                                 /*broadcast=*/false));
  server_.SendStreamToPlayers(message(212), ordered, slots);
  server_.SendStreamToPlayers(message(213), ordered, slots);

  const auto expected = [&](GameClient* client) {
    return 3 * kListings + (client == &first ? 1 : 0);
  };
  // All are read together: a client left unread would hold back its link's acknowledgements.
  ASSERT_TRUE(WaitUntil([&] {
    return std::ranges::count_if(clients, [&](GameClient* client) {
             client->Pump();
             return client->Messages().size() >= expected(client);
           }) == std::ssize(clients);
  }));
  EXPECT_GT(server_.SendLanesInUse(), 1u);  // Fewer where the machine has fewer cores.
  for (GameClient* client : clients) {
    std::vector<uint8_t> ids;
    for (const ClientMessage& received : client->Messages()) ids.push_back(received.bytes[0]);
    std::vector<uint8_t> queued(kListings, 210);
    if (client == &first) queued.push_back(211);
    queued.insert(queued.end(), kListings, 212);
    queued.insert(queued.end(), kListings, 213);
    EXPECT_EQ(ids, queued);
  }
  server_.ForceSendLanes(0);
}

// A client that acknowledges, however slowly, never times out by the clock; one whose reliable
// backlog passes all reason is timed out all the same.
TEST_F(NetServerTest, TimesOutALinkWhoseReliableBacklogPassesTheLimit) {
  Start();
  GameClient client(port_, "127.0.0.2");
  ASSERT_TRUE(Join(client));
  const auto slot = static_cast<uint16_t>(server_.GetIndexFromPlayerID(client.Address()));
  net::BitStream message;
  message.Write(uint8_t{210});
  const SendOptions reliable{PacketPriority::High, PacketReliability::Reliable, 0};
  server_.SendStreamToPlayers(message, reliable,
                              std::vector<uint16_t>(kMaxReliableBacklog / 2, slot));
  ASSERT_TRUE(client.PumpUntil([&] { return client.Messages().size() >= 100; }));
  EXPECT_TRUE(server_.HasActiveConnection(client.Address()));

  server_.SendStreamToPlayers(message, reliable, std::vector<uint16_t>(kMaxReliableBacklog, slot));
  EXPECT_EQ(AwaitPacketId(client, ID_CONNECTION_DROPPED), ID_CONNECTION_DROPPED);
  EXPECT_TRUE(host_.HasLogged("[warning] client " + client.Address().FormatAddress() +
                              " left more than 50000 reliable messages unacknowledged; it timed "
                              "out"));
}

// A freed slot is the first to be given again, perhaps before the game has heard that its player
// has gone: what the game still sends to that player then reaches nobody, and the newcomer gets
// what the game sent once it knew of him. Listed once, and often enough for the crew to take in.
class NetServerSlotLifeTest : public NetServerTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(NetServerSlotLifeTest, SendsNothingMeantForASlotsLastPlayerToItsNext) {
  Start();
  server_.ForceSendLanes(2);
  GameClient first(port_, "127.0.0.2");
  ASSERT_TRUE(Join(first));
  const auto slot = static_cast<uint16_t>(server_.GetIndexFromPlayerID(first.Address()));
  first.SendDisconnectNotice();
  ASSERT_TRUE(first.PumpUntil([&] { return !server_.HasActiveConnection(first.Address()); }));
  GameClient second(port_, "127.0.0.3");
  ASSERT_TRUE(second.Connect());
  ASSERT_EQ(server_.GetIndexFromPlayerID(second.Address()), slot);
  second.Messages().clear();
  // A kick or a ban of the slot's player, as the game knows it, misses the newcomer too.
  EXPECT_EQ(server_.GetPlayerIDOfSlot(slot), first.Address());
  EXPECT_EQ(server_.GetPlayerIDFromIndex(slot), UNASSIGNED_PLAYER_ID);

  const std::vector<uint16_t> listings(GetParam(), slot);
  const SendOptions ordered{PacketPriority::High, PacketReliability::ReliableOrdered, 0};
  const auto sendToSlot = [&](uint8_t id) {
    net::BitStream message;
    message.Write(id);
    server_.SendStreamToPlayers(message, ordered, listings);
  };
  sendToSlot(210);  // For the first, whom the game still holds.
  const std::vector<uint8_t> ids =
      AwaitPacketIds(second, [](uint8_t id) { return id == ID_OPEN_REQUEST; });
  EXPECT_THAT(ids, ElementsAre(ID_DISCONNECT_NOTICE, ID_OPEN_REQUEST));
  EXPECT_EQ(server_.GetPlayerIDOfSlot(slot), second.Address());
  EXPECT_EQ(server_.GetPlayerIDFromIndex(slot), second.Address());
  sendToSlot(211);  // For the second.

  const auto countOf = [&](uint8_t id) {
    return static_cast<size_t>(std::ranges::count_if(
        second.Messages(), [id](const ClientMessage& message) { return message.bytes[0] == id; }));
  };
  // On one ordered channel: had the first message gone out, it would have come before.
  ASSERT_TRUE(second.PumpUntil([&] { return countOf(211) == listings.size(); }));
  EXPECT_EQ(countOf(210), 0u);
  server_.ForceSendLanes(0);
}

INSTANTIATE_TEST_SUITE_P(Listings, NetServerSlotLifeTest, ::testing::Values(1, 600));

// The server changes how many lanes send for its links while it sends to them, a new count each
// cycle: every link's unreliable messages, which the client takes in the order that the datagrams
// came, still arrive in the order sent, none overtaking another on the link's new lane.
TEST_F(NetServerTest, KeepsEachLinksOrderWhileTheSendLanesChange) {
  constexpr size_t kClients = 6;
  constexpr uint16_t kRounds = 240;
  constexpr size_t kMessagesPerRound = 8;
  Start(kClients);
  std::vector<std::unique_ptr<GameClient>> clients;
  std::vector<uint16_t> slots;
  for (size_t i = 0; i < kClients; ++i) {
    const std::string address = "127.0.0." + std::to_string(2 + i);
    clients.push_back(std::make_unique<GameClient>(port_, address.c_str()));
    ASSERT_TRUE(Join(*clients.back()));
    clients.back()->Messages().clear();
    slots.push_back(static_cast<uint16_t>(server_.GetIndexFromPlayerID(clients.back()->Address())));
  }
  ASSERT_GT(server_.SendLanesInUse(), 0u);
  const SendOptions unreliable{PacketPriority::High, PacketReliability::Unreliable, 0};
  // Counts that move each link from one lane to another, back and forth.
  const std::array<size_t, 6> counts{1, 4, 2, 6, 3, 5};
  const auto pumpAll = [&] {
    for (const std::unique_ptr<GameClient>& client : clients) client->Pump();
  };
  size_t lanesSeen = 0;
  for (uint16_t round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < kMessagesPerRound; ++i) {
      net::BitStream message;
      message.Write(uint8_t{213});
      message.Write(static_cast<uint16_t>(round * kMessagesPerRound + i));
      server_.SendStreamToPlayers(message, unreliable, slots);
    }
    server_.ForceSendLanes(counts[round % counts.size()]);
    const uint32_t cycles = server_.CompletedCycles();
    ASSERT_TRUE(WaitUntil([&] {
      pumpAll();
      return server_.CompletedCycles() - cycles >= 2;
    }));
    lanesSeen = std::max(lanesSeen, server_.SendLanesInUse());
  }
  // Fewer lanes where the machine has fewer cores.
  EXPECT_GT(lanesSeen, 1u);
  const size_t expected = size_t{kRounds} * kMessagesPerRound;
  ASSERT_TRUE(WaitUntil([&] {
    pumpAll();
    return std::ranges::all_of(clients, [&](const std::unique_ptr<GameClient>& client) {
      return client->Messages().size() >= expected;
    });
  }));
  for (size_t i = 0; i < kClients; ++i) {
    std::vector<uint16_t> numbers;
    for (const ClientMessage& received : clients[i]->Messages()) {
      ASSERT_EQ(received.bytes.size(), 3u);
      numbers.push_back(LoadLittleEndian<uint16_t>(received.bytes.data() + 1));
    }
    ASSERT_EQ(numbers.size(), expected) << "client " << i;
    for (size_t n = 0; n < numbers.size(); ++n) {
      ASSERT_EQ(numbers[n], n) << "client " << i;
    }
  }
  server_.ForceSendLanes(0);
}

}  // namespace

namespace {

TEST_F(NetServerTest, SurvivesDatagramsOfNoise) {
  host_.connCookies = false;
  Start();
  GameClient linked(port_, "127.0.0.2");
  ASSERT_TRUE(linked.Connect());
  GameClient stranger(port_, "127.0.0.3");
  std::mt19937 random(20261229);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> noise(1 + random() % 600);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    // Some look like the start of something that the server knows.
    if (i % 3 == 0) noise[0] = static_cast<uint8_t>(random() % 60);
    (i % 2 == 0 ? linked : stranger).SendDatagram(noise);
    if (i % 100 == 0) {
      linked.Pump();
      while (Packet* packet = server_.PopPacket()) server_.FreePacket(packet);
    }
  }
  GameClient late(port_, "127.0.0.4");
  EXPECT_TRUE(late.Connect());
}

}  // namespace
