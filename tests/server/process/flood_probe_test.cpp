// A stranger's flood against the real server program: one address sends queries, wrong remote
// console passwords and connection cookie requests as fast as a few seconds allow, while a browser
// and an administrator on two other addresses go about their business.
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <thread>

#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"
#include "support/net/client_wire.h"
#include "support/net/udp_socket.h"
#include "support/server/query_client.h"
#include "support/server/server_process.h"

namespace {

using ::testing::ElementsAre;

constexpr int kFloodOfEachKind = 40'000;
// Sent in rounds, each of this many of every kind, so that the server's socket is not simply
// overrun and the kernel does not drop the browser's queries for it.
constexpr int kRound = 100;
// The most replies that one address draws from the query port within its quiet time: a burst.
constexpr size_t kQueryBudget = 20;

size_t CountLines(const std::string& text) { return std::ranges::count(text, '\n'); }

size_t CountOccurrences(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(FloodProbeTest, AStrangersFloodDrawsABudgetOfRepliesAndAFewLines) {
  ServerProcess server;
  server.Write("gamemodes/alpha.amx", "");
  server.Configure("gamemode0 alpha\n");
  server.Start();
  ASSERT_TRUE(server.WaitForLog("Number of vehicle models:")) << server.Log();
  // Once a query is answered, the gamemode runs.
  ASSERT_TRUE(QueryClient(server.Port(), "127.0.0.5").Ask('i'));
  const size_t linesBefore = CountLines(server.Log());

  const QueryClient flooder(server.Port(), "127.0.0.2");
  UdpSocket flood("127.0.0.2");
  const int bufferBytes = 64 << 20;
  setsockopt(flood.Descriptor(), SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes);
  const PlayerID target = MakePlayerID("127.0.0.1", server.Port());
  const QueryClient::Bytes info = flooder.Header('i');
  QueryClient::Bytes guess = flooder.Header('x');
  const std::string payload = WithLength16("wrong") + WithLength16("echo guessed");
  guess.insert(guess.end(), payload.begin(), payload.end());
  // An open request without its cookie, scrambled as a client sends it.
  net::BitStream scrambled;
  WriteScrambled(scrambled, std::array<uint8_t, 3>{ID_OPEN_REQUEST, 0, 0}, server.Port());
  const QueryClient::Bytes cookieRequest(scrambled.Bytes().begin(), scrambled.Bytes().end());

  size_t queryReplies = 0;
  size_t otherReplies = 0;
  const auto drain = [&] {
    while (const std::optional<std::vector<uint8_t>> reply = flood.Receive()) {
      (reply->size() >= 4 && std::equal(info.begin(), info.begin() + 4, reply->begin())
           ? queryReplies
           : otherReplies)++;
    }
  };

  const QueryClient browser(server.Port(), "127.0.0.3");
  const QueryClient admin(server.Port(), "127.0.0.4");
  std::vector<std::optional<QueryClient::Bytes>> browserReplies;
  std::vector<std::string> adminLines;
  for (int sent = 0; sent < kFloodOfEachKind; sent += kRound) {
    for (int i = 0; i < kRound; ++i) {
      flood.SendTo(target, info);
      flood.SendTo(target, guess);
      flood.SendTo(target, cookieRequest);
    }
    drain();
    if (sent == kFloodOfEachKind / 2) {
      // A browser's burst, then, a moment later, an administrator.
      for (const char opcode : {'i', 'r', 'c', 'd'}) browser.Send(browser.Header(opcode));
      QueryClient::Bytes ping = browser.Header('p');
      ping.insert(ping.end(), {1, 2, 3, 4});
      browser.Send(ping);
      for (int i = 0; i < 5; ++i) browserReplies.push_back(browser.Receive());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      adminLines = admin.RunRcon(ServerProcess::kRconPassword, "echo let in",
                                 std::chrono::milliseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  drain();

  for (const auto& reply : browserReplies) EXPECT_TRUE(reply.has_value());
  EXPECT_THAT(adminLines, ElementsAre("let in"));
  EXPECT_GT(queryReplies, 0u);
  EXPECT_LE(queryReplies, kQueryBudget);

  ASSERT_EQ(server.Stop(), 0);
  const std::string log = server.Log();
  const size_t linesAdded = CountLines(log) - linesBefore;
  std::printf("sent %d of each kind; %zu query replies and %zu others to the flooder; %zu lines\n",
              kFloodOfEachKind, queryReplies, otherReplies, linesAdded);
  EXPECT_LT(linesAdded, 30u) << log.substr(log.size() - std::min(log.size(), size_t{4000}));
  EXPECT_EQ(CountOccurrences(log, "BAD RCON ATTEMPT BY: 127.0.0.2\n"), 3u);
  EXPECT_EQ(CountOccurrences(log, "Refusing remote console logins from 127.0.0.2"), 1u);
  EXPECT_EQ(CountOccurrences(log, "requests connection cookie.\n"), 5u);
  EXPECT_EQ(CountOccurrences(log, "requests connection cookie. ... ("), 1u);
  EXPECT_THAT(
      log, ::testing::EndsWith("more like this in the last minute)\n--- Server Shutting Down.\n"));
}

}  // namespace
