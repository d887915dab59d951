/*
 * Drives the query responder over real loopback sockets, with the test's thread playing both the
 * network thread and the main loop. `Receive` claims a datagram and queues it, `AnswerQueued`
 * sends the replies, and `Replies` collects what reached a browser; `Ask` runs the three in that
 * order. Pings are the exception, echoed inside `Receive`. Time comes from a manual clock, so
 * pauses, budgets and stops run out only when a test advances it, and settings changed in a test
 * take effect on the next request.
 */
#include "server/query/query_responder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/line_limiter.h"
#include "server/query/query_replies.h"
#include "support/base/manual_clock.h"
#include "support/net/udp_socket.h"
#include "tests/server/console/console_test.h"
#include "tests/server/query/fake_query_game.h"
#include "tests/server/query/query_bytes.h"

namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// Builds a well-formed request: the header, then password and command, each after a two-byte
// little-endian length. "echo hi" is seven bytes, so its length is 07 00.
std::string RemoteConsole(std::string_view password, std::string_view command) {
  const auto length = [](std::string_view text) {
    return std::string{static_cast<char>(text.size() & 0xFF), static_cast<char>(text.size() >> 8)};
  };
  return Header('x') + length(password) + std::string(password) + length(command) +
         std::string(command);
}

// One line of the remote console's output.
Datagram ConsoleLine(std::string_view line) {
  // The high byte of the length is fixed at zero, so this fits lines of up to 255 bytes.
  Datagram reply = Reply('x', {static_cast<uint8_t>(line.size()), 0});
  Append(reply, line);
  return reply;
}

class QueryResponderTest : public ConsoleTest {
 protected:
  QueryResponderTest() {
    settings_.hostName = "Test host";
    settings_.gameModeText = "Race";
    settings_.language = "English";
    settings_.rconPassword = "secret";
    game_.players.listed = {{.id = 0, .name = "Ann", .score = 5, .pingMs = 12},
                            {.id = 300, .name = "Bo", .score = -1, .pingMs = 40}};
    // The bots are counted apart from the listed humans; the info reply takes them off the maximum
    // number of players.
    game_.players.npcCount = 2;
  }

  // As the network thread hands it over: true when consumed.
  bool Receive(const std::string& datagram, const UdpSocket& from) {
    // Replies leave through the descriptor given here, which is how `Replies` can check that they
    // come from the server's own address.
    return responder_.Receive(from.Address(), AsBytes(datagram), server_.Descriptor());
  }

  // Handed over and answered; the replies that reached the browser.
  std::vector<Datagram> Ask(const std::string& datagram, const UdpSocket& from) {
    // Being consumed and being answered are separate things: a query that is refused or malformed
    // is still claimed, so `Ask` expects true even where a test expects no reply.
    EXPECT_TRUE(Receive(datagram, from));
    responder_.AnswerQueued();
    return Replies(from);
  }
  std::vector<Datagram> Ask(const std::string& datagram) { return Ask(datagram, browser_); }

  std::vector<Datagram> Replies(const UdpSocket& to) const {
    std::vector<Datagram> replies;
    PlayerID sender;
    // Reads until the socket has nothing more, so a later call sees only replies sent since.
    while (std::optional<Datagram> reply = to.Receive(&sender)) {
      EXPECT_EQ(sender, server_.Address());
      replies.push_back(std::move(*reply));
    }
    return replies;
  }

  ManualClock clock_;
  FakeQueryGame game_;
  LoginGuard logins_;
  // Takes the game and the login guard declared above it, so those must be constructed first and
  // destroyed last.
  QueryResponder responder_{game_, logins_};
  UdpSocket server_;
  UdpSocket browser_;
  // A separate address, not just another port, because pauses and wrong passwords are counted by
  // address.
  UdpSocket otherBrowser_{"127.0.0.2"};
};

TEST_F(QueryResponderTest, ClaimsOnlyQueriesAndOnlyWhileAGamemodeRuns) {
  struct Case {
    std::string datagram;
    bool isConsumed;
  };
  // The magic alone is not claimed, but one byte more is enough, even when the datagram is too
  // short to hold an opcode or the opcode is unknown.
  const Case cases[] = {
      {"VELK", false},
      {"VELK?", true},
      {"VELK\x7F\x00\x00\x01\x61\x1E"s, true},  // One byte short of an opcode.
      {"VELL\x7F\x00\x00\x01\x61\x1Ei"s, false},
      {"\x00VELK\x7F\x00\x00\x01\x61\x1Ei"s, false},
      {Header('z'), true},
      {Header('i') + "trailing", true},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(Receive(test.datagram, browser_), test.isConsumed)
        << testing::PrintToString(test.datagram);
  }
  responder_.AnswerQueued();
  // Only the info request with bytes after it was a request to answer.
  EXPECT_EQ(Replies(browser_).size(), 1u);

  // Without a gamemode nothing is claimed, not even a ping, which would otherwise be echoed at
  // once.
  game_.isRunning = false;
  EXPECT_FALSE(Receive(Header('i'), browser_));
  EXPECT_FALSE(Receive(Header('p') + "abcd", browser_));
  responder_.AnswerQueued();
  EXPECT_THAT(Replies(browser_), IsEmpty());
}

TEST_F(QueryResponderTest, AnswersInfoRulesAndPlayerListsBetweenTicks) {
  // A join password turns the first byte of the info body into 1.
  settings_.password = "join";
  EXPECT_TRUE(Receive(Header('i'), browser_));
  EXPECT_THAT(Replies(browser_), IsEmpty());  // Not before the main thread answers.
  responder_.AnswerQueued();
  // Two players of fifty, less the two bots.
  Datagram info = Reply('i', {1, 2, 0, 48, 0, 9, 0, 0, 0});
  // "English" stands in a literal of its own because E is a hex digit and would otherwise be read
  // as part of the \x00 escape.
  Append(info, "Test host\x04\x00\x00\x00Race\x07\x00\x00\x00"s + "English");
  EXPECT_THAT(Replies(browser_), ElementsAre(info));

  // These replies are compared with what the builders return, so the test covers the choice of
  // reply by opcode and not its bytes.
  EXPECT_THAT(Ask(Header('r')), ElementsAre(RulesReply(HeaderOf(Header('r')))));
  EXPECT_THAT(Ask(Header('c')), ElementsAre(ClientsReply(HeaderOf(Header('c')), game_.players)));
  EXPECT_THAT(Ask(Header('d')), ElementsAre(DetailedReply(HeaderOf(Header('d')), game_.players)));
}

TEST_F(QueryResponderTest, ListsNoPlayersWithoutAPoolOrAboveAHundred) {
  // `Players` now returns null, which silences the three replies that need the players; the rules
  // do not.
  game_.hasPool = false;
  for (const char opcode : {'i', 'c', 'd'}) EXPECT_THAT(Ask(Header(opcode)), IsEmpty()) << opcode;
  EXPECT_THAT(Ask(Header('r')), testing::SizeIs(1));

  game_.hasPool = true;
  // Exactly the limit is still listed. One player more silences both lists, while the info reply,
  // which carries only a count, goes on.
  game_.players.listed.resize(kMaxListedPlayers);
  EXPECT_THAT(Ask(Header('c')), testing::SizeIs(1));
  EXPECT_THAT(Ask(Header('d')), testing::SizeIs(1));
  game_.players.listed.emplace_back();
  EXPECT_THAT(Ask(Header('c')), IsEmpty());
  EXPECT_THAT(Ask(Header('d')), IsEmpty());
  EXPECT_THAT(Ask(Header('i')), testing::SizeIs(1));
}

TEST_F(QueryResponderTest, EchoesPingsAtOnceEvenWithQueriesOff) {
  settings_.query = false;
  for (const char opcode : {'i', 'r', 'c', 'd'}) EXPECT_THAT(Ask(Header(opcode)), IsEmpty());
  // Switching queries off silences the remote console as well, even with the right password.
  EXPECT_THAT(Ask(RemoteConsole("secret", "echo hi")), IsEmpty());

  const std::string ping = Header('p') + "\x01\x02\x03\x04"s;
  EXPECT_TRUE(Receive(ping, browser_));
  EXPECT_THAT(Replies(browser_),
              ElementsAre(Datagram(ping.begin(), ping.end())));  // Before any answering.
  // A ping is echoed only at its exact size: 11 bytes of header and 4 of payload. 14 and 16 bytes
  // get nothing.
  EXPECT_THAT(Ask(ping.substr(0, 14)), IsEmpty());
  EXPECT_THAT(Ask(ping + "5"), IsEmpty());
}

TEST_F(QueryResponderTest, GivesOtherBrowsersAPauseAfterEachAcceptedQuery) {
  EXPECT_THAT(Ask(Header('i'), browser_), testing::SizeIs(1));
  clock_.AdvanceMs(10);
  EXPECT_THAT(Ask(Header('i'), otherBrowser_), IsEmpty());
  EXPECT_THAT(Ask(Header('p') + "ping", otherBrowser_), IsEmpty());
  // The last accepted address passes at 10 ms, but the pause still counts from 0. That is why the
  // other browser is let in at 25 ms, which is only 15 ms after this query.
  EXPECT_THAT(Ask(Header('i'), browser_), testing::SizeIs(1));
  clock_.AdvanceMs(15);
  EXPECT_THAT(Ask(Header('i'), otherBrowser_), testing::SizeIs(1));
  // The other browser is now the last accepted one, so the pause holds for this one.
  EXPECT_THAT(Ask(Header('i'), browser_), IsEmpty());

  // A request that the settings refuse costs the others no pause.
  settings_.query = false;
  // The pause has run out, so only the setting refuses this query. Had it counted as accepted, the
  // other browser would be refused in the same millisecond.
  clock_.AdvanceMs(25);
  EXPECT_THAT(Ask(Header('i'), browser_), IsEmpty());
  settings_.query = true;
  EXPECT_THAT(Ask(Header('i'), otherBrowser_), testing::SizeIs(1));
}

TEST_F(QueryResponderTest, DropsWhatIsQueuedWhenTheGamemodeEnds) {
  EXPECT_TRUE(Receive(Header('i'), browser_));
  EXPECT_TRUE(Receive(RemoteConsole("secret", "echo hi"), browser_));
  game_.isRunning = false;
  // Answering without a gamemode empties the queue instead of keeping it, so the second call, with
  // a gamemode again, finds nothing to send and no console command to run.
  responder_.AnswerQueued();
  game_.isRunning = true;
  responder_.AnswerQueued();
  EXPECT_THAT(Replies(browser_), IsEmpty());
  EXPECT_THAT(TakeLines(), IsEmpty());
}

TEST_F(QueryResponderTest, DropsRequestsBeyondTheQueue) {
  // With no players each reply is a header and a zero count, too small for the bound on reply
  // bytes to matter.
  game_.players.listed.clear();
  // Browsers enough that none spends its own budget, each one after the others' pause.
  std::vector<std::unique_ptr<UdpSocket>> browsers;
  for (int i = 1; i <= 16; ++i) {
    browsers.push_back(std::make_unique<UdpSocket>(("127.0.0." + std::to_string(i)).c_str()));
  }
  for (size_t i = 0; i < QueryResponder::kQueueCapacity + 10; ++i) {
    clock_.AdvanceMs(QueryRateLimiter::kPauseMs + 1);
    // The ten requests beyond the capacity are claimed like the rest; they are dropped without a
    // sign to the caller.
    EXPECT_TRUE(Receive(Header('c'), *browsers[i % browsers.size()]));
  }
  responder_.AnswerQueued();
  size_t replies = 0;
  for (const auto& browser : browsers) replies += Replies(*browser).size();
  EXPECT_EQ(replies, QueryResponder::kQueueCapacity);
  clock_.AdvanceMs(QueryRateLimiter::kPauseMs + 1);
  EXPECT_THAT(Ask(Header('c')), testing::SizeIs(1));  // Room again once answered.
}

TEST_F(QueryResponderTest, LogsQueriesOnOneLineWhenAsked) {
  EXPECT_THAT(Ask(Header('i')), testing::SizeIs(1));
  EXPECT_THAT(TakeLines(), IsEmpty());

  settings_.logQueries = true;
  // This address is still within the pause after the first query, and nothing is answered here,
  // yet its line appears: logging happens in `Receive`, before the pause is applied.
  Receive(Header('i'), otherBrowser_);
  // A newline as opcode is logged as a space, which keeps the entry on one line. The ten bytes
  // after it hold no opcode and leave no line.
  Receive(Header('\n'), browser_);
  Receive(Header('i').substr(0, 10), browser_);
  EXPECT_THAT(TakeLines(), ElementsAre("[query:i] from 127.0.0.2", "[query: ] from 127.0.0.1"));
}

TEST_F(QueryResponderTest, RunsTheRemoteConsoleLineAndSendsBackEachLine) {
  FakeConsoleGame consoleGame;
  consoleGame.AddPlayer(0, "Ann", "10.0.0.1");
  consoleGame.AddPlayer(7, "Bo", "10.0.0.2");
  // Pings are looked up by address and port together, so the keys must match those of the added
  // players.
  consoleGame.net.lastPingOf[MakePlayerID("10.0.0.1", 7000).Key()] = 30;
  consoleGame.net.lastPingOf[MakePlayerID("10.0.0.2", 7000).Key()] = 45;

  // Each line of output travels in a datagram of its own, the heading included.
  EXPECT_THAT(Ask(RemoteConsole("secret", "players")),
              ElementsAre(ConsoleLine("ID\tName\tPing\tIP"), ConsoleLine("0\tAnn\t30\t10.0.0.1"),
                          ConsoleLine("7\tBo\t45\t10.0.0.2")));
  // The line's output went to the administrator alone, and his echo ended with it.
  EXPECT_THAT(TakeLines(), IsEmpty());
  // A line logged after the command goes to the log alone, which shows that the forwarding to the
  // browser has ended.
  ServerLog("afterwards");
  EXPECT_THAT(Replies(browser_), IsEmpty());
  EXPECT_THAT(TakeLines(), ElementsAre("afterwards"));

  // A command without output sends no reply at all, so its effect is checked in the settings.
  EXPECT_THAT(Ask(RemoteConsole("secret", "hostname Renamed")), IsEmpty());
  EXPECT_EQ(settings_.hostName, "Renamed");
}

TEST_F(QueryResponderTest, OpensTheRemoteConsoleOnlyWithTheWholePassword) {
  const Datagram invalid = ConsoleLine("Invalid RCON password.");
  // The attempts cover an empty password, prefixes, one letter too many and differences in case.
  for (const std::string_view attempt : {"", "s", "secre", "secretx", "SECRET", "secreT"}) {
    EXPECT_THAT(Ask(RemoteConsole(attempt, "echo opened")), ElementsAre(invalid)) << attempt;
    EXPECT_THAT(TakeLines(), ElementsAre("BAD RCON ATTEMPT BY: 127.0.0.1"));
    // Each attempt is judged alone, in a minute of its own, so that neither the stop after a few
    // wrong passwords nor the bound on the log's lines takes part.
    logins_.CountSuccess(browser_.Address().binaryAddress);
    clock_.AdvanceMs(LineLimiter::kWindowMs);
  }
  EXPECT_THAT(Ask(RemoteConsole("secret", "echo opened")), ElementsAre(ConsoleLine("opened")));

  // An empty configured password closes the console: even an equally empty attempt is refused and
  // logged.
  settings_.rconPassword = "";
  EXPECT_THAT(Ask(RemoteConsole("", "echo opened")), ElementsAre(invalid));
  EXPECT_THAT(TakeLines(), ElementsAre("BAD RCON ATTEMPT BY: 127.0.0.1"));
}

TEST_F(QueryResponderTest, StopsHearingAnAddressThatKeepsGivingWrongPasswords) {
  const Datagram invalid = ConsoleLine("Invalid RCON password.");
  // The try that reaches the limit still gets its reply; the silence begins with the next request.
  for (uint32_t i = 0; i < LoginGuard::kTriesBeforeStop; ++i) {
    EXPECT_THAT(Ask(RemoteConsole("guess", "echo opened")), ElementsAre(invalid));
  }
  // Three attempts and the notice of the stop are logged, the notice once.
  EXPECT_THAT(TakeLines(),
              ElementsAre("BAD RCON ATTEMPT BY: 127.0.0.1", "BAD RCON ATTEMPT BY: 127.0.0.1",
                          "BAD RCON ATTEMPT BY: 127.0.0.1",
                          "Refusing remote console logins from 127.0.0.1 for 60 "
                          "seconds after repeated wrong passwords."));
  // Not even the right password is heard now, and nothing is logged...
  EXPECT_THAT(Ask(RemoteConsole("secret", "echo opened")), IsEmpty());
  EXPECT_THAT(Ask(RemoteConsole("guess", "echo opened")), IsEmpty());
  EXPECT_THAT(TakeLines(), IsEmpty());
  // ...while another address is let in at once.
  clock_.AdvanceMs(QueryRateLimiter::kPauseMs + 1);
  EXPECT_THAT(Ask(RemoteConsole("secret", "echo opened"), otherBrowser_),
              ElementsAre(ConsoleLine("opened")));

  // Once the stop has run out, the right password works again.
  clock_.AdvanceMs(LoginGuard::kFirstStopMs);
  EXPECT_THAT(Ask(RemoteConsole("secret", "echo opened")), ElementsAre(ConsoleLine("opened")));
}

TEST_F(QueryResponderTest, BoundsTheBytesThatRepliesTakeInAll) {
  // The longest list makes the replies large: each entry takes 34 bytes, made up of id, name
  // length, 24 letters, score and ping.
  game_.players.listed.assign(kMaxListedPlayers, {.id = 1, .name = std::string(24, 'n')});
  const size_t replyBytes = DetailedReply(HeaderOf(Header('d')), game_.players).size();
  // Senders such as forged ones, each within its own budget.
  constexpr int kSenders = 8;
  std::vector<std::unique_ptr<UdpSocket>> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.push_back(std::make_unique<UdpSocket>(("127.0.0." + std::to_string(11 + i)).c_str()));
    // Replies pile up unread until all senders are done. A receive buffer of 4 MiB keeps the
    // kernel from discarding them, which would spoil the count of bytes.
    const int bufferBytes = 4 << 20;
    setsockopt(senders.back()->Descriptor(), SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes,
               sizeof bufferBytes);
  }
  for (const auto& sender : senders) {
    clock_.AdvanceMs(QueryRateLimiter::kPauseMs + 1);
    for (int64_t i = 0; i < QueryRateLimiter::kBurstQueries; ++i) Receive(Header('d'), *sender);
    // Answering after each burst empties the queue before the next sender's turn.
    responder_.AnswerQueued();
  }
  size_t receivedBytes = 0;
  for (const auto& sender : senders) {
    for (const Datagram& reply : Replies(*sender)) receivedBytes += reply.size();
  }
  // The bound refills between the first sender's burst and the last's.
  const int64_t elapsedMs = (kSenders - 1) * (QueryRateLimiter::kPauseMs + 1);
  // One second's worth to begin with, plus what flows in during those steps.
  const auto allowedBytes =
      static_cast<size_t>(QueryResponder::kReplyBytesPerSecond +
                          QueryResponder::kReplyBytesPerSecond * elapsedMs / 1000);
  EXPECT_LE(receivedBytes, allowedBytes);
  // The total falls short of the allowance by less than one reply, so the bound is used up and not
  // merely respected.
  EXPECT_GT(receivedBytes + replyBytes, allowedBytes);
  // Shows that the bound took effect: the senders' own budgets would have let more through.
  EXPECT_LT(receivedBytes, kSenders * QueryRateLimiter::kBurstQueries * replyBytes);

  // The port answers again as the bound refills.
  clock_.AdvanceMs(1000);
  EXPECT_THAT(Ask(Header('i')), testing::SizeIs(1));
}

TEST_F(QueryResponderTest, IgnoresRemoteConsoleRequestsThatEndTooSoonOrAreTurnedOff) {
  const std::string whole = RemoteConsole("secret", "echo opened");
  const std::string cuts[] = {
      Header('x') + "\x06"s,                // 12 bytes: no room for the length.
      Header('x') + "\x07\x00secret"s,      // The password runs past the end.
      Header('x') + "\x06\x00secret"s,      // No command length.
      Header('x') + "\x06\x00secret\x0B"s,  // Half of one.
      whole.substr(0, whole.size() - 1),    // The command runs past the end.
  };
  for (const std::string& cut : cuts) {
    // A broken request is claimed but gets no reply, and it does not count as a wrong password
    // either, since no attempt is logged.
    EXPECT_THAT(Ask(cut), IsEmpty()) << testing::PrintToString(cut);
  }
  EXPECT_THAT(TakeLines(), IsEmpty());

  settings_.rcon = false;
  // With the remote console off, right and wrong passwords look the same from outside: no reply
  // and no line in the log.
  EXPECT_THAT(Ask(whole), IsEmpty());
  EXPECT_THAT(Ask(RemoteConsole("wrong", "echo opened")), IsEmpty());
  EXPECT_THAT(TakeLines(), IsEmpty());
  settings_.rcon = true;
  // The command ends where its length says, so the bytes behind it are ignored.
  EXPECT_THAT(Ask(whole + "trailing"), ElementsAre(ConsoleLine("opened")));
}

}  // namespace
