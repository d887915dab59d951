/*
 * Builds a running game from script builders and drives it from the clients' side: a client that
 * waits for something ticks the game meanwhile. `StartGame` comes first, since joining and syncing
 * use its game, its captured log and its printed lines. `Join` puts the player straight into the
 * pool, and `Sync` sends a marker whose echo shows that earlier calls were served. Script output
 * gathers in one global collector until `Printed` takes it.
 */
#include "support/world/world_test.h"

#include <algorithm>

#include "net/peer/connection_record.h"
#include "server/log.h"
#include "server/world/player_pool.h"
#include "support/world/world_natives.h"
#include "vm/lib/libraries.h"
#include "vm/lib/library_native.h"
#include "vm/lib/operating_system.h"
#include "vm/machine.h"

namespace {

// Takes what the scripts print, and keeps a script from setting the machine's clock.
class PrintedLines final : public OperatingSystem {
 public:
  PrintedLines() { SetOperatingSystem(this); }
  ~PrintedLines() override { SetOperatingSystem(nullptr); }
  void SetTime(time_t /*time*/) override {}
  // Trailing newlines are cut: "a\n\n" is kept as "a", and a text of newlines alone becomes an
  // empty line.
  void Print(std::string_view text) override {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    lines.emplace_back(text);
  }
  std::vector<std::string> lines;
};

PrintedLines* g_printed = nullptr;

// Gives 1 when the player exists and 0 otherwise.
cell SetSpawnSkin(const LibraryCall& call) {
  GameServer* const game = TheGame();
  Player* const player = game && game->playerPool ? game->playerPool->Get(call.args[1]) : nullptr;
  if (player) player->spawnInfo.skin = call.args[2];
  return player != nullptr;
}

const ScriptNativeEntry kNatives[] = {
    LibraryNative<world_natives::RemovePlayer>("RemovePlayer"),
    LibraryNative<SetSpawnSkin>("SetSpawnSkin"),
};

}  // namespace

// The game goes before the log echo and the print collector, so both still work while it shuts
// down. All this happens here, not in the base, because the echo writes to `log_`, which is gone
// by the time the base's destructor runs.
WorldTest::~WorldTest() {
  clients_.clear();
  SetConsoleGame(nullptr);
  SetTheGame(nullptr);
  game_.reset();
  echo_.reset();
  delete g_printed;
  g_printed = nullptr;
}

void WorldTest::StartGame(const ScriptBuilder* gameMode,
                          const std::vector<ScriptBuilder>& filterScripts) {
  g_printed = new PrintedLines;
  echo_ = std::make_unique<LogEcho>(LogEcho::Route::InGame,
                                    [this](std::string_view line) { log_.emplace_back(line); });
  if (gameMode) folder_.Write("gamemodes/alpha.amx", gameMode->FileContents());
  // Two filterscripts give the line "filterscripts fs0 fs1 "; none gives an empty list.
  std::string names;
  for (size_t index = 0; index < filterScripts.size(); ++index) {
    const std::string name = "fs" + std::to_string(index);
    folder_.Write("filterscripts/" + name + ".amx", filterScripts[index].FileContents());
    names += name + " ";
  }
  console_.RunConsoleLine("filterscripts " + names);

  // The lambda takes a copy of `natives_`, so `SetNatives` must be called before this to reach the
  // game's scripts.
  MakeScriptedGame(kNatives, [natives = natives_](ScriptMachine& machine) {
    vm_ConsoleAttach(&machine);
    if (natives) natives(&machine);
  });
  ASSERT_TRUE(game_->IsReady());
  game_->StartGameMode(/*loadFilterScripts=*/true);
  game_->Tick();
  // Drops what the scripts printed while starting, so a test reads its own events alone.
  Printed();
}

GameClient& WorldTest::ConnectOnly(const char* address) {
  GameClient& client = AddClient(address);
  client.SetWhileWaiting([this] { game_->Tick(); });
  EXPECT_TRUE(client.Connect());
  return client;
}

// Sends no join request: the player is added by hand under the connection's index.
GameClient& WorldTest::Join(const char* address, bool npc) {
  GameClient& client = ConnectOnly(address);
  const PlayerIndex id = client.PlayerIndex();
  EXPECT_TRUE(
      game_->playerPool->AddPlayer(id, "Player" + std::to_string(id), nullptr, nullptr, npc));
  // The mark that the answer to the join challenge leaves.
  ConnectionRecord* const record = game_->Net().GetConnectionRecord(client.Address());
  EXPECT_NE(record, nullptr);
  if (record) record->authState = npc ? AuthState::Bot : AuthState::Client;
  Sync(client);
  // Whatever the join brought to any client is thrown away, so tests begin with empty queues.
  for (auto& other : clients_) other->Rpcs().clear();
  Printed();
  return client;
}

void WorldTest::Send(GameClient& client, RpcId id, const net::BitStream& payload, GameClient* via) {
  client.SendRpc(id, payload);
  Sync(via ? *via : client);
}

void WorldTest::Send(GameClient& client, RpcId id, const Bytes& payload, GameClient* via) {
  Send(client, id, net::BitStream(payload), via);
}

void WorldTest::Sync(GameClient& client) {
  if (game_->State() != GameState::Running) {
    ServeWithoutGameMode(client);
    return;
  }
  net::BitStream marker;
  // A fresh number for each call keeps a late echo of an earlier marker from passing for this one.
  marker.Write<uint16_t>(++syncValue_);
  client.SendRpc(RelayToAllRpc, marker);
  const Bytes expected(marker.Bytes().begin(), marker.Bytes().end());
  const auto isMarker = [&](const ReceivedRpc& rpc) {
    return rpc.id == RelayedToAllRpc && rpc.payload == expected;
  };
  const auto awaitMarker = [&](GameClient& each) {
    EXPECT_TRUE(each.PumpUntil([&] { return std::ranges::any_of(each.Rpcs(), isMarker); }))
        << "the game did not serve the calls";
    std::erase_if(each.Rpcs(), isMarker);
  };
  awaitMarker(client);
  // Every other client has what was sent to it before the marker once it has the marker too;
  // one whom the game has disconnected, or removed as a player, gets nothing more.
  for (auto& each : clients_) {
    if (each.get() != &client && game_->Net().HasActiveConnection(each->Address()) &&
        game_->IsPlayerConnected(each->PlayerIndex())) {
      awaitMarker(*each);
    }
  }
}

// Compares counts, since a test may have caused the same warning itself. All such lines then leave
// the log, the test's own included.
void WorldTest::ServeWithoutGameMode(GameClient& client) {
  // Only the server sees this marker: the warning of an empty dialog answer, from anybody.
  const auto warnings = [this] {
    return std::ranges::count_if(log_, [](const std::string& line) {
      return line.starts_with("Warning: PlayerDialogResponse crash exploit");
    });
  };
  const auto before = warnings();
  client.SendRpc(PlayerDialogResponseRpc);
  EXPECT_TRUE(client.PumpUntil([&] { return warnings() > before; }))
      << "the game did not serve the calls";
  std::erase_if(log_, [](const std::string& line) {
    return line.starts_with("Warning: PlayerDialogResponse crash exploit");
  });
}

// Does not wait, so the caller must sync first if calls may still be under way.
std::vector<ReceivedRpc> WorldTest::Received(GameClient& client, uint8_t id) {
  std::vector<ReceivedRpc> taken;
  std::erase_if(client.Rpcs(), [&](ReceivedRpc& rpc) {
    if (rpc.id != id) return false;
    taken.push_back(std::move(rpc));
    return true;
  });
  return taken;
}

std::vector<WorldTest::Bytes> WorldTest::Payloads(GameClient& client, uint8_t id) {
  Sync(client);
  std::vector<Bytes> payloads;
  for (ReceivedRpc& rpc : Received(client, id)) payloads.push_back(std::move(rpc.payload));
  return payloads;
}

// The swap leaves the collector empty; before `StartGame` the result is empty too.
std::vector<std::string> WorldTest::Printed() {
  std::vector<std::string> lines;
  if (g_printed) lines.swap(g_printed->lines);
  return lines;
}

// Each pair holds a public's name and its parameter letters for `PrintParams`.
ScriptBuilder WorldTest::Printing(
    std::string_view prefix, cell result,
    std::initializer_list<std::pair<const char*, const char*>> publics) {
  ScriptBuilder script;
  for (const auto& [name, letters] : publics) {
    script.Public(name).PrintParams(letters, std::string(prefix) + " ").Return(result);
  }
  return script;
}
