// A real server on a loopback port whose manual clock starts just before one of the two points
// where 32-bit milliseconds go wrong: the sign bit at 2^31 and the wrap at 2^32.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "base/byte_order.h"
#include "net/peer/connection_record.h"
#include "net/peer/net_server.h"
#include "net/wire/message_ids.h"
#include "support/base/manual_clock.h"
#include "support/net/free_port.h"
#include "support/net/game_client.h"
#include "support/net/recording_host.h"

namespace {

constexpr int64_t kSignBitMs = int64_t{1} << 31;
constexpr int64_t kWrapMs = int64_t{1} << 32;
constexpr int64_t kLeadMs = 2'000;
constexpr int64_t kMonthMs = int64_t{30} * 24 * 3600 * 1000;

class ClockWrapTest : public ::testing::TestWithParam<int64_t> {
 protected:
  ClockWrapTest() : clock_((GetParam() - kLeadMs) * 1000) {}

  void Start(uint16_t slots = 4) {
    ASSERT_TRUE(server_.StartListening(slots, 0, 1, port_, "127.0.0.1"));
  }
  // The server paces what it sends by the clock, so the clock must move for a client to connect.
  void Advance(GameClient& client, int64_t stepMs = 1) {
    client.SetWhileWaiting([this, stepMs] { clock_.AdvanceMs(stepMs); });
  }
  // Pumps the client while the clock moves on by `spanMs` in steps of `stepMs`, each of which
  // gives the network thread a real moment for its turns.
  void Pass(GameClient& client, int64_t spanMs, int64_t stepMs = 100) {
    for (int64_t passedMs = 0; passedMs < spanMs; passedMs += stepMs) {
      clock_.AdvanceMs(stepMs);
      SleepMs(1);
      client.Pump();
    }
  }
  bool IsPastThePoint() const { return GetClockUs() / 1000 >= GetParam(); }

  ManualClock clock_;
  RecordingHost host_;
  NetServer server_{host_};
  const uint16_t port_ = FreePort();
};

TEST_P(ClockWrapTest, KeepsAQuietLinkThroughThePoint) {
  Start();
  GameClient client(port_, "127.0.0.2");
  Advance(client);
  ASSERT_TRUE(client.Connect());
  client.Messages().clear();
  Pass(client, 2 * kLeadMs + 10'000);
  ASSERT_TRUE(IsPastThePoint());
  EXPECT_TRUE(client.AwaitMessage(ID_KEEPALIVE));
  EXPECT_EQ(client.State(), ClientState::Connected);
  EXPECT_TRUE(server_.HasActiveConnection(client.Address()));
}

// The offset is the remote clock less the middle of the round trip. Straddling the point, that
// middle lies before it for one link and after it for the other: the sum of the two ends once
// overflowed for the second at 2^31 and not for the first at 2^32.
TEST_P(ClockWrapTest, MeasuresTheRemoteClockAcrossThePoint) {
  Start();
  GameClient early(port_, "127.0.0.2");
  GameClient late(port_, "127.0.0.3");
  for (GameClient* client : {&early, &late}) {
    client->SetAnsweringPings(false);
    Advance(*client);
    ASSERT_TRUE(client->Connect());
  }
  // Sent `roundTripMs` ago and answered by a clock 50 ms ahead of this one.
  const auto answer = [&](GameClient& client, NetTime roundTripMs) {
    const int64_t nowMs = GetClockUs() / 1000;
    Pass(client, GetParam() + roundTripMs - 70 - nowMs, 10);
    std::array<uint8_t, 9> pong{ID_PONG_ONLINE};
    StoreLittleEndian(GetClockMs() - roundTripMs, &pong[1]);
    StoreLittleEndian(GetClockMs() - roundTripMs / 2 + 50, &pong[5]);
    client.Send(pong, PacketReliability::Unreliable);
    const ConnectionRecord& record = *server_.GetConnectionRecord(client.Address());
    // The clock stands while the pong is taken in, so that the round trip is the one it names
    // however long the server takes to read it.
    client.SetWhileWaiting([] {});
    const bool isTaken = client.PumpUntil([&] { return record.pingRingNext == 1; });
    Advance(client);
    return isTaken;
  };
  // Middles 20 ms before the point and 30 ms after it.
  ASSERT_TRUE(answer(early, 100));
  ASSERT_TRUE(answer(late, 200));
  ASSERT_TRUE(IsPastThePoint());
  for (GameClient* client : {&early, &late}) {
    const NetTime remote = GetClockMs();
    EXPECT_NEAR(MsBetween(remote, server_.RemoteTimeToLocal(client->Address(), remote)), -50, 2)
        << client->Address().FormatAddress();
  }
}

// A time-out of more than 24.8 days once put the next keep-alive behind now, so that one went out
// on every turn.
TEST_P(ClockWrapTest, SendsOneKeepAliveUnderATimeOutOfWeeks) {
  Start();
  GameClient client(port_, "127.0.0.2");
  Advance(client);
  ASSERT_TRUE(client.Connect());
  server_.SetTimeoutTime(3'000'000'000u, client.Address());
  client.Messages().clear();
  Pass(client, 2 * kLeadMs + 6'000);
  ASSERT_TRUE(IsPastThePoint());
  const auto keepAlives = std::ranges::count_if(
      client.Messages(),
      [](const ClientMessage& message) { return message.bytes.at(0) == ID_KEEPALIVE; });
  EXPECT_EQ(keepAlives, 1);
  EXPECT_TRUE(server_.HasActiveConnection(client.Address()));
}

// A link made between the two points once found its first occasional ping set at 0, which lies
// more than 24.8 days ahead of such a time, so that the server pinged it only as it connected.
TEST_P(ClockWrapTest, PingsALinkMadeJustPastThePointEveryFiveSeconds) {
  Start();
  server_.EnableOccasionalPing();
  clock_.AdvanceMs(kLeadMs);
  GameClient client(port_, "127.0.0.2");
  Advance(client);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(IsPastThePoint());
  client.Messages().clear();
  Pass(client, 11'000);
  const auto pings = std::ranges::count_if(client.Messages(), [](const ClientMessage& message) {
    return message.bytes.at(0) == ID_PING_ONLINE;
  });
  EXPECT_GE(pings, 2);
}

// A month after a slot was last given to an address, its new request is no quick reconnection.
TEST_P(ClockWrapTest, TakesAnAddressBackAfterAQuietMonth) {
  Start(1);
  GameClient client(port_, "127.0.0.2");
  Advance(client);
  ASSERT_TRUE(client.Connect());
  client.SendDisconnectNotice();
  ASSERT_TRUE(client.PumpUntil([&] { return !server_.HasActiveConnection(client.Address()); }));

  clock_.AdvanceMs(kMonthMs);
  GameClient again(port_, "127.0.0.2");
  Advance(again);
  EXPECT_TRUE(again.Connect());
  EXPECT_FALSE(host_.HasLogged("Blocking 127.0.0.2 due to a 'server full' attack (2)"));
}

TEST_P(ClockWrapTest, EndsABanAndAnUnfinishedHandshakeOnTimeAcrossThePoint) {
  Start();
  server_.AddToBanList("127.0.0.9", 10'000);
  GameClient client(port_, "127.0.0.2");
  Advance(client);
  ASSERT_TRUE(client.Connect({.stopAt = ClientState::Challenged}));
  // The handshake has 10 s to finish; the server drops it within a turn after that.
  Pass(client, 9'000);
  EXPECT_TRUE(server_.HasActiveConnection(client.Address()));
  EXPECT_TRUE(server_.IsBanned("127.0.0.9"));
  // The ban, set 2 s before the point, has ended 8 s after it.
  Pass(client, GetParam() + 8'200 - GetClockUs() / 1000);
  ASSERT_TRUE(IsPastThePoint());
  EXPECT_FALSE(server_.IsBanned("127.0.0.9"));
  Pass(client, 2'000);
  EXPECT_FALSE(server_.HasActiveConnection(client.Address()));
}

INSTANTIATE_TEST_SUITE_P(Points, ClockWrapTest, ::testing::Values(kSignBitMs, kWrapMs),
                         [](const auto& point) {
                           return point.param == kSignBitMs ? "SignBit" : "Wrap";
                         });

}  // namespace
