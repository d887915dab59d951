// A console server on the peer transport, reached by remote consoles that are plain peers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "net/peer/connection_record.h"
#include "net/peer/factory.h"
#include "net/peer/net_peer.h"
#include "net/wire/message_ids.h"
#include "net_extensions/console/console_server.h"
#include "net_extensions/console/log_command_parser.h"
#include "net_extensions/console/peer_command_parser.h"
#include "net_extensions/console/peer_transport.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"

namespace {

using ::testing::HasSubstr;

// A remote console: it sends lines and collects the console's text.
class RemoteConsole {
 public:
  explicit RemoteConsole(ConsoleServer& server) : server_(server) {
    EXPECT_TRUE(peer.Initialize(1, 0, 1, "127.0.0.1"));
  }

  // The id of the packet that ended the attempt.
  uint8_t Connect(uint16_t port, const char* password, int length) {
    EXPECT_TRUE(peer.Connect("127.0.0.1", port, password, length));
    uint8_t outcome = 0;
    Serve([&](const Packet& packet) {
      const uint8_t id = packet.bytes[0];
      if (id == ID_CONNECT_ACCEPTED || id == ID_BAD_PASSWORD) outcome = id;
      return outcome != 0;
    });
    return outcome;
  }

  void Type(const std::string& line) {
    std::string message(1, static_cast<char>(ID_CONSOLE_TEXT));
    message += line;
    message.push_back('\0');
    EXPECT_TRUE(peer.SendBytes(message.data(), static_cast<int>(message.size()),
                               PacketPriority::Medium, PacketReliability::ReliableOrdered, 0,
                               UNASSIGNED_PLAYER_ID, true));
  }

  // Everything received up to and including `end`, each message's text without its terminator.
  std::string Await(std::string_view end) {
    Serve([&](const Packet& packet) {
      if (packet.bytes[0] == ID_CONSOLE_TEXT) {
        EXPECT_EQ(packet.bytes[packet.byteLength - 1], 0);
        text_.append(reinterpret_cast<const char*>(packet.bytes) + 1, packet.byteLength - 2);
      }
      return text_.find(end) != std::string::npos;
    });
    const size_t found = text_.find(end);
    if (found == std::string::npos) return "";
    std::string head = text_.substr(0, found + end.size());
    text_.erase(0, head.size());
    return head;
  }

  NetPeer peer;

 private:
  // Serves the console and hands the console's packets to `isDone` until it holds.
  template <typename Condition>
  void Serve(Condition isDone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      server_.ProcessInput();
      while (Packet* packet = peer.PopPacket()) {
        PacketPtr taken(packet);
        if (packet->byteLength > 0 && isDone(*packet)) return;
      }
      SleepMs(2);
    }
  }

  ConsoleServer& server_;
  std::string text_;
};

class PeerConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mirror.SetNetPeerInterface(mirrored);
    server.AddCommandParser(&mirror);
    server.AddCommandParser(&logger);
    ASSERT_TRUE(server.SetTransport(transport, port));
  }

  void TearDown() override {
    transport->Shutdown();
    DestroyPeerTransport(transport);
    DestroyNetPeer(mirrored);
  }

  const uint16_t port = FreePort();
  PeerTransport* transport = CreatePeerTransport();
  NetPeerInterface* mirrored = CreateNetPeer();
  PeerCommandParser mirror;
  LogCommandParser logger;
  ConsoleServer server;
};

TEST_F(PeerConsoleTest, RunsCommandsAndFollowsALogChannelOverASecuredLink) {
  RemoteConsole console(server);
  ASSERT_EQ(console.Connect(port, nullptr, 0), ID_CONNECT_ACCEPTED);
  EXPECT_TRUE(console.peer.FindRecord(MakePlayerID("127.0.0.1", port), true)->isCipherOn);
  EXPECT_EQ(console.Await("3. PeerTransport\r\n"),
            "Connected to remote command console.\r\nType 'help' for help.\r\n"
            "INSTALLED PARSERS:\r\n1. Peer\r\n2. Logger\r\n3. PeerTransport\r\n");

  console.Type("GetMTUSize");
  EXPECT_EQ(console.Await("\r\n"), "GetMTUSize returned 576.\r\n");
  console.Type("Subscribe");
  EXPECT_EQ(console.Await("\r\n"), "Subscribed to all channels.\r\n");
  logger.Log("net", "up %s", "again");
  EXPECT_EQ(console.Await("\r\n"), "up again\r\n");
  console.Type("help PeerTransport");
  EXPECT_EQ(console.Await("\r\n\r\n"),
            "Provides a secure connection between your console\r\n"
            "and the console server.  Used to modify the console password.\r\n"
            "COMMAND LIST:\r\nClearPassword, GetPassword, SetPassword\r\n\r\n");
}

TEST_F(PeerConsoleTest, SetsThePasswordThatLaterConsolesMustGive) {
  RemoteConsole admin(server);
  ASSERT_EQ(admin.Connect(port, nullptr, 0), ID_CONNECT_ACCEPTED);
  admin.Await("PeerTransport\r\n");
  admin.Type("GetPassword");
  EXPECT_EQ(admin.Await("\r\n"), "No password is set.\r\n");
  admin.Type("SetPassword x");
  EXPECT_EQ(admin.Await("\r\n"), "Password changed\r\n");
  admin.Type("GetPassword");
  EXPECT_EQ(admin.Await("\r\n"), "Password is x\r\n");

  RemoteConsole guess(server);
  EXPECT_EQ(guess.Connect(port, "x", 1), ID_BAD_PASSWORD);
  // The closing NUL is part of the password.
  RemoteConsole second(server);
  EXPECT_EQ(second.Connect(port, "x", 2), ID_CONNECT_ACCEPTED);
  EXPECT_THAT(second.Await("PeerTransport\r\n"), HasSubstr("Connected"));

  admin.Type("ClearPassword");
  EXPECT_EQ(admin.Await("\r\n"), "Password cleared\r\n");
  admin.Type("GetPassword");
  EXPECT_EQ(admin.Await("\r\n"), "No password is set.\r\n");
}

TEST_F(PeerConsoleTest, BroadcastsToEveryConsoleAndHearsThemLeave) {
  RemoteConsole first(server);
  RemoteConsole second(server);
  ASSERT_EQ(first.Connect(port, nullptr, 0), ID_CONNECT_ACCEPTED);
  ASSERT_EQ(second.Connect(port, nullptr, 0), ID_CONNECT_ACCEPTED);
  first.Await("PeerTransport\r\n");
  second.Await("PeerTransport\r\n");
  transport->SendText(UNASSIGNED_PLAYER_ID, "%s", "to all\r\n");
  transport->SendText(UNASSIGNED_PLAYER_ID, "%s", "");
  EXPECT_EQ(first.Await("\r\n"), "to all\r\n");
  EXPECT_EQ(second.Await("\r\n"), "to all\r\n");

  second.Type("Subscribe");
  EXPECT_EQ(second.Await("\r\n"), "Subscribed to all channels.\r\n");
  second.Type("quit");
  EXPECT_EQ(second.Await("Goodbye!"), "Goodbye!");
  // Once the console has heard of the loss, the logger has forgotten the user.
  const PlayerID user = second.peer.GetInternalID();
  logger.AddChannel("net");
  EXPECT_TRUE(WaitUntil([&] {
    server.ProcessInput();
    return logger.UnsubscribeUser(user, "net") == -1;
  }));
  EXPECT_EQ(first.peer.GetIndexFromPlayerID(MakePlayerID("127.0.0.1", port)), 0);
}

}  // namespace
