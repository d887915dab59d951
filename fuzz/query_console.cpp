// The query port and the console of a running game: server browsers' requests and remote-console
// datagrams, answered between ticks, and console lines as an administrator, a script or the
// configuration file reader runs them. Most remote-console datagrams carry the right password, so
// the commands behind it run; every run starts from the same settings, bans, log and query budgets.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "fuzz/support/fresh_folder.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/settings_snapshot.h"
#include "server/bans/ban_list.h"
#include "server/console/process_requests.h"
#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/game_server.h"
#include "server/log.h"
#include "server/query/query_replies.h"
#include "server/query/query_responder.h"
#include "server/script_hosts.h"
#include "server/world/player_pool.h"
#include "support/net/free_port.h"
#include "support/net/udp_socket.h"
#include "support/script/script_builder.h"

namespace {

constexpr std::string_view kPassword = "fuzzpass";
constexpr char kLogFile[] = "server_log.txt";

// What the opcode byte of a query becomes: the six that the responder knows, and one it does not.
constexpr char kOpcodes[] = {'i', 'r', 'c', 'd', 'p', 'x', 'z'};

// Who is on the server at the start of every run: players for the lists, the kicks and the bans,
// and a bot, which the lists leave out. They have no links, so nothing is sent to them.
struct Resident {
  PlayerIndex id;
  const char* name;
  bool isBot;
};
constexpr Resident kResidents[] = {
    {0, "Ann", false}, {1, "Bo_Smith", false}, {7, "[Clan]Cy", false}, {9, "Bot", true}};

// A gamemode and a filterscript that answer the lines that no command or variable takes.
std::string RconScript(int answer) {
  ScriptBuilder script;
  script.Public("OnRconCommand").Return(answer);
  return script.FileContents();
}

// Reads a reply as a browser does, and ends the run as a finding when a count or a length in it
// disagrees with the bytes that follow.
class ReplyReader {
 public:
  explicit ReplyReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint32_t Take(size_t width) {
    if (bytes_.size() - at_ < width) Fail("is cut short");
    uint32_t value = 0;
    for (size_t index = 0; index < width; ++index)
      value |= uint32_t{bytes_[at_ + index]} << 8 * index;
    at_ += width;
    return value;
  }
  void Skip(size_t count) {
    if (bytes_.size() - at_ < count) Fail("is cut short");
    at_ += count;
  }
  // A text after its length of `width` bytes, which is at most `limit`.
  void Text(size_t width, uint32_t limit) {
    const uint32_t length = Take(width);
    if (length > limit) Fail("has a text above its limit");
    Skip(length);
  }
  void End() const {
    if (at_ != bytes_.size()) Fail("has bytes beyond its counts");
  }

 private:
  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "a reply %s\n", what);
    std::abort();
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

void RequireSound(std::span<const uint8_t> reply) {
  ReplyReader reader(reply);
  reader.Skip(kQueryHeaderLength);
  switch (static_cast<QueryOpcode>(reply[kQueryHeaderLength - 1])) {
    case QueryOpcode::Info:
      reader.Skip(5);
      reader.Text(4, 50);
      reader.Text(4, 30);
      reader.Text(4, 30);
      break;
    case QueryOpcode::Rules:
      for (uint32_t rules = reader.Take(2); rules > 0; --rules) {
        reader.Text(1, 255);
        reader.Text(1, 255);
      }
      break;
    case QueryOpcode::Clients:
      for (uint32_t players = reader.Take(2); players > 0; --players) {
        reader.Text(1, 255);
        reader.Skip(4);
      }
      break;
    case QueryOpcode::Detailed:
      for (uint32_t players = reader.Take(2); players > 0; --players) {
        reader.Skip(1);
        reader.Text(1, 255);
        reader.Skip(8);
      }
      break;
    case QueryOpcode::Ping:
      reader.Skip(4);
      break;
    case QueryOpcode::RemoteConsole:
      reader.Text(2, 0xFFFF);
      break;
  }
  reader.End();
}

void WriteFile(const std::filesystem::path& path, std::string_view contents) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// Time stands still unless a step moves it, so the rate limiter sees only the input's pauses.
int64_t g_nowUs = 1'000'000;

struct Server {
  Server() {
    SetClockSource([] { return g_nowUs; });
    WriteFile("gamemodes/alpha.amx", RconScript(0));
    WriteFile("gamemodes/beta.amx", RconScript(1));
    WriteFile("filterscripts/fs.amx", RconScript(0));
    console.RunConsoleLine("port " + std::to_string(FreePort()));
    // The game port listens on loopback alone.
    console.RunConsoleLine("bind 127.0.0.1");
    console.RunConsoleLine("gamemode0 alpha 1");
    console.RunConsoleLine("gamemode1 beta 1");
    console.RunConsoleLine("rcon_password " + std::string(kPassword));
    console.RunConsoleLine("filterscripts fs");
    console.RunConsoleLine("output 0");
    console.RunConsoleLine("announce 0");
    settings.FreezeStartOnlySettings();
    settings.AddBuildRules();

    GameServer::Parts parts;
    parts.makeScripts = [](GameServer& server) {
      return std::make_unique<ScriptHosts>(server, ScriptHosts::Hooks{});
    };
    game = std::make_unique<GameServer>(std::move(parts));
    if (!game->IsReady()) std::abort();
    SetTheGame(game.get());
    SetConsoleGame(game.get());
    game->StartGameMode(/*loadFilterScripts=*/true);
    if (!game->IsGameModeRunning()) std::abort();
    MakeResponder();
    snapshot.Take();
    BringResidentsBack();
  }

  // Each run meets budgets and logins that no run before it has spent.
  void MakeResponder() {
    responder.reset();
    logins = std::make_unique<LoginGuard>();
    responder = std::make_unique<QueryResponder>(*game, *logins);
  }

  // Those whom the last run kicked or banned join again.
  void BringResidentsBack() {
    for (const Resident& resident : kResidents) {
      if (game->IsPlayerConnected(resident.id)) continue;
      game->playerPool->AddPlayer(resident.id, resident.name, nullptr, nullptr, resident.isBot);
    }
  }

  // What a run leaves behind that the next would see.
  void Reset() {
    for (const UdpSocket* to : {&browser, &otherBrowser}) {
      while (const std::optional<std::vector<uint8_t>> reply = to->Receive()) RequireSound(*reply);
    }
    CloseServerLog();
    std::remove(kLogFile);
    if (std::filesystem::exists(kBanFileName)) {
      std::remove(kBanFileName);
      game->LoadBanList();
    }
    snapshot.Restore();
    MakeResponder();
    BringResidentsBack();
    StopRequested = false;
    GameModeExitRequested = false;
  }

  ConsoleVariableStore console;
  Settings settings;
  std::unique_ptr<GameServer> game;
  std::unique_ptr<LoginGuard> logins;
  std::unique_ptr<QueryResponder> responder;
  SettingsSnapshot snapshot;
  // Where the replies go, and a second browser for the rate limiter.
  UdpSocket browser;
  UdpSocket otherBrowser{"127.0.0.2"};
  UdpSocket serverSocket;
};

Server& TheServer() {
  static Server& server = *new Server;
  return server;
}

std::string Text(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

void AppendLength(std::string& datagram, size_t length) {
  datagram += static_cast<char>(length & 0xFF);
  datagram += static_cast<char>(length >> 8 & 0xFF);
}

// A header from a browser at 127.0.0.1:7777, as the input words it.
std::string HeaderFor(char opcode) {
  using namespace std::string_literals;
  return std::string(kQueryMagic) + "\x7F\x00\x00\x01\x61\x1E"s + opcode;
}

std::string RemoteConsoleDatagram(FuzzInput& input) {
  std::string datagram = HeaderFor('x');
  const std::string password =
      input.TakeByte() < 224 ? std::string(kPassword) : Text(input.TakeMessage());
  AppendLength(datagram, password.size());
  datagram += password;
  const std::string command = Text(input.TakeMessage());
  // Now and then a length that overstates the command.
  AppendLength(datagram, command.size() + (input.TakeByte() == 0xFF ? 3 : 0));
  return datagram + command;
}

void Deliver(Server& server, const std::string& datagram, bool fromOther) {
  const UdpSocket& from = fromOther ? server.otherBrowser : server.browser;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(datagram.data()),
                                       datagram.size());
  server.responder->Receive(from.Address(), bytes, server.serverSocket.Descriptor());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MoveIntoFreshFolder(argc, argv);
  TheServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Server& server = TheServer();
  FuzzInput input({data, size});
  while (!input.IsDone()) {
    const uint8_t step = input.TakeByte();
    g_nowUs += (step >> 4) * 4'000;
    switch (step & 0x7) {
      case 0:  // Any datagram at all.
        Deliver(server, Text(input.TakeMessage()), step & 0x8);
        break;
      case 1:
      case 2: {  // A query with a sound header.
        const char opcode = kOpcodes[input.TakeChoice(std::size(kOpcodes))];
        Deliver(server, HeaderFor(opcode) + Text(input.TakeMessage()), step & 0x8);
        break;
      }
      case 3:
      case 4:
        Deliver(server, RemoteConsoleDatagram(input), step & 0x8);
        break;
      case 5:
        Console().RunConsoleLine(Text(input.TakeMessage()));
        break;
      case 6:  // A configuration file of the input's.
        WriteFile("fuzz.cfg", Text(input.TakeMessage()));
        Console().RunConsoleLine("exec fuzz");
        break;
      case 7:
        server.responder->AnswerQueued();
        break;
    }
  }
  server.responder->AnswerQueued();
  server.Reset();
  return 0;
}
