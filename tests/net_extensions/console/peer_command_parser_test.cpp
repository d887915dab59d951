#include "net_extensions/console/peer_command_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "net/peer/net_peer.h"
#include "net/wire/message_ids.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"
#include "tests/net_extensions/console/recording_transport.h"

namespace {

class PeerCommandParserTest : public ::testing::Test {
 protected:
  PeerCommandParserTest() { parser.SetNetPeerInterface(&peer); }

  // Runs a typed line as the console server would after its checks.
  std::string Run(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    CommandEntry entry;
    EXPECT_TRUE(parser.FindCommand(parts[0].c_str(), &entry)) << line;
    EXPECT_EQ(entry.parameterCount, parts.size() - 1) << line;
    std::vector<char*> list;
    for (size_t i = 1; i < parts.size(); ++i) list.push_back(parts[i].data());
    list.push_back(nullptr);
    EXPECT_TRUE(parser.ExecuteCommand(entry.name, static_cast<unsigned>(parts.size() - 1),
                                      list.data(), &transport, PlayerID{}, line.c_str()));
    return transport.TakeText();
  }

  NetPeer peer;
  PeerCommandParser parser;
  RecordingTransport transport;
};

TEST_F(PeerCommandParserTest, DoesNothingWithoutAPeer) {
  PeerCommandParser idle;
  char* none[] = {nullptr};
  EXPECT_FALSE(idle.ExecuteCommand("IsActive", 0, none, &transport, PlayerID{}, "IsActive"));
  EXPECT_EQ(transport.TakeText(), "");
  idle.SendParserHelp(&transport, PlayerID{});
  EXPECT_EQ(transport.TakeText(), "Parser not active.  Call SetNetPeerInterface.\r\n");
  parser.SendParserHelp(&transport, PlayerID{});
  EXPECT_EQ(transport.TakeText(),
            "The Peer parser provides mirror functions to NetPeer\r\n"
            "PlayerIDs take two parameters: send <BinaryAddress> <Port>.\r\n"
            "For bool, send 1 or 0.\r\n");
}

TEST_F(PeerCommandParserTest, ReportsResultsOfAStoppedPeer) {
  const struct {
    const char* line;
    const char* answer;
  } cases[] = {
      {"GetMTUSize", "GetMTUSize returned 576.\r\n"},
      {"IsActive", "IsActive returned false.\r\n"},
      {"getconnectionlist", "GetConnectionList() returned false.\r\n"},
      {"PlayerIDToDottedIP 16777343 7777", "PlayerIDToDottedIP returned 127.0.0.1.\r\n"},
      {"IPToPlayerID 127.0.0.1 7777", "IPToPlayerID(): 127.0.0.1 16777343:7777\r\n"},
      {"GetPlayerIDFromIndex 0", "GetPlayerIDFromIndex returned 255.255.255.255 -1:65535\r\n"},
      {"GetLastPing 16777343 7777", "GetLastPing returned -1.\r\n"},
      {"SetMaximumIncomingConnections 65539",
       "Successfully called SetMaximumIncomingConnections.\r\n"},
      {"GetMaximumIncomingConnections", "GetMaximumIncomingConnections returned 3.\r\n"},
      {"AddToBanList 10.0.0.* 0", "Successfully called AddToBanList.\r\n"},
      {"IsBanned 10.0.0.9", "IsBanned returned true.\r\n"},
      {"IsBanned 10.0.1.9", "IsBanned returned false.\r\n"},
      {"GetIncomingPassword", "GetIncomingPassword returned 0.\r\n"},
      // A peer with no room for a connection is refused before it is asked.
      {"Initialize 0 0 1 127.0.0.1", "Initialize returned false.\r\n"},
      {"IsActive", "IsActive returned false.\r\n"},
  };
  for (const auto& [line, answer] : cases) EXPECT_EQ(Run(line), answer);
}

TEST_F(PeerCommandParserTest, KeepsTypedLengthsWithinTheirWord) {
  int stored = 0;
  const struct {
    const char* line;
    int length;
  } cases[] = {{"SetIncomingPassword abc 100", 4},
               {"SetIncomingPassword abc 3", 3},
               {"SetIncomingPassword abc -7", 0}};
  for (const auto& [line, length] : cases) {
    EXPECT_EQ(Run(line), "Successfully called SetIncomingPassword.\r\n");
    peer.GetIncomingPassword(nullptr, &stored);
    EXPECT_EQ(stored, length) << line;
  }
  Run("SetIncomingPassword abc 3");
  EXPECT_EQ(Run("GetIncomingPassword"), "GetIncomingPassword returned abc.\r\n");
}

TEST_F(PeerCommandParserTest, StartsConnectsAndListsAPeer) {
  NetPeer other;
  const uint16_t otherPort = FreePort();
  ASSERT_TRUE(other.Initialize(2, otherPort, 1, "127.0.0.1"));
  other.SetMaximumIncomingConnections(2);
  other.SetIncomingPassword("pw", 3);

  EXPECT_EQ(Run("Initialize 2 0 1 127.0.0.1"), "Initialize returned true.\r\n");
  EXPECT_EQ(Run("GetConnectionList"), "GetConnectionList() returned no systems connected.\r\n");
  const PlayerID self = peer.GetInternalID();
  EXPECT_EQ(Run("GetInternalID"),
            "GetInternalID returned 127.0.0.1 16777343:" + std::to_string(self.port) + "\r\n");
  // The typed length reaches past the word, and is cut to the word and its NUL.
  EXPECT_EQ(Run("Connect 127.0.0.1 " + std::to_string(otherPort) + " pw 50"),
            "Connect returned true.\r\n");
  const PlayerID otherId = MakePlayerID("127.0.0.1", otherPort);
  ASSERT_TRUE(WaitUntil([&] {
    while (Packet* packet = peer.PopPacket()) {
      PacketPtr taken(packet);
      EXPECT_NE(packet->bytes[0], ID_BAD_PASSWORD);
      if (packet->bytes[0] == ID_CONNECT_ACCEPTED) return true;
    }
    return false;
  }));
  EXPECT_EQ(Run("GetConnectionList"), "GetConnectionList() returned:\r\n0 127.0.0.1 16777343:" +
                                          std::to_string(otherPort) + "\r\n");
  EXPECT_EQ(Run("GetIndexFromPlayerID 16777343 " + std::to_string(otherPort)),
            "GetIndexFromPlayerID returned 0.\r\n");
  EXPECT_EQ(Run("CloseConnection 16777343 " + std::to_string(otherPort) + " 1 0"),
            "Successfully called CloseConnection.\r\n");
  EXPECT_TRUE(WaitUntil([&] { return peer.GetIndexFromPlayerID(otherId) == -1; }));
  EXPECT_EQ(Run("Disconnect 0 0"), "Successfully called Disconnect.\r\n");
  EXPECT_EQ(Run("IsActive"), "IsActive returned false.\r\n");
}

TEST(PeerCommandParserFactoryTest, RegistersEveryMirroredMethod) {
  PeerCommandParser* parser = CreatePeerCommandParser();
  RecordingTransport transport;
  parser->SendCommandNames(&transport, PlayerID{});
  size_t names = 0;
  for (const auto& sent : transport.sent) names += sent.text != ", " && sent.text != "\r\n";
  EXPECT_EQ(names, 38u);
  CommandEntry entry;
  ASSERT_TRUE(parser->FindCommand("SetTimeoutTime", &entry));
  EXPECT_EQ(entry.parameterCount, 3);
  EXPECT_STREQ(entry.help, "( NetTime timeMS, const PlayerID target );");
  DestroyPeerCommandParser(parser);
}

}  // namespace
