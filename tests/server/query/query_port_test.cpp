// The responder behind a real server peer: the peer's network thread hands it datagrams while the
// test's thread, as the main loop does, answers between its passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/peer/net_server.h"
#include "server/query/query_replies.h"
#include "server/query/query_responder.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"
#include "support/net/recording_host.h"
#include "support/net/udp_socket.h"
#include "tests/server/console/console_test.h"
#include "tests/server/query/fake_query_game.h"
#include "tests/server/query/query_bytes.h"

namespace {

using namespace std::string_literals;
using testing::ElementsAre;

class QueryPortTest : public ConsoleTest {
 protected:
  QueryPortTest() {
    settings_.rconPassword = "secret";
    settings_.logQueries = true;
    host_.queryResponder = [this](PlayerID sender, std::span<const uint8_t> datagram, int socket) {
      return responder_.Receive(sender, datagram, socket);
    };
    EXPECT_TRUE(server_.StartListening(4, 0, 1, port_, "127.0.0.1"));
  }

  // The main loop's part: answer until the browser has a reply.
  std::optional<Datagram> Ask(const std::string& request) {
    browser_.SendTo(MakePlayerID("127.0.0.1", port_), AsBytes(request));
    std::optional<Datagram> reply;
    const bool isAnswered = WaitUntil([&] {
      responder_.AnswerQueued();
      return (reply = browser_.Receive()).has_value();
    });
    EXPECT_TRUE(isAnswered) << testing::PrintToString(request);
    return reply;
  }

  FakeQueryGame game_;
  LoginGuard logins_;
  QueryResponder responder_{game_, logins_};
  RecordingHost host_;
  NetServer server_{host_};
  const uint16_t port_ = FreePort();
  UdpSocket browser_;
};

TEST_F(QueryPortTest, AnswersQueriesThatArriveOnTheGamePort) {
  EXPECT_EQ(Ask(Header('c')), ClientsReply(HeaderOf(Header('c')), game_.players));
  const std::string ping = Header('p') + "pong";
  EXPECT_EQ(Ask(ping), Datagram(ping.begin(), ping.end()));

  Datagram echoed = Reply('x', {5, 0});
  Append(echoed, "hello");
  EXPECT_EQ(Ask(Header('x') + "\x06\x00secret\x0A\x00"s + "echo hello"), echoed);
}

}  // namespace
