// The console logger hands its lines to a log parser's channel on the thread that pumps the peer.
#include "net_extensions/logging/packet_console_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "net/peer/net_peer.h"
#include "net_extensions/console/log_command_parser.h"
#include "support/base/manual_clock.h"
#include "tests/net_extensions/console/recording_transport.h"
#include "tests/net_extensions/logging/logged_peers.h"

namespace {

const PlayerID kUser = MakePlayerID("127.0.0.9", 4000);
const PlayerID kRemote = MakePlayerID("127.0.0.2", 7777);

class PacketConsoleLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { parser_.SetActiveTransport(&transport_); }

  RecordingTransport transport_;
  LogCommandParser parser_;
};

TEST_F(PacketConsoleLoggerTest, SendsItsLinesToTheChannelsFollowersOnUpdate) {
  ManualClock clock{4'321'000};
  NetPeer peer;
  PacketConsoleLogger* logger = CreatePacketConsoleLogger();
  peer.AddPlugin(logger);
  const char sync[] = {static_cast<char>(200), 0};

  // Without a parser the lines are dropped, not kept for a later one.
  logger->OnDatagramSent(sync, 16, kRemote);
  logger->SetLogCommandParser(&parser_);
  ASSERT_EQ(parser_.GetChannelIndex("PacketConsoleLogger"), 0);
  ASSERT_EQ(parser_.SubscribeUser(kUser, "PacketConsoleLogger"), 0);
  logger->Update(&peer);
  EXPECT_EQ(transport_.TakeText(), "");

  logger->OnDatagramSent(sync, 16, kRemote);
  logger->OnDatagramReceived(sync, 16, kRemote);
  EXPECT_EQ(transport_.TakeText(), "");
  logger->Update(&peer);
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(transport_.sent[0].target, kUser);
  EXPECT_EQ(transport_.TakeText(),
            "Snd,Raw,NIL,NIL,ID_VEHICLE_SYNC,16,4321,4294967295:65535,33554559:7777\r\n"
            "Rcv,Raw,NIL,NIL,ID_VEHICLE_SYNC,16,4321,4294967295:65535,33554559:7777\r\n");

  logger->OnDatagramSent(sync, 16, kRemote);
  logger->SetLogCommandParser(nullptr);
  logger->Update(&peer);
  EXPECT_EQ(transport_.TakeText(), "");
  peer.RemovePlugin(logger);
  DestroyPacketConsoleLogger(logger);
}

TEST_F(PacketConsoleLoggerTest, FollowsAPeerThatConnects) {
  PacketConsoleLogger logger;
  logger.SetPrintIdAsText(false);
  logger.SetLogCommandParser(&parser_);
  parser_.SubscribeUser(kUser, nullptr);
  LoggedPeers peers;
  peers.Start(logger);

  // The record that accepts the connection, from the server to this client.
  const std::string accepted = ",   34,  104,";
  const std::string addresses = FormatText("16777343:%u,16777343:%u\r\n",
                                           peers.client.GetInternalID().port, peers.serverPort);
  std::string text;
  ASSERT_TRUE(peers.Pump([&] {
    text += transport_.TakeText();
    return text.find(accepted) != std::string::npos;
  }));
  const size_t line = text.rfind("Rcv,Nrm,", text.find(accepted));
  ASSERT_NE(line, std::string::npos);
  const std::string acceptLine = text.substr(line, text.find('\n', line) + 1 - line);
  EXPECT_TRUE(acceptLine.ends_with(addresses)) << acceptLine;
  EXPECT_EQ(text.find("Snd,Nrm"), std::string::npos);
}

}  // namespace
