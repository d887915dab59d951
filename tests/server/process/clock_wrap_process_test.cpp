// The real server program with its clock started a few seconds before one of the two points where
// 32-bit milliseconds go wrong, the sign bit at 2^31 and the wrap at 2^32: players, timers, bans
// and the query port carry on through it as they do on any other day.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "protocol/message_ids.h"
#include "protocol/rpc_ids.h"
#include "protocol/sync_reports.h"
#include "support/net/game_client.h"
#include "support/net/join_request.h"
#include "support/script/script_builder.h"
#include "support/server/query_client.h"
#include "support/server/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int64_t kSignBitMs = int64_t{1} << 31;
constexpr int64_t kWrapMs = int64_t{1} << 32;
// Long enough for the start and two joins before the point, even under the sanitizers.
constexpr int64_t kLeadMs = 5'000;
constexpr cell kBanMs = 10'000;
constexpr char kBannedAddress[] = "127.0.0.3";

std::string WrapGameMode() {
  ScriptBuilder script;
  script.Public("OnGameModeInit")
      .Call("AddPlayerClass", 0, 1.0f, 2.0f, 3.0f, 0.0f, 0, 0, 0, 0, 0, 0)
      .Call("BlockIpAddress", kBannedAddress, kBanMs)
      .Call("SetTimer", "Beat", 1000, 1)
      .Call("GetTickCount")
      .Printf("ready %d", LastResult())
      .Return(1);
  script.Main();
  script.Public("Beat").Call("GetTickCount").Printf("beat %d", LastResult()).Return(1);
  script.Public("OnPlayerConnect").PrintParams("d").Return(1);
  script.Public("OnPlayerRequestClass").Return(1);
  script.Public("OnPlayerRequestSpawn").Return(1);
  script.Public("OnPlayerSpawn").Return(1);
  script.Public("OnPlayerUpdate").Return(1);
  script.Public("OnPlayerText").PrintParams("ds").Return(1);
  script.Public("OnPlayerDisconnect").PrintParams("dd").Return(1);
  return script.FileContents();
}

// The tick counts that the log holds after each "<prefix> ", as the clock's 32 bits.
std::vector<NetTime> LoggedTicks(const std::string& log, const std::string& prefix) {
  std::vector<NetTime> ticks;
  for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
    if (at > 0 && log[at - 1] != '\n') continue;
    long long value = 0;
    if (std::sscanf(log.c_str() + at + prefix.size(), "%lld", &value) == 1) {
      ticks.push_back(static_cast<NetTime>(value));
    }
  }
  return ticks;
}

bool JoinAndSpawn(GameClient& client, const char* name) {
  if (!client.Connect()) return false;
  client.SendRpc(JoinRequest::kPlayerRpc,
                 JoinRequest::ForPlayer(client.StartupValue(), name).Payload());
  if (!client.AwaitRpc(GameSettingsRpc)) return false;
  net::BitStream classIndex;
  classIndex.Write(uint32_t{0});
  client.SendRpc(PlayerRequestClassRpc, classIndex);
  if (!client.AwaitRpc(PlayerRequestClassRpc)) return false;
  client.SendRpc(PlayerRequestSpawnRpc);
  if (!client.AwaitRpc(PlayerRequestSpawnRpc)) return false;
  client.SendRpc(PlayerSpawnRpc);
  return true;
}

void SendOnFoot(GameClient& client, float x) {
  OnFootReport report{};
  report.position = {x, 2, 3};
  report.rotation = {1, 0, 0, 0};
  report.health = 100;
  net::BitStream message;
  message.Write(uint8_t{ID_PLAYER_SYNC});
  message.WriteBytes(&report, sizeof report);
  client.Send(message, PacketReliability::UnreliableSequenced, 1);
}

class ClockWrapProcessTest : public ::testing::TestWithParam<int64_t> {};

TEST_P(ClockWrapProcessTest, PlayersTimersBansAndQueriesGoOnThroughThePoint) {
  const int64_t pointMs = GetParam();
  const auto point = static_cast<NetTime>(pointMs);
  const auto isPast = [point](NetTime tick) { return IsDue(point, tick); };

  ServerProcess server;
  server.Write("gamemodes/wrap.amx", WrapGameMode());
  server.Configure("gamemode0 wrap\n");
  server.SetEnvironment("VELK_CLOCK_START_MS", std::to_string(pointMs - kLeadMs));
  server.Start();
  ASSERT_TRUE(server.WaitForLog("ready ")) << server.Log();
  const Clock::time_point banned = Clock::now();
  const std::vector<NetTime> ready = LoggedTicks(server.Log(), "ready ");
  ASSERT_EQ(ready.size(), 1u) << server.Log();
  ASSERT_FALSE(isPast(ready[0])) << "the server took too long to start";
  EXPECT_LT(MsSince(static_cast<NetTime>(pointMs - kLeadMs), ready[0]), 2'000u);
  EXPECT_THAT(server.Log(), ::testing::HasSubstr("The clock starts at " +
                                                 std::to_string(pointMs - kLeadMs) + " ms"));

  GameClient alice(server.Port(), "127.0.0.2");
  GameClient bob(server.Port(), "127.0.0.4");
  ASSERT_TRUE(JoinAndSpawn(alice, "Alice"));
  ASSERT_TRUE(JoinAndSpawn(bob, "Bob"));
  // Carol's address is banned: each try of hers is refused until the ban ends.
  std::optional<GameClient> carol;
  Clock::time_point nextCarolTry{};
  const QueryClient query(server.Port());

  int queries = 0;
  int unanswered = 0;
  std::optional<Clock::time_point> carolIn;
  std::optional<size_t> bobSeenAtPoint;
  bool isChatAfterPointSent = false;
  Clock::time_point nextReport{}, nextQuery{}, nextChat{};
  const Clock::time_point giveUp = banned + std::chrono::seconds(25);
  for (bool isDone = false; !isDone && Clock::now() < giveUp;) {
    const Clock::time_point now = Clock::now();
    alice.Pump();
    bob.Pump();
    if (carol) carol->Pump();
    if (now >= nextReport) {
      SendOnFoot(alice, 1);
      SendOnFoot(bob, 2);
      nextReport = now + milliseconds(100);
    }
    if (now >= nextQuery) {
      query.Send(query.Header('i'));
      ++queries;
      unanswered += !query.Receive(std::chrono::seconds(1));
      nextQuery = now + milliseconds(250);
    }
    const std::vector<NetTime> beats = LoggedTicks(server.Log(), "beat ");
    const bool isPastPoint = !beats.empty() && isPast(beats.back());
    if (isPastPoint && !bobSeenAtPoint) bobSeenAtPoint = bob.Messages().size();
    isDone =
        carolIn && isPastPoint && MsSince(point, beats.back()) >= 3'000 && isChatAfterPointSent;
    if (now >= nextChat) {
      net::BitStream chat;
      const std::string_view line = isPastPoint ? "after" : "before";
      chat.Write(static_cast<uint8_t>(line.size()));
      chat.WriteBytes(line);
      alice.SendRpc(PlayerTextRpc, chat);
      isChatAfterPointSent |= isPastPoint;
      nextChat = now + milliseconds(1000);
    }
    if (!carolIn && carol && carol->State() == ClientState::Connected) carolIn = now;
    if (!carolIn && (!carol || carol->State() == ClientState::Closed) && now >= nextCarolTry) {
      carol.emplace(server.Port(), kBannedAddress);
      carol->StartConnecting();
      nextCarolTry = now + milliseconds(100);
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_TRUE(server.WaitForLog("OnPlayerText 0 after\n")) << server.Log();
  const std::string log = server.Log();

  // The beat went on every second, and on both sides of the point.
  const std::vector<NetTime> beats = LoggedTicks(log, "beat ");
  ASSERT_GE(beats.size(), 6u) << log;
  EXPECT_FALSE(isPast(beats.front()));
  EXPECT_TRUE(isPast(beats.back()));
  for (size_t i = 1; i < beats.size(); ++i) {
    EXPECT_GT(MsSince(beats[i - 1], beats[i]), 500u) << "beat " << i;
    EXPECT_LT(MsSince(beats[i - 1], beats[i]), 2'000u) << "beat " << i;
  }
  const NetTime meanGapMs = MsSince(beats.front(), beats.back()) / (beats.size() - 1);
  EXPECT_GE(meanGapMs, 990u);
  EXPECT_LE(meanGapMs, 1'100u);

  // The ban, set before the point, ended ten seconds later.
  ASSERT_TRUE(carolIn) << log;
  const auto bannedForMs = std::chrono::duration_cast<milliseconds>(*carolIn - banned).count();
  EXPECT_GE(bannedForMs, kBanMs - 500);
  EXPECT_LE(bannedForMs, kBanMs + 3'000);

  // Alice stayed, and what she said and did after the point reached Bob.
  EXPECT_EQ(alice.State(), ClientState::Connected);
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("OnPlayerDisconnect")));
  ASSERT_TRUE(bobSeenAtPoint);
  size_t relaysAfterPoint = 0;
  for (size_t i = *bobSeenAtPoint; i < bob.Messages().size(); ++i) {
    relaysAfterPoint += bob.Messages()[i].bytes.at(0) == ID_PLAYER_SYNC;
  }
  EXPECT_GT(relaysAfterPoint, 0u);
  const auto isAfterLine = [](const ReceivedRpc& rpc) {
    return rpc.id == PlayerTextRpc && rpc.payload.size() >= 8 &&
           std::string(rpc.payload.begin() + 3, rpc.payload.begin() + 8) == "after";
  };
  EXPECT_TRUE(std::ranges::any_of(bob.Rpcs(), isAfterLine));

  // The query port answered every time.
  EXPECT_GT(queries, 20);
  EXPECT_EQ(unanswered, 0);
  EXPECT_EQ(server.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Points, ClockWrapProcessTest, ::testing::Values(kSignBitMs, kWrapMs),
                         [](const auto& point) {
                           return point.param == kSignBitMs ? "SignBit" : "Wrap";
                         });

}  // namespace
