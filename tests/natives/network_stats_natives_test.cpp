// The network statistics of players' connections and of the server, as scripts read them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/natives/native_wire.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Gt;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

class NetworkStatsNativesTest : public NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    // This gamemode asks for the address from inside the disconnect callback and prints it, which
    // lets a test see what a script gets while a player is leaving.
    ScriptBuilder gameMode;
    gameMode.Variable("ip", OutBuffer(16))
        .Public("OnPlayerDisconnect")
        .Call("GetPlayerIp", Param(0), Global("ip"), 16)
        .Printf("left from %s", Global("ip"))
        .Return(1);
    StartGame(&gameMode);
    client_ = &Join("127.0.0.2");
    id_ = IdOf(*client_);
    Sync(*client_);
  }

  GameClient* client_ = nullptr;
  cell id_ = 0;
};

TEST_F(NetworkStatsNativesTest, GiveThePlayersAddressAndPing) {
  const NativeOutcome ip = Call("GetPlayerIp", id_ + 0x10000, OutBuffer(16), 16);
  EXPECT_EQ(ip.value, 9);
  EXPECT_EQ(ip.Text(1), "127.0.0.2");
  // A buffer of 4 holds three characters and the terminator.
  EXPECT_EQ(Call("GetPlayerIp", id_, OutBuffer(4), 4).Text(1), "127");

  const NativeOutcome absent = Call("GetPlayerIp", 998, OutBuffer(16, "keep"), 16);
  EXPECT_EQ(absent.value, -1);
  // On failure the script's buffer is left untouched, so a script has to look at the result and
  // not at the text.
  EXPECT_EQ(absent.Text(1), "keep");
  EXPECT_EQ(Call("GetPlayerPing", 998).value, -1);
  // Just a lower bound, because a connected player may also have -1 for his ping.
  EXPECT_GE(Call("GetPlayerPing", id_).value, -1);
}

// In `OnPlayerDisconnect` the link has left the connected state, but the slot keeps the address.
TEST_F(NetworkStatsNativesTest, GiveTheAddressAlsoInsideTheLeaversDisconnect) {
  // Empties the log, so that the lines compared below come from the kick alone.
  Printed();
  game_->KickPlayer(id_);
  EXPECT_THAT(Printed(), ElementsAre("left from 127.0.0.2"));
}

TEST_F(NetworkStatsNativesTest, CountTheTrafficOfASlot) {
  EXPECT_EQ(Call("NetStats_ConnectionStatus", id_).value, 8);
  // The port differs from run to run, so the pattern fixes just the address and asks for digits
  // after the colon.
  EXPECT_THAT(Call("NetStats_GetIpPort", id_, OutBuffer(32), 32).Text(1),
              MatchesRegex("127\\.0\\.0\\.2:[0-9]+"));
  for (const char* counter : {"NetStats_MessagesReceived", "NetStats_BytesReceived",
                              "NetStats_MessagesSent", "NetStats_BytesSent"}) {
    // Joining and the sync in `SetUp` have made traffic both ways, so none of the counters may
    // still be 0.
    EXPECT_THAT(Call(counter, id_).value, Gt(0)) << counter;
  }
  EXPECT_GE(Call("NetStats_GetConnectedTime", id_).value, 0);
  const float loss = Call("NetStats_PacketLossPercent", id_).Float();
  EXPECT_TRUE(std::isfinite(loss) && loss >= 0) << loss;

  // A slot that never had a connection, or none at all: no record. The whole cell is the slot.
  for (const cell slot : {cell{998}, cell{-1}, id_ + 0x10000}) {
    // id_ + 0x10000 finds nothing here, although `GetPlayerIp` takes the same value as the player.
    // Without a record the status is -1, because the counters' 0 would not tell it from a real
    // state.
    EXPECT_EQ(Call("NetStats_ConnectionStatus", slot).value, -1) << slot;
    EXPECT_EQ(Call("NetStats_GetIpPort", slot, OutBuffer(32), 32).value, 0);
    EXPECT_EQ(Call("NetStats_MessagesSent", slot).value, 0);
    EXPECT_EQ(Call("NetStats_BytesReceived", slot).value, 0);
    EXPECT_EQ(Call("NetStats_GetConnectedTime", slot).value, 0);
    EXPECT_EQ(Call("NetStats_PacketLossPercent", slot).Float(), 0.0f);
  }
}

TEST_F(NetworkStatsNativesTest, WriteTheStatisticsTexts) {
  const NativeOutcome player = Call("GetPlayerNetworkStats", id_, OutBuffer(4096), 4096);
  EXPECT_EQ(player.value, 1);
  // Just the opening lines are fixed; the figures after them depend on the traffic.
  EXPECT_THAT(player.Text(1),
              StartsWith("Network Active: 1\nNetwork State: 8\nMessages in Send buffer"));

  // A slot without an address shows its two 0 lines and never the server's totals.
  const NativeOutcome nobody = Call("GetPlayerNetworkStats", 65535, OutBuffer(4096), 4096);
  EXPECT_EQ(nobody.value, 1);
  EXPECT_EQ(nobody.Text(1), "Network Active: 0\nNetwork State: 0\n");
  // The text is cut to 7 characters and the terminator when the buffer holds 8.
  EXPECT_EQ(Call("GetPlayerNetworkStats", 65535, OutBuffer(8), 8).Text(1), "Network");

  const NativeOutcome server = Call("GetNetworkStats", OutBuffer(4096), 4096);
  EXPECT_EQ(server.value, 1);
  // The regular expression must match the whole text, so its tail takes in the remaining lines.
  EXPECT_THAT(server.Text(0), MatchesRegex("Server Ticks: [0-9]+\nMessages in Send buffer(.|\n)*"));
  EXPECT_EQ(Call("GetServerTickRate").value, game_->TickRate());
}

TEST(NetworkStatsNatives, WithoutAGameFindNoConnection) {
  // Registers the natives on a bare script machine, with no game started behind them. Each native
  // has to cope with that and give its own value for nothing found.
  const auto attach = [](ScriptMachine* machine) { RegisterGameNatives(machine); };
  EXPECT_EQ(CallNative(attach, "NetStats_ConnectionStatus", 0).value, -1);
  EXPECT_EQ(CallNative(attach, "GetNetworkStats", OutBuffer(8, "keep"), 8).value, 0);
  EXPECT_EQ(CallNative(attach, "GetNetworkStats", OutBuffer(8, "keep"), 8).Text(0), "keep");
  // Here the player's text is still written, with its two 0 lines, while `GetNetworkStats` above
  // gives 0 and leaves the buffer alone.
  EXPECT_EQ(CallNative(attach, "GetPlayerNetworkStats", 0, OutBuffer(64), 64).Text(1),
            "Network Active: 0\nNetwork State: 0\n");
  EXPECT_EQ(CallNative(attach, "GetServerTickRate").value, 0);
}

}  // namespace
