// Two interfaces, or an interface and a plain socket, on loopback.
#include "net_extensions/tcp/tcp_interface.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/resolver.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"

namespace {

using ::testing::ElementsAre;

FileDescriptor ConnectTo(uint16_t port, int receiveBuffer = 0) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM, 0));
  if (receiveBuffer > 0) {
    setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  const sockaddr_in address = MakeSocketAddress(htonl(INADDR_LOOPBACK), port);
  EXPECT_EQ(connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return socket;
}

// Reads until `count` bytes have come or the peer has closed.
std::string ReadBytes(const FileDescriptor& socket, size_t count) {
  std::string received;
  while (received.size() < count) {
    pollfd wait{socket.Get(), POLLIN, 0};
    if (poll(&wait, 1, 30000) != 1) break;
    char buffer[4096];
    const ssize_t n = recv(socket.Get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  return received;
}

PlayerID AwaitNewConnection(TCPInterface& tcp) {
  PlayerID id = UNASSIGNED_PLAYER_ID;
  EXPECT_TRUE(WaitUntil([&] { return (id = tcp.PollNewConnection()) != UNASSIGNED_PLAYER_ID; }));
  return id;
}

PlayerID AwaitLostConnection(TCPInterface& tcp) {
  PlayerID id = UNASSIGNED_PLAYER_ID;
  EXPECT_TRUE(WaitUntil([&] { return (id = tcp.PollLostConnection()) != UNASSIGNED_PLAYER_ID; }));
  return id;
}

// Collects received chunks until `count` bytes have come, checking every chunk's sender.
std::string ReceiveBytes(TCPInterface& tcp, size_t count, PlayerID sender, int* chunks = nullptr) {
  std::string received;
  EXPECT_TRUE(WaitUntil([&] {
    while (Packet* packet = tcp.Receive()) {
      EXPECT_EQ(packet->senderId, sender);
      EXPECT_EQ(packet->bytes[packet->byteLength], 0);
      received.append(reinterpret_cast<const char*>(packet->bytes), packet->byteLength);
      if (chunks != nullptr) ++*chunks;
      tcp.DeallocatePacket(packet);
    }
    return received.size() >= count;
  }));
  return received;
}

TEST(TcpInterfaceTest, StartsOnceAndLeavesAFailedStartStopped) {
  const uint16_t port = FreePort();
  TCPInterface first;
  ASSERT_TRUE(first.Start(port, 4));
  EXPECT_FALSE(first.Start(port, 4));
  TCPInterface second;
  EXPECT_FALSE(second.Start(port, 4));
  EXPECT_EQ(second.Connect("127.0.0.1", port), UNASSIGNED_PLAYER_ID);
  EXPECT_EQ(second.Receive(), nullptr);
  ASSERT_TRUE(second.Start(0, 0));
  EXPECT_EQ(second.Connect("127.0.0.1", port), MakePlayerID("127.0.0.1", port));
  first.Shutdown();
  EXPECT_TRUE(first.Start(port, 4));
}

TEST(TcpInterfaceTest, ConnectsOutAndRefusesWhereNothingListens) {
  TCPInterface tcp;
  ASSERT_TRUE(tcp.Start(0, 0));
  EXPECT_EQ(tcp.Connect("127.0.0.1", FreePort()), UNASSIGNED_PLAYER_ID);
  SetNameLookup([](const std::string&) { return std::vector<uint32_t>{}; });
  EXPECT_EQ(tcp.Connect("mail.invalid", 25), UNASSIGNED_PLAYER_ID);
  SetNameLookup(nullptr);
  EXPECT_EQ(tcp.Connect(nullptr, 25), UNASSIGNED_PLAYER_ID);
}

TEST(TcpInterfaceTest, CarriesBytesBothWaysInChunksOfAtMostTheBuffer) {
  const uint16_t port = FreePort();
  TCPInterface server;
  TCPInterface client;
  ASSERT_TRUE(server.Start(port, 4));
  ASSERT_TRUE(client.Start(0, 0));
  // Dropped: there is nobody to send it to yet.
  client.SendData("early", 5, UNASSIGNED_PLAYER_ID);
  const PlayerID serverId = client.Connect("127.0.0.1", port);
  ASSERT_EQ(serverId, MakePlayerID("127.0.0.1", port));
  const PlayerID clientId = AwaitNewConnection(server);
  EXPECT_EQ(clientId.binaryAddress, serverId.binaryAddress);

  std::string big(10000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  client.SendData(big.data(), static_cast<unsigned>(big.size()), serverId);
  int chunks = 0;
  EXPECT_EQ(ReceiveBytes(server, big.size(), clientId, &chunks), big);
  EXPECT_GE(chunks, 2);

  server.SendData("to all", 6, UNASSIGNED_PLAYER_ID);
  server.SendData("to one", 6, clientId);
  server.SendData("to nobody", 9, PlayerID{1, 2});
  EXPECT_EQ(ReceiveBytes(client, 12, serverId), "to allto one");
  EXPECT_EQ(client.PollNewConnection(), UNASSIGNED_PLAYER_ID);
}

class ListeningTcpInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start(port, 4)); }

  // A plain socket connected to the server, and its id there.
  std::pair<FileDescriptor, PlayerID> Accept(int receiveBuffer = 0) {
    FileDescriptor peer = ConnectTo(port, receiveBuffer);
    return {std::move(peer), AwaitNewConnection(server)};
  }

  const uint16_t port = FreePort();
  TCPInterface server;
};

TEST_F(ListeningTcpInterfaceTest, ReportsAClosedPeerOnceAfterItsLastBytes) {
  auto [peer, id] = Accept();
  ASSERT_EQ(send(peer.Get(), "last words", 10, 0), 10);
  peer.Close();
  EXPECT_EQ(AwaitLostConnection(server), id);
  EXPECT_EQ(ReceiveBytes(server, 10, id), "last words");
  server.SendData("anyone?", 7, id);
  EXPECT_FALSE(WaitUntil([&] { return server.PollLostConnection() != UNASSIGNED_PLAYER_ID; },
                         std::chrono::milliseconds(300)));
}

TEST_F(ListeningTcpInterfaceTest, ClosesOnRequestAfterWhatWasQueuedBefore) {
  auto [peer, id] = Accept();
  server.SendData("bye", 3, id);
  server.CloseConnection(id);
  server.CloseConnection(UNASSIGNED_PLAYER_ID);
  EXPECT_EQ(AwaitLostConnection(server), id);
  EXPECT_EQ(ReadBytes(peer, 100), "bye");
}

TEST_F(ListeningTcpInterfaceTest, ShutdownWritesWhatIsQueuedAndDoesNotWaitForAPeerThatDoesNotRead) {
  auto [reader, readerId] = Accept();
  auto [stalled, stalledId] = Accept(4096);
  const std::string flood(8 << 20, 'f');
  server.SendData(flood.data(), static_cast<unsigned>(flood.size()), stalledId);
  server.SendData("QUIT\r\n", 6, readerId);
  server.Shutdown();
  EXPECT_EQ(ReadBytes(reader, 100), "QUIT\r\n");
  EXPECT_LT(ReadBytes(stalled, flood.size()).size(), flood.size());
}

TEST_F(ListeningTcpInterfaceTest, ReportsABrokenPeerWhenSendingFails) {
  auto [peer, id] = Accept();
  // A reset peer makes the next send fail, which must neither raise SIGPIPE nor go unnoticed.
  const linger reset{1, 0};
  setsockopt(peer.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  peer.Close();
  int lost = 0;
  EXPECT_TRUE(WaitUntil([&, id = id] {
    server.SendData("ping", 4, id);
    while (server.PollLostConnection() == id) ++lost;
    return lost > 0;
  }));
  EXPECT_FALSE(WaitUntil([&] { return server.PollLostConnection() != UNASSIGNED_PLAYER_ID; },
                         std::chrono::milliseconds(300)));
  EXPECT_EQ(lost, 1);
}

}  // namespace
