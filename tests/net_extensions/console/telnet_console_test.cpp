// A console server on a telnet transport, reached by a plain TCP client over loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/resolver.h"
#include "net_extensions/console/console_server.h"
#include "net_extensions/console/log_command_parser.h"
#include "net_extensions/console/telnet_transport.h"
#include "support/net/free_port.h"

namespace {

constexpr char kWillEcho[] = "\xFF\xFB\x01";
constexpr char kGreeting[] =
    "Connected to remote command console.\r\nType 'help' for help.\r\n"
    "INSTALLED PARSERS:\r\n1. Logger\r\n";

class TelnetConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server->AddCommandParser(&logger);
    ASSERT_TRUE(server->SetTransport(transport, port));
    client = FileDescriptor(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = MakeSocketAddress(htonl(INADDR_LOOPBACK), port);
    ASSERT_EQ(connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    ASSERT_EQ(Await(kGreeting), std::string(kWillEcho) + kGreeting);
  }

  void TearDown() override {
    DestroyConsoleServer(server);
    DestroyTelnetTransport(transport);
  }

  void Type(std::string_view bytes) {
    ASSERT_EQ(send(client.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Serves the console until the client has received `end`, and returns what it received up to
  // there. Empty when the connection ends first or nothing comes.
  std::string Await(std::string_view end,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const size_t found = received.find(end); found != std::string::npos) {
        std::string head = received.substr(0, found + end.size());
        received.erase(0, head.size());
        return head;
      }
      server->ProcessInput();
      pollfd wait{client.Get(), POLLIN, 0};
      if (poll(&wait, 1, 5) == 1) {
        char buffer[4096];
        const ssize_t n = recv(client.Get(), buffer, sizeof buffer, 0);
        if (n <= 0) {
          closed = true;
          return "";
        }
        received.append(buffer, static_cast<size_t>(n));
      }
    }
    return "";
  }

  const uint16_t port = FreePort();
  ConsoleServer* server = CreateConsoleServer();
  TelnetTransport* transport = CreateTelnetTransport();
  LogCommandParser logger;
  FileDescriptor client;
  std::string received;
  bool closed = false;
};

TEST_F(TelnetConsoleTest, RunsCommandsAndFollowsALogChannel) {
  Type("Subscribe\r\n");
  EXPECT_EQ(Await("channels.\r\n"), "Subscribe\r\nSubscribed to all channels.\r\n");
  logger.Log("net", "%d%% of %s", 100, "links up\n");
  EXPECT_EQ(Await("\r\n"), "100% of links up\r\n");

  // Lines that arrive together are echoed once and served one after the other.
  Type("help net\nUnsubscribe net\nLogger Subscribe \"net\"\n");
  EXPECT_EQ(Await("net.\r\n"),
            "help net\nUnsubscribe net\nLogger Subscribe \"net\"\n"
            "Unknown help topic: net.\r\n");
  EXPECT_EQ(Await("net.\r\n"), "You are now unsubscribed from channel net.\r\n");
  EXPECT_EQ(Await("net.\r\n"), "You are now subscribed to channel net.\r\n");
  logger.Log("disk", "full");
  logger.Log("NET", "down");
  EXPECT_EQ(Await("\r\n"), "full\r\n");
  EXPECT_EQ(Await("\r\n"), "down\r\n");

  Type("quit\r\n");
  EXPECT_EQ(Await("Goodbye!"), "quit\r\nGoodbye!");
  EXPECT_EQ(Await("never"), "");
  EXPECT_TRUE(closed);
}

TEST_F(TelnetConsoleTest, AssemblesLinesAcrossChunksWithBackspace) {
  logger.AddChannel("net");
  Type("Subscri");
  EXPECT_EQ(Await("Subscri"), "Subscri");
  Type("be nex\bt\r\n");
  EXPECT_EQ(Await("net.\r\n"), "be nex\bt\r\n \bYou are now subscribed to channel net.\r\n");
  // Backspace on an empty line erases nothing, but is answered all the same.
  Type("\b\n");
  EXPECT_EQ(Await(" \b"), "\b\n \b");
  // Inside a line a TAB is echoed and ignored.
  Type("Unsub\tscribe net\n");
  EXPECT_EQ(Await("net.\r\n"), "Unsub\tscribe net\nYou are now unsubscribed from channel net.\r\n");
}

TEST_F(TelnetConsoleTest, DropsChunksThatStartWithAByteNobodyTypes) {
  const std::string answer = "Subscribe x\nCannot find channel x.\r\nCHANNELS:\r\nNone.\r\n";
  // Option replies and escape sequences come alone; these would hold a command.
  for (const char* chunk :
       {"\xFF\xFD\x01Subscribe x\n", "\tSubscribe x\n", "\x1B[ASubscribe x\n"}) {
    Type(chunk);
    // A probe that joins the dropped chunk on the way is dropped with it, so it is typed again
    // until one is answered; nothing of the chunk may come before that answer.
    std::string seen;
    for (int attempt = 0; attempt < 20 && seen.empty(); ++attempt) {
      Type("Subscribe x\n");
      seen = Await("None.\r\n", std::chrono::seconds(1));
    }
    EXPECT_EQ(seen, answer);
  }
}

}  // namespace
