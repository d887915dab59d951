// The packet loggers' lines, checked against their literal text: first from hooks called by hand
// under a stopped clock, then from real peers that connect over loopback.
#include "net_extensions/logging/packet_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "net/delivery/internal_packet.h"
#include "net/peer/net_peer.h"
#include "net/wire/message_ids.h"
#include "net_extensions/logging/packet_file_logger.h"
#include "support/base/manual_clock.h"
#include "support/base/temp_folder.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"
#include "tests/net_extensions/logging/logged_peers.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the lines; the network thread writes them while the test reads.
class CapturingLogger : public PacketLogger {
 public:
  void WriteLog(const char* text) override {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
  }
  std::vector<std::string> Lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// 127.0.0.2 as its stored 32-bit value.
const PlayerID kRemote = MakePlayerID("127.0.0.2", 7777);
constexpr const char* kRemoteText = "33554559:7777";

struct LineCase {
  const char* name;
  std::vector<uint8_t> data;
  uint32_t bitLength;
  bool sent;
  const char* asText;    // Empty for no line.
  const char* asNumber;  // "{L}" and "{R}" stand for the two addresses.
};

class PacketLoggerLineTest : public ::testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.Initialize(1, port_, 1, "127.0.0.1"));
    peer_.AddPlugin(&logger_);
  }
  void TearDown() override { peer_.RemovePlugin(&logger_); }

  // The expected line with its addresses filled in.
  std::string Expected(const char* pattern) const {
    std::string line(pattern);
    if (line.empty()) return line;
    line.replace(line.find("{L}"), 3, FormatText("16777343:%u", port_));
    line.replace(line.find("{R}"), 3, kRemoteText);
    return line;
  }

  ManualClock clock_{4'321'000};
  const uint16_t port_ = FreePort();
  NetPeer peer_;
  CapturingLogger logger_;
};

TEST_P(PacketLoggerLineTest, WritesOneLineForEachRecordThatItLogs) {
  const LineCase& test = GetParam();
  for (const bool asText : {true, false}) {
    SCOPED_TRACE(asText);
    CapturingLogger logger;
    logger.OnPluginAdded(&peer_);
    logger.SetPrintIdAsText(asText);
    InternalPacket record;
    record.messageNumber = 7;
    record.data = test.data.data();
    record.dataBitLength = test.bitLength;
    logger.OnDeliveryRecord(&record, 12, kRemote, 99, test.sent);
    const char* expected = asText ? test.asText : test.asNumber;
    if (*expected == '\0') {
      EXPECT_THAT(logger.Lines(), IsEmpty());
    } else {
      EXPECT_THAT(logger.Lines(), ElementsAre(Expected(expected)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, PacketLoggerLineTest,
    ::testing::Values(LineCase{"Plain",
                               {203, 1, 2},
                               24,
                               false,
                               "Rcv,Nrm,7,12,ID_AIM_SYNC,24,99,{L},{R}\n",
                               "Rcv,Nrm,    7,   12,  203,   24,99,{L},{R}\n"},
                      LineCase{"Timed",
                               {40, 1, 2, 3, 4, 212, 9},
                               56,
                               false,
                               "Rcv,Tms,7,12,ID_SPECTATOR_SYNC,56,99,{L},{R}\n",
                               "Rcv,Tms,    7,   12,  212,   56,99,{L},{R}\n"},
                      // A time prefix with nothing behind it is a plain message of id 40.
                      LineCase{"BarePrefix",
                               {40, 1, 2, 3, 4},
                               40,
                               false,
                               "Rcv,Nrm,7,12,Unknown,40,99,{L},{R}\n",
                               "Rcv,Nrm,    7,   12,   40,   40,99,{L},{R}\n"},
                      LineCase{"Unnamed",
                               {208},
                               8,
                               false,
                               "Rcv,Nrm,7,12,Unknown,8,99,{L},{R}\n",
                               "Rcv,Nrm,    7,   12,  208,    8,99,{L},{R}\n"},
                      LineCase{"Call", {ID_RPC_CALL, 5}, 16, false, "", ""},
                      LineCase{"TimedCall", {40, 1, 2, 3, 4, ID_RPC_CALL}, 48, false, "", ""},
                      LineCase{"Sent", {203}, 8, true, "", ""},
                      LineCase{"Empty", {}, 0, false, "", ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PacketLoggerLineTest, WritesRawDatagramsAndTheHeader) {
  const char vehicle[] = {static_cast<char>(200), 1};
  const char spectator[] = {static_cast<char>(206)};
  logger_.OnDatagramSent(vehicle, 16, kRemote);
  logger_.OnDatagramReceived(spectator, 8, kRemote);
  logger_.SetPrintIdAsText(false);
  logger_.OnDatagramSent(vehicle, 16, kRemote);
  logger_.OnDatagramReceived(spectator, 8, kRemote);
  logger_.OnDatagramReceived(nullptr, 0, kRemote);
  logger_.LogHeader();
  EXPECT_THAT(logger_.Lines(),
              ElementsAre(Expected("Snd,Raw,NIL,NIL,ID_VEHICLE_SYNC,16,4321,{L},{R}\n"),
                          Expected("Rcv,Raw,NIL,NIL,Unknown,8,4321,{L},{R}\n"),
                          Expected("Snd,Raw,  NIL,  NIL,  200,   16,4321,{L},{R}\n"),
                          Expected("Rcv,Raw,  NIL,  NIL,  206,    8,4321,{L},{R}\n"),
                          "S|R,Typ,Pckt#,Frm #,PktID,BitLn,Time     ,Local IP:Port   ,"
                          "RemoteIP:Port\n"));
}

TEST(PacketLoggerNamesTest, NamesOnlyTheGamesOwnMessages) {
  PacketLogger* logger = CreatePacketLogger();
  EXPECT_STREQ(logger->IdToName(200), "ID_VEHICLE_SYNC");
  EXPECT_STREQ(logger->IdToName(202), "ID_RCON_RESPONCE");
  EXPECT_STREQ(logger->IdToName(207), "ID_PLAYER_SYNC");
  EXPECT_STREQ(logger->IdToName(212), "ID_SPECTATOR_SYNC");
  for (const uint8_t id : {0, 34, 199, 206, 208, 213, 255}) {
    EXPECT_STREQ(logger->IdToName(id), "Unknown") << int{id};
  }
  DestroyPacketLogger(logger);
  DestroyPacketLogger(nullptr);
}

// Splits a line at its commas.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else if (c != '\n') {
      fields.back() += c;
    }
  }
  return fields;
}

// The user's thread may switch the form of the ids while the network thread logs.
TEST(PacketLoggerNamesTest, SwitchesTheFormOfIdsWhileTheNetworkThreadLogs) {
  CapturingLogger logger;
  std::atomic<bool> isDone = false;
  std::thread network([&] {
    const char sync[] = {static_cast<char>(207)};
    while (!isDone) logger.OnDatagramReceived(sync, 8, kRemote);
  });
  for (int change = 0; change < 100; ++change) logger.SetPrintIdAsText(change % 2 == 1);
  isDone = true;
  network.join();
  for (const std::string& line : logger.Lines()) {
    EXPECT_TRUE(line.starts_with("Rcv,Raw,NIL,NIL,ID_PLAYER_SYNC,8,") ||
                line.starts_with("Rcv,Raw,  NIL,  NIL,  207,    8,"))
        << line;
  }
}

TEST(PacketLoggerPeerTest, LogsWhatAConnectingPeerReceives) {
  CapturingLogger logger;
  logger.SetPrintIdAsText(false);
  LoggedPeers peers;
  peers.Start(logger);

  const std::string local = FormatText("16777343:%u", peers.client.GetInternalID().port);
  const std::string remote = FormatText("16777343:%u", peers.serverPort);
  const auto hasReceived = [&](const char* kind, const char* id) {
    for (const std::string& line : logger.Lines()) {
      const std::vector<std::string> fields = Fields(line);
      if (fields.size() == 9 && fields[0] == "Rcv" && fields[1] == kind && fields[4] == id &&
          fields[7] == local && fields[8] == remote) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(peers.Pump([&] { return hasReceived("Nrm", "   34"); }));
  // The open reply comes outside any link.
  EXPECT_TRUE(hasReceived("Raw", "   25"));
  for (const std::string& line : logger.Lines()) {
    EXPECT_EQ(line.rfind("Snd,Nrm", 0), std::string::npos) << line;
  }
}

const std::string kFileHeader =
    "S|R,Typ,Pckt#,Frm #,PktID,BitLn,Time     ,Local IP:Port   ,RemoteIP:Port\n";

TEST(PacketFileLoggerTest, StartsANewFileAtEachAttachment) {
  ManualClock clock{1'000'000};
  const TempFolder folder;
  NetPeer peer;
  auto* logger = new PacketFileLogger(folder.Path().string());
  peer.AddPlugin(logger);
  const char sync[] = {static_cast<char>(207)};
  logger->OnDatagramReceived(sync, 8, kRemote);
  peer.RemovePlugin(logger);
  clock.AdvanceMs(5);
  peer.AddPlugin(logger);
  logger->OnDatagramSent(sync, 8, kRemote);
  peer.RemovePlugin(logger);
  DestroyPacketFileLogger(logger);

  const std::string first = FormatText("PacketLog%u.csv", GetClockMs() - 5);
  const std::string second = FormatText("PacketLog%u.csv", GetClockMs());
  EXPECT_EQ(folder.Read(first),
            kFileHeader + FormatText("Rcv,Raw,NIL,NIL,ID_PLAYER_SYNC,8,%u,4294967295:65535,%s\n",
                                     GetClockMs() - 5, kRemoteText));
  EXPECT_EQ(folder.Read(second),
            kFileHeader + FormatText("Snd,Raw,NIL,NIL,ID_PLAYER_SYNC,8,%u,4294967295:65535,%s\n",
                                     GetClockMs(), kRemoteText));

  // A folder that does not exist leaves the logger silent.
  PacketFileLogger lost((folder.Path() / "missing").string());
  peer.AddPlugin(&lost);
  lost.OnDatagramSent(sync, 8, kRemote);
  peer.RemovePlugin(&lost);
  EXPECT_FALSE(folder.Has("missing"));
}

// The network thread logs whenever datagrams pass, also while the user's thread attaches the
// logger and so opens its next file.
TEST(PacketFileLoggerTest, StartsEveryFileWithTheHeaderWhileTheNetworkThreadLogs) {
  constexpr NetTime kStart = 2'000'000;
  constexpr int kAttachments = 100;
  ManualClock clock{int64_t{kStart} * 1000};
  const TempFolder folder;
  {
    NetPeer peer;
    PacketFileLogger logger(folder.Path().string());
    std::atomic<bool> isDone = false;
    std::thread network([&] {
      const char sync[] = {static_cast<char>(207)};
      while (!isDone) logger.OnDatagramReceived(sync, 8, kRemote);
    });
    for (int attachment = 1; attachment <= kAttachments; ++attachment) {
      clock.AdvanceMs(1);
      peer.AddPlugin(&logger);
      peer.RemovePlugin(&logger);
    }
    isDone = true;
    network.join();
  }
  // The logger is gone, and with it the last file is closed.
  for (int attachment = 1; attachment <= kAttachments; ++attachment) {
    const std::string name = FormatText("PacketLog%u.csv", kStart + attachment);
    EXPECT_EQ(folder.Read(name).rfind(kFileHeader, 0), 0u) << name;
  }
}

}  // namespace
