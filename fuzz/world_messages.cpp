// A running game with a small world of vehicles, objects, pickups, an actor, a menu and a dialog,
// and a player who joins and spawns for real through a game client on loopback. The input then
// sends his synchronisation reports and RPCs, one at a time, and the game ticks after each. A
// second player, who stays for the whole process, watches, so that the relays and the streaming
// run too.
//
// The game lasts as long as the process; each run brings a new client from an address of its own,
// since what one run does may get its address banned, and kicks him at its end. The game's network
// runs its cycles on this thread with its datagrams in memory; the process's clock stands still but
// for the steps that move it, and every step runs two whole cycles before the game ticks.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/support/absolute_paths.h"
#include "fuzz/support/fuzz_input.h"
#include "natives/game_natives.h"
#include "net/peer/net_server.h"
#include "net/wire/bit_stream.h"
#include "protocol/message_ids.h"
#include "protocol/rpc_ids.h"
#include "protocol/sync_reports.h"
#include "server/game_server.h"
#include "server/world/player.h"
#include "server/world/player_pool.h"
#include "support/base/manual_clock.h"
#include "support/net/game_client.h"
#include "support/net/join_request.h"
#include "support/net/memory_transport.h"
#include "support/script/script_builder.h"
#include "support/world/game_fixture.h"

namespace {

constexpr int kHandshakeRounds = 16;
constexpr int kJoinRounds = 16;
// The link's flow control opens within a few hundred milliseconds of the first message.
constexpr int kHandshakeStepMs = 50;
constexpr int kStepMs = 20;
// Longer pauses would time out the watching player, whose client answers only between steps.
constexpr int kMaxPauseMs = 4000;
constexpr size_t kMaxMessageBytes = 1200;

constexpr float kSpawnX = 1958.3f, kSpawnY = 1343.1f, kSpawnZ = 15.4f;

// Every RPC that a client may send, so that most steps reach a handler.
constexpr std::array<uint8_t, 36> kClientRpcs{
    PlayerClickPlayerRpc,    ScriptCashRpc,         CommandTextRpc,
    PlayerSpawnRpc,          PlayerDeathRpc,        NpcJoinRpc,
    PlayerDialogResponseRpc, RelayToAllRpc,         DamageRpc,
    InteriorChangeRpc,       ClickMapRpc,           PickUpPickupRpc,
    SelectedMenuRowRpc,      VehicleDeathReportRpc, MenuExitRpc,
    PlayerCameraTargetRpc,   ActorDamageRpc,        PlayerJoinRpc,
    PlayerEnterVehicleRpc,   SelectObjectRpc,       SelectTextDrawRpc,
    VehicleModEventRpc,      PlayerTextRpc,         ServerStatsRpc,
    SendClientCheckRpc,      VehicleDamageRpc,      EditAttachedObjectRpc,
    EditObjectRpc,           PlayerRequestClassRpc, PlayerRequestSpawnRpc,
    PlayerExitVehicleRpc,    ScoresAndPingsRpc,     PlayerRequestClassRpc,
    PlayerSpawnRpc,          PlayerEnterVehicleRpc, DamageRpc,
};

struct ReportKind {
  uint8_t id;
  size_t bytes;
};

// Each report's id and length; the weapons and stats reports have layouts of their own.
constexpr std::array<ReportKind, 11> kReports{{
    {ID_PLAYER_SYNC, sizeof(OnFootReport)},
    {ID_VEHICLE_SYNC, sizeof(DriverReport)},
    {ID_PASSENGER_SYNC, sizeof(PassengerReport)},
    {ID_AIM_SYNC, sizeof(AimReport)},
    {ID_WEAPON_SHOT_SYNC, sizeof(ShotReport)},
    {ID_UNOCCUPIED_SYNC, sizeof(UnoccupiedReport)},
    {ID_TRAILER_SYNC, sizeof(TrailerReport)},
    {ID_SPECTATOR_SYNC, sizeof(SpectatorReport)},
    {ID_WEAPONS_UPDATE, 4 + 3 * sizeof(WeaponsReportEntry)},
    {ID_STATS_UPDATE, 8},
    {ID_RCON_COMMAND, 12},
}};

enum class Step : uint8_t {
  Report,       // A report of the right length, its bytes from the input.
  AnyMessage,   // Any bytes as one message.
  Rpc,          // One of the RPCs that the game serves, with any payload.
  AnyRpc,       // Any id.
  TimeStamped,  // A report behind a time prefix.
  Pause,
  kCount,
};

std::string GameModeImage() {
  ScriptBuilder script;
  script.Variable("menu", 0);
  script.Variable("draw", 0);
  script.Public("OnGameModeInit");
  for (const int skin : {0, 105}) {
    script.Call("AddPlayerClass", skin, kSpawnX, kSpawnY, kSpawnZ, 270.0f, 24, 100, 31, 300, 0, 0);
  }
  // A car, a bike, a tractor and its trailer, side by side at the spawn.
  int row = 0;
  for (const int model : {411, 522, 403, 435}) {
    script.Call("AddStaticVehicle", model, kSpawnX + 6, kSpawnY + 6.0f * row++, kSpawnZ, 0.0f, 1,
                1);
  }
  script.Call("CreateObject", 1225, kSpawnX + 4, kSpawnY - 4, kSpawnZ, 0.0f, 0.0f, 0.0f, 200.0f)
      .Call("CreateObject", 3461, kSpawnX - 4, kSpawnY - 4, kSpawnZ, 0.0f, 0.0f, 0.0f, 200.0f)
      .Call("AddStaticPickup", 1240, 2, kSpawnX - 3, kSpawnY, kSpawnZ, 0)
      .Call("CreatePickup", 1242, 1, kSpawnX - 3, kSpawnY + 3, kSpawnZ, 0)
      .Call("CreateActor", 171, kSpawnX + 3, kSpawnY, kSpawnZ, 90.0f)
      .Call("GangZoneCreate", kSpawnX - 50, kSpawnY - 50, kSpawnX + 50, kSpawnY + 50)
      .Call("Create3DTextLabel", "Spawn", -1, kSpawnX, kSpawnY, kSpawnZ + 1, 30.0f, 0, 0)
      .Call("TextDrawCreate", 320.0f, 240.0f, "Velk")
      .Set(Global("draw"), LastResult())
      .Call("CreateMenu", "Shop", 2, 200.0f, 150.0f, 100.0f, 100.0f)
      .Set(Global("menu"), LastResult())
      .Call("AddMenuItem", Global("menu"), 0, "Health")
      .Call("AddMenuItem", Global("menu"), 0, "Armour")
      .Return(1);

  script.Public("OnPlayerConnect")
      .Call("SetPlayerAttachedObject", Param(0), 0, 1225, 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
            1.0f, 1.0f, 1.0f, 0, 0)
      .Return(1);
  script.Public("OnPlayerSpawn")
      .Call("GivePlayerWeapon", Param(0), 24, 100)
      .Call("CreatePlayerObject", Param(0), 1225, kSpawnX, kSpawnY + 4, kSpawnZ, 0.0f, 0.0f, 0.0f,
            100.0f)
      .Call("SetPlayerCheckpoint", Param(0), kSpawnX, kSpawnY + 8, kSpawnZ, 3.0f)
      .Call("ShowMenuForPlayer", Global("menu"), Param(0))
      .Call("ShowPlayerDialog", Param(0), 1, 1, "Welcome", "Your name?", "OK", "Cancel")
      .Return(1);
  // Commands that put the player into the states that some RPCs need.
  script.Public("OnPlayerCommandText")
      .Call("strcmp", TextParam(1), "/edit", 1, 100)
      .IfEqual(LastResult(), 0, [&] { script.Call("EditObject", Param(0), 1).Return(1); })
      .Call("strcmp", TextParam(1), "/select", 1, 100)
      .IfEqual(LastResult(), 0, [&] { script.Call("SelectTextDraw", Param(0), -1).Return(1); })
      .Call("strcmp", TextParam(1), "/spectate", 1, 100)
      .IfEqual(LastResult(), 0,
               [&] { script.Call("TogglePlayerSpectating", Param(0), 1).Return(1); })
      .Return(0);
  script.Public("OnPlayerClickMap")
      .Call("SetPlayerPos", Param(0), Param(1), Param(2), Param(3))
      .Return(1);
  script.Public("OnVehicleDeath").Call("SetVehicleToRespawn", Param(0)).Return(1);
  for (const char* name : {"OnPlayerRequestClass",
                           "OnPlayerRequestSpawn",
                           "OnPlayerText",
                           "OnPlayerDeath",
                           "OnPlayerEnterVehicle",
                           "OnPlayerExitVehicle",
                           "OnPlayerStateChange",
                           "OnDialogResponse",
                           "OnPlayerPickUpPickup",
                           "OnPlayerSelectedMenuRow",
                           "OnPlayerExitedMenu",
                           "OnPlayerTakeDamage",
                           "OnPlayerGiveDamage",
                           "OnPlayerGiveDamageActor",
                           "OnPlayerUpdate",
                           "OnUnoccupiedVehicleUpdate",
                           "OnVehicleMod",
                           "OnVehiclePaintjob",
                           "OnVehicleRespray",
                           "OnVehicleDamageStatusUpdate",
                           "OnPlayerWeaponShot",
                           "OnPlayerEditObject",
                           "OnPlayerEditAttachedObject",
                           "OnPlayerSelectObject",
                           "OnPlayerClickTextDraw",
                           "OnPlayerClickPlayer",
                           "OnPlayerEnterCheckpoint",
                           "OnPlayerInteriorChange",
                           "OnPlayerKeyStateChange",
                           "OnRconCommand",
                           "OnRconLoginAttempt",
                           "OnScriptCash",
                           "OnClientCheckResponse",
                           "OnPlayerStreamIn",
                           "OnVehicleStreamIn",
                           "OnTrailerUpdate"}) {
    script.Public(name).Return(1);
  }
  return script.FileContents();
}

// The game and the watching player. Made on the first run, and kept until the process ends.
class World : public GameFixture {
 public:
  World() {
    folder_.Write("gamemodes/alpha.amx", GameModeImage());
    console_.RunConsoleLine("maxplayers 40");
    drivenTransport = &wire_;
    MakeScriptedGame({}, [](ScriptMachine& machine) { RegisterGameNatives(&machine); });
    game_->StartGameMode(/*loadFilterScripts=*/false);
    game_->Tick();
  }

  GameServer& Game() { return *game_; }
  NetServer& Net() { return static_cast<NetServer&>(game_->Net()); }

  // Two whole cycles of the network see what was sent before; the game then ticks and the clients
  // answer what came back.
  void Settle(GameClient* player) {
    Net().RunNetworkCycle();
    Net().RunNetworkCycle();
    game_->Tick();
    for (const MemoryDatagram& datagram : wire_.Sent()) {
      for (GameClient* client : {watcher_.get(), player}) {
        if (client && datagram.address == client->Address()) client->HandleDatagram(datagram.bytes);
      }
    }
    wire_.Sent().clear();
    if (watcher_) watcher_->Tend();
    if (player) player->Tend();
  }

  void Advance(int milliseconds, GameClient* player) {
    clock.AdvanceMs(milliseconds);
    Settle(player);
  }

  // A client from a loopback address that no earlier run used.
  std::unique_ptr<GameClient> NewClient() {
    ++clientCount_;
    const std::string address = "127." + std::to_string(1 + clientCount_ / 65000 % 250) + "." +
                                std::to_string(clientCount_ / 250 % 260 % 256) + "." +
                                std::to_string(1 + clientCount_ % 250);
    auto client =
        std::make_unique<GameClient>(static_cast<uint16_t>(Config().port), address.c_str());
    client->SetDatagramSink([this, from = client->Address()](std::span<const uint8_t> datagram) {
      wire_.Deliver(datagram, from);
    });
    return client;
  }

  // Connects, joins and, with `spawn`, spawns the player; false when any step did not happen.
  bool Join(GameClient& client, const std::string& name, bool spawn) {
    client.StartConnecting();
    for (int round = 0; round < kHandshakeRounds && client.State() < ClientState::Connected;
         ++round) {
      Advance(kHandshakeStepMs, &client);
    }
    if (client.State() != ClientState::Connected) return false;
    client.SendRpc(JoinRequest::kPlayerRpc,
                   JoinRequest::ForPlayer(client.StartupValue(), name).Payload());
    if (!AwaitRound(client, [&] { return game_->IsPlayerConnected(client.PlayerIndex()); })) {
      return false;
    }
    if (!spawn) return true;
    net::BitStream classIndex;
    classIndex.Write<uint32_t>(0);
    client.SendRpc(PlayerRequestClassRpc, classIndex);
    client.SendRpc(PlayerRequestSpawnRpc);
    client.SendRpc(PlayerSpawnRpc);
    return AwaitRound(client, [&] {
      const Player* player = game_->playerPool->Get(client.PlayerIndex());
      return player && player->State() == PlayerState::Spawned;
    });
  }

  // The watcher joins again when an earlier run has had him thrown out.
  void KeepWatcher() {
    if (watcher_ && game_->IsPlayerConnected(watcher_->PlayerIndex()) &&
        watcher_->State() == ClientState::Connected) {
      return;
    }
    watcher_.reset();
    std::unique_ptr<GameClient> watcher = NewClient();
    if (Join(*watcher, "Watcher", /*spawn=*/true)) watcher_ = std::move(watcher);
  }

  // Takes the player out of the game and his link down, so that the next run finds a free slot.
  void Leave(GameClient& client) {
    const PlayerIndex index = client.PlayerIndex();
    if (game_->IsPlayerConnected(index)) game_->KickPlayer(index);
    client.SendDisconnectNotice();
    Settle(&client);
    game_->Net().ClearBanList();
  }

  // The game starts a minute and a half before its millisecond clock wraps, as one that has run
  // for seven weeks does, and the runs soon carry it past the wrap.
  ManualClock clock{(int64_t{1} << 32) * 1000 - 90'000'000};

 private:
  template <typename Condition>
  bool AwaitRound(GameClient& client, Condition&& isDone) {
    for (int round = 0; round < kJoinRounds; ++round) {
      if (isDone()) return true;
      Advance(kStepMs, &client);
    }
    return isDone();
  }

  // The world is never destroyed, so the game never outlives it.
  MemoryTransport wire_;
  std::unique_ptr<GameClient> watcher_;
  uint32_t clientCount_ = 0;
};

PacketReliability TakeReliability(FuzzInput& input) {
  constexpr auto kFirst = static_cast<size_t>(PacketReliability::Unreliable);
  constexpr auto kLast = static_cast<size_t>(PacketReliability::ReliableSequenced);
  return static_cast<PacketReliability>(kFirst + input.TakeChoice(kLast - kFirst + 1));
}

std::vector<uint8_t> TakeReport(FuzzInput& input) {
  const ReportKind& kind = kReports[input.TakeChoice(kReports.size())];
  std::vector<uint8_t> message{kind.id};
  const std::span<const uint8_t> bytes = input.TakeBytes(kind.bytes);
  message.insert(message.end(), bytes.begin(), bytes.end());
  message.resize(1 + kind.bytes);
  return message;
}

void TakeStep(World& world, GameClient& client, FuzzInput& input) {
  const PacketReliability reliability = TakeReliability(input);
  const auto step = static_cast<Step>(input.TakeChoice(static_cast<size_t>(Step::kCount)));
  switch (step) {
    case Step::Report:
      client.Send(TakeReport(input), reliability);
      break;
    case Step::AnyMessage: {
      const std::span<const uint8_t> bytes = input.TakeMessage(kMaxMessageBytes);
      if (!bytes.empty()) client.Send(bytes, reliability);
      break;
    }
    case Step::Rpc:
    case Step::AnyRpc: {
      const uint8_t id =
          step == Step::Rpc ? kClientRpcs[input.TakeChoice(kClientRpcs.size())] : input.TakeByte();
      const std::span<const uint8_t> bytes = input.TakeMessage(kMaxMessageBytes);
      client.SendRpc(id, net::BitStream(bytes), reliability);
      break;
    }
    case Step::TimeStamped: {
      std::vector<uint8_t> message{ID_TIME_PREFIX};
      const uint32_t time = input.TakeUint32();
      for (int shift = 0; shift < 32; shift += 8) message.push_back(uint8_t(time >> shift));
      const std::vector<uint8_t> report = TakeReport(input);
      message.insert(message.end(), report.begin(), report.end());
      client.Send(message, reliability);
      break;
    }
    case Step::Pause:
      world.Advance(static_cast<int>(input.TakeUint16() % kMaxPauseMs), &client);
      break;
    case Step::kCount:
      break;
  }
}

}  // namespace

// The game runs in a folder of its own.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MakePathsAbsolute(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the game's network would wait for goodbyes that the stopped clock never
  // lets time out.
  static World* const world = new World;
  if (!world->Game().IsReady()) std::abort();
  world->KeepWatcher();
  // What the game draws, such as the challenge of a join, comes from the process's generator.
  std::srand(1);

  FuzzInput input({data, size});
  const std::unique_ptr<GameClient> client = world->NewClient();
  if (!world->Join(*client, "Fuzzer", /*spawn=*/input.TakeByte() != 1)) {
    std::fprintf(stderr, "A fresh client did not join: its handshake reached state %d.\n",
                 static_cast<int>(client->State()));
    std::abort();
  }
  while (!input.IsDone()) {
    TakeStep(*world, *client, input);
    world->Advance(kStepMs, client.get());
  }
  world->Leave(*client);
  return 0;
}
