// A running game with real script hosts, for the tests of what clients report. The test builds
// the gamemode; it may call Note(values...), which records them, Kick(player) and
// DestroyVehicle(id). Clients join for real and send their reports as messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "protocol/message_ids.h"
#include "protocol/sync_reports.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"
#include "support/net/game_client.h"
#include "support/script/script_builder.h"
#include "support/world/game_fixture.h"
#include "support/world/world_natives.h"
#include "vm/lib/library_native.h"

class ReportFixture : public GameFixture, public ::testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;

  // Starts the game with the gamemode; none means a game without scripts.
  void StartGame(const ScriptBuilder* gameMode) {
    if (!gameMode) {
      MakeGame();
    } else {
      folder_.Write("gamemodes/alpha.amx", gameMode->FileContents());
      MakeScriptedGame(kNatives);
    }
    ASSERT_TRUE(game_->IsReady());
    game_->StartGameMode(false);
  }

  // A client at 127.0.0.<n>, joined as a player.
  GameClient& JoinClient(int n, const std::string& name) {
    GameClient& client = AddClient("127.0.0." + std::to_string(n));
    EXPECT_TRUE(Join(client, name));
    return client;
  }

  // The id byte and the report's bytes.
  template <typename Report>
  static Bytes Message(uint8_t id, const Report& report) {
    Bytes bytes{id};
    const auto* begin = reinterpret_cast<const uint8_t*>(&report);
    bytes.insert(bytes.end(), begin, begin + sizeof report);
    return bytes;
  }
  // The same behind a time stamp.
  static Bytes TimeStamped(const Bytes& message) {
    Bytes bytes{ID_TIME_PREFIX, 0x44, 0x33, 0x22, 0x11};
    bytes.insert(bytes.end(), message.begin(), message.end());
    return bytes;
  }

  static OnFootReport OnFoot(Vector3 position) {
    OnFootReport report{};
    report.position = position;
    report.rotation = {1, 0, 0, 0};
    report.health = 100;
    report.surfingId = 0xFFFF;
    return report;
  }

  static void Send(GameClient& client, const Bytes& message) {
    client.Send(message, PacketReliability::ReliableOrdered, 0);
  }

  // Everything that the client sent before is handled once this returns: the money of a stats
  // report sent after it has arrived.
  void Fence(GameClient& client) {
    const int32_t mark = ++fenceMark_;
    Bytes stats{ID_STATS_UPDATE};
    for (int shift = 0; shift < 32; shift += 8)
      stats.push_back(static_cast<uint8_t>(mark >> shift));
    stats.insert(stats.end(), 4, 0);
    Send(client, stats);
    ASSERT_TRUE(
        client.PumpUntil([&] { return game_->playerPool->money[client.PlayerIndex()] == mark; }));
  }

  // Whether the server closes the client's link.
  static bool AwaitClosed(GameClient& client) {
    return client.PumpUntil([&] { return client.State() == ClientState::Closed; });
  }

 private:
  static constexpr ScriptNativeEntry kNatives[] = {
      LibraryNative<world_natives::Note>("Note"),
      LibraryNative<world_natives::KickPlayer>("Kick"),
      LibraryNative<world_natives::DestroyVehicle>("DestroyVehicle"),
  };

  int32_t fenceMark_ = 1000;
};
