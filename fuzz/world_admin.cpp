// A running game as its administrators and its bots reach it. Each run brings one client, from a
// loopback address that no earlier run used: a player who logs in to the remote console from the
// game and then types its commands there, or a bot that connects as the server's bot processes do
// and joins with the fields of the input's join request, then sends what the input gives.
//
// The game lasts as long as the process, so each run ends by putting back what a command may have
// changed: the console's variables, the password of the game port, the bans, a stop or a change of
// gamemode that was asked for, and the gamemode itself when a command ended it. The network has
// one slot, which each run's client has to himself. The clock stands still but for the steps that
// move it; it starts a minute before the millisecond clock passes its sign bit, and some minutes
// after that it leaps on to a minute before the clock wraps, which the runs then carry it past.
// Every step waits for two whole cycles of the network thread.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "fuzz/support/absolute_paths.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/settings_snapshot.h"
#include "natives/game_natives.h"
#include "net/peer/net_server.h"
#include "net/wire/bit_stream.h"
#include "protocol/message_ids.h"
#include "protocol/rpc_ids.h"
#include "server/bans/ban_list.h"
#include "server/console/process_requests.h"
#include "server/game_server.h"
#include "server/world/player.h"
#include "server/world/player_pool.h"
#include "support/base/manual_clock.h"
#include "support/net/game_client.h"
#include "support/net/join_request.h"
#include "support/script/script_builder.h"
#include "support/world/game_fixture.h"

namespace {

constexpr std::string_view kRconPassword = "fuzzpass";
constexpr int kRounds = 16;
// A handshake takes ten rounds or so, most of them for the link's flow control.
constexpr int kHandshakeRounds = 40;
constexpr int kCloseRounds = 400;
constexpr int kRoundMs = 50;
constexpr int kStepMs = 20;
constexpr int kMaxPauseMs = 4000;
constexpr size_t kMaxMessageBytes = 1200;
constexpr float kSpawnX = 1958.3f, kSpawnY = 1343.1f, kSpawnZ = 15.4f;

// The console's commands, so that most typed lines name one; the input gives the rest of the line.
constexpr std::array<std::string_view, 34> kCommands{
    "echo",       "exec",          "kick",      "ban",           "banip",     "unbanip",
    "reloadbans", "reloadlog",     "say",       "players",       "gmx",       "changemode",
    "loadfs",     "unloadfs",      "reloadfs",  "varlist",       "cmdlist",   "password",
    "hostname",   "gamemodetext",  "mapname",   "weburl",        "gravity",   "weather",
    "login",      "maxplayers",    "lanmode",   "rcon_password", "gamemode0", "gamemode1",
    "sleep",      "messageslimit", "ackslimit", "exit"};

enum class Step : uint8_t {
  Command,     // A known command with the input's arguments, in the remote console's message.
  AnyCommand,  // Any text in that message.
  RawRcon,     // Any body behind the remote console's id, its length field too.
  Message,     // Any message through the client's link.
  Rpc,         // Any RPC.
  Pause,
  kCount,
};

std::string GameModeImage(int onRconCommand) {
  ScriptBuilder script;
  script.Public("OnGameModeInit")
      .Call("AddPlayerClass", 0, kSpawnX, kSpawnY, kSpawnZ, 270.0f, 24, 100, 31, 300, 0, 0)
      .Call("AddStaticVehicle", 411, kSpawnX + 6, kSpawnY, kSpawnZ, 0.0f, 1, 1)
      .Return(1);
  script.Public("OnRconCommand").Return(onRconCommand);
  for (const char* name :
       {"OnRconLoginAttempt", "OnPlayerConnect", "OnPlayerDisconnect", "OnPlayerRequestClass",
        "OnPlayerRequestSpawn", "OnPlayerSpawn", "OnPlayerText", "OnPlayerCommandText",
        "OnPlayerUpdate", "OnPlayerStateChange", "OnGameModeExit"}) {
    script.Public(name).Return(1);
  }
  return script.FileContents();
}

class World : public GameFixture {
 public:
  World() {
    folder_.Write("gamemodes/alpha.amx", GameModeImage(0));
    folder_.Write("gamemodes/beta.amx", GameModeImage(1));
    console_.RunConsoleLine("gamemode1 beta 1");
    // One slot, which each run's client has to himself. A network of more slots sends on threads
    // of its own, whose datagrams may leave after the cycles that a step waits for; the runs would
    // then not replay alike, and under load a handshake's reply may come too late for it.
    console_.RunConsoleLine("maxplayers 1");
    console_.RunConsoleLine("maxnpc 1");
    console_.RunConsoleLine("rcon_password " + std::string(kRconPassword));
    // The network thread never sleeps, so that a step waits microseconds for its cycles.
    console_.RunConsoleLine("sleep 0");
    // As the server does once it has read its configuration: no command changes these any more.
    settings_.FreezeStartOnlySettings();
    MakeScriptedGame({}, [](ScriptMachine& machine) { RegisterGameNatives(&machine); });
    game_->StartGameMode(/*loadFilterScripts=*/false);
    game_->Tick();
    snapshot_.Take();
  }

  GameServer& Game() { return *game_; }
  NetServer& Net() { return static_cast<NetServer&>(game_->Net()); }

  // Two whole cycles of the network thread have seen what was sent before; the game then ticks
  // and the client answers what came back.
  void Advance(int milliseconds, GameClient& client) {
    clock.AdvanceMs(milliseconds);
    const uint32_t start = Net().CompletedCycles();
    while (Net().CompletedCycles() - start < 2) std::this_thread::yield();
    game_->Tick();
    client.Pump();
  }

  // A client from a loopback address of its own: a command may have banned any earlier one.
  std::unique_ptr<GameClient> NewClient() {
    const uint32_t number = ++clients_;
    const std::string address = "127." + std::to_string(1 + number / 62500 % 250) + "." +
                                std::to_string(number / 250 % 250) + "." +
                                std::to_string(1 + number % 250);
    return std::make_unique<GameClient>(static_cast<uint16_t>(Config().port), address.c_str());
  }

  // The handshake, as a player or as a bot; false when it did not end connected.
  bool Connect(GameClient& client, bool isBot) {
    ConnectOptions options;
    if (isBot) options.answer = "NPC";
    client.StartConnecting(options);
    for (int round = 0; round < kHandshakeRounds && client.State() < ClientState::Connected;
         ++round) {
      Advance(kRoundMs, client);
    }
    return client.State() == ClientState::Connected;
  }

  // Sends the join and waits a few rounds for the game to take it; false when it did not.
  bool AwaitJoin(GameClient& client, uint8_t rpc, const JoinRequest& join) {
    client.SendRpc(rpc, join.Payload());
    for (int round = 0; round < kRounds; ++round) {
      if (game_->IsPlayerConnected(client.PlayerIndex())) return true;
      Advance(kStepMs, client);
    }
    return game_->IsPlayerConnected(client.PlayerIndex());
  }

  // Takes the client out, and puts back what his commands may have changed.
  void Reset(GameClient& client) {
    const PlayerIndex index = client.PlayerIndex();
    if (game_->IsPlayerConnected(index)) game_->KickPlayer(index);
    client.SendDisconnectNotice();
    // The next run's client needs the slot, which the link holds until it has closed: at once
    // mostly, but only when it times out if the client has stopped answering.
    for (int round = 0; round < kCloseRounds && Net().FindRecord(client.Address(), true); ++round) {
      Advance(kRoundMs, client);
    }
    if (Net().FindRecord(client.Address(), true)) std::abort();
    snapshot_.Restore();
    Net().SetIncomingPassword(nullptr);
    Net().ClearBanList();
    std::error_code ignored;
    if (std::filesystem::remove(kBanFileName, ignored)) game_->LoadBanList();
    StopRequested = false;
    GameModeExitRequested = false;
    // A change of gamemode pauses the game for a while before the next one starts.
    for (int round = 0; round < 40 && !game_->IsGameModeRunning(); ++round) {
      Advance(500, client);
    }
    if (!game_->IsGameModeRunning()) game_->StartGameMode(/*loadFilterScripts=*/false);
    game_->Tick();
    // Some minutes past the sign bit, the game leaps on to a minute before the wrap.
    if (const int64_t nowUs = GetClockUs();
        nowUs > kSignBitUs + kLeapAfterUs && nowUs < kWrapUs - kLeadUs) {
      clock.AdvanceUs(kWrapUs - kLeadUs - nowUs);
      Advance(kRoundMs, client);
    }
  }

  static constexpr int64_t kSignBitUs = (int64_t{1} << 31) * 1000;
  static constexpr int64_t kWrapUs = (int64_t{1} << 32) * 1000;
  static constexpr int64_t kLeadUs = 60'000'000;
  static constexpr int64_t kLeapAfterUs = 300'000'000;
  ManualClock clock{kSignBitUs - kLeadUs};

 private:
  SettingsSnapshot snapshot_;
  uint32_t clients_ = 0;
};

PacketReliability TakeReliability(FuzzInput& input) {
  constexpr auto kFirst = static_cast<size_t>(PacketReliability::Unreliable);
  constexpr auto kLast = static_cast<size_t>(PacketReliability::ReliableSequenced);
  return static_cast<PacketReliability>(kFirst + input.TakeChoice(kLast - kFirst + 1));
}

std::string Text(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The remote console's message as a client sends it: its id, the length and the text.
std::vector<uint8_t> RconMessage(std::string_view text) {
  std::vector<uint8_t> message{ID_RCON_COMMAND};
  const auto length = static_cast<uint32_t>(text.size());
  for (int shift = 0; shift < 32; shift += 8) message.push_back(uint8_t(length >> shift));
  message.insert(message.end(), text.begin(), text.end());
  return message;
}

void TakeStep(World& world, GameClient& client, FuzzInput& input) {
  const PacketReliability reliability = TakeReliability(input);
  switch (static_cast<Step>(input.TakeChoice(static_cast<size_t>(Step::kCount)))) {
    case Step::Command: {
      std::string line(kCommands[input.TakeChoice(kCommands.size())]);
      const std::span<const uint8_t> arguments = input.TakeMessage(kMaxMessageBytes);
      if (!arguments.empty()) line += " " + Text(arguments);
      client.Send(RconMessage(line), reliability);
      break;
    }
    case Step::AnyCommand:
      client.Send(RconMessage(Text(input.TakeMessage(kMaxMessageBytes))), reliability);
      break;
    case Step::RawRcon: {
      std::vector<uint8_t> message{ID_RCON_COMMAND};
      const std::span<const uint8_t> body = input.TakeMessage(kMaxMessageBytes);
      message.insert(message.end(), body.begin(), body.end());
      client.Send(message, reliability);
      break;
    }
    case Step::Message: {
      const std::span<const uint8_t> bytes = input.TakeMessage(kMaxMessageBytes);
      if (!bytes.empty()) client.Send(bytes, reliability);
      break;
    }
    case Step::Rpc: {
      const uint8_t id = input.TakeByte();
      client.SendRpc(id, net::BitStream(input.TakeMessage(kMaxMessageBytes)), reliability);
      break;
    }
    case Step::Pause:
      world.Advance(static_cast<int>(input.TakeUint16() % kMaxPauseMs), client);
      break;
    case Step::kCount:
      break;
  }
}

// The first byte's low bit chooses a bot; for a player the next bit gives the wrong password, for
// a bot the bits above it spoil the join's fields.
constexpr uint8_t kBot = 0x01;
constexpr uint8_t kWrongPassword = 0x02;
constexpr uint8_t kWrongMarker = 0x04;
constexpr uint8_t kWrongResponse = 0x08;
constexpr uint8_t kWrongMod = 0x10;
constexpr uint8_t kNameFromInput = 0x20;

// Joins the client as a bot or as a logged-in player; false when the game did not take him.
bool Enter(World& world, GameClient& client, uint8_t flags, FuzzInput& input) {
  const bool isBot = (flags & kBot) != 0;
  if (!world.Connect(client, isBot)) return false;
  if (!isBot) {
    const JoinRequest join = JoinRequest::ForPlayer(client.StartupValue(), "Admin");
    if (!world.AwaitJoin(client, JoinRequest::kPlayerRpc, join)) return false;
    const std::string password =
        (flags & kWrongPassword) != 0 ? "guess" : std::string(kRconPassword);
    client.Send(RconMessage("login " + password));
    world.Advance(kStepMs, client);
    return true;
  }
  JoinRequest join = JoinRequest::ForBot(client.StartupValue(), "Bot");
  if ((flags & kWrongMarker) != 0) join.versionMarker = input.TakeUint32();
  if ((flags & kWrongResponse) != 0) join.response = input.TakeUint32();
  if ((flags & kWrongMod) != 0) join.modByte = input.TakeByte();
  if ((flags & kNameFromInput) != 0) join.name = Text(input.TakeMessage(64));
  // A refused join is a result too: the steps then go to a link that the game has closed.
  world.AwaitJoin(client, JoinRequest::kBotRpc, join);
  return true;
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
  // What the game draws, such as the challenge of a join, comes from the process's generator.
  std::srand(1);
  FuzzInput input({data, size});
  const uint8_t flags = input.TakeByte();
  const std::unique_ptr<GameClient> client = world->NewClient();
  if (!Enter(*world, *client, flags, input)) std::abort();
  while (!input.IsDone()) {
    TakeStep(*world, *client, input);
    world->Advance(kStepMs, *client);
  }
  world->Reset(*client);
  return 0;
}
