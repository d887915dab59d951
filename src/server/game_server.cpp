/*
 * Carries the game from network start to shutdown and advances it one tick at a time. The
 * constructor brings up the network and picks a gamemode but runs none: `state_` stays
 * `BeforeFirstGameMode` until `StartGameMode()` is called. After that `EndGameMode()` and
 * `RestartGameMode()` move `state_` between `BetweenGameModes` and `Running`, and `Tick()` reads
 * it to decide what moves on. The player pool and the filterscripts outlive a change of gamemode,
 * while the other pools are dropped and made anew. Calls meant for the scripts go through
 * `scripts_`, which may be null, and then get a neutral answer.
 */
#include "server/game_server.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/format.h"
#include "base/resolver.h"
#include "net/wire/bit_stream.h"
#include "protocol/channels.h"
#include "server/console/process_requests.h"
#include "server/console/settings.h"
#include "server/game_join.h"
#include "server/log.h"
#include "server/network_log.h"
#include "server/scripting/filter_scripts.h"
#include "server/scripting/game_mode.h"
#include "server/world/actor_pool.h"
#include "server/world/gang_zone_pool.h"
#include "server/world/menu_pool.h"
#include "server/world/object_pool.h"
#include "server/world/pickup_pool.h"
#include "server/world/player_pool.h"
#include "server/world/text_draw_pool.h"
#include "server/world/text_label_pool.h"
#include "server/world/vehicle_pool.h"

namespace {

// Not owned: whoever calls `SetTheGame()` keeps the object alive and sets this back to null.
GameServer* g_game = nullptr;

constexpr NetTime kTickWindowMs = 1000;
constexpr uint32_t kGoodbyeBlockMs = 100;
// A player reports about 30 times a second, so a relay that has waited this long in a link has
// newer ones behind it. A link that cannot keep up drops it rather than sending it late, which
// bounds what the link holds; reliable messages are never dropped.
constexpr int kUnreliableLifetimeMs = 100;

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

// The file natives of the scripts find their folder through it.
void SetScriptFilesFolder() {
  std::error_code error;
  // With the error code nothing is thrown. A working folder of `/srv/game` gives
  // `/srv/game/scriptfiles/`; the root already ends in a slash and gets no second one.
  std::string folder = std::filesystem::current_path(error).string();
  if (!folder.ends_with('/')) folder += '/';
  // The 1 replaces a value that the environment already had.
  setenv("AMXFILE", (folder + "scriptfiles/").c_str(), 1);
}

// Only the hour is kept, so 7 becomes `07:00`.
void MirrorWorldTime(uint8_t hour) {
  Console().SetStringVariable("worldtime", FormatText("%02d:%02d", hour, 0));
}

}  // namespace

GameServer* TheGame() { return g_game; }
void SetTheGame(GameServer* game) { g_game = game; }

// Members are built in the order the header declares them, so `logins_` exists before `queries_`
// takes it, and `netHost_` before `net_`. The two callbacks reach into `this`; they are harmless
// to set up here because listening starts only in the body, when every member stands. Each early
// return leaves `ready_` false.
GameServer::GameServer(Parts parts)
    : netHost_([this](PlayerID sender, std::span<const uint8_t> datagram,
                      int socket) { return queries_.Receive(sender, datagram, socket); },
               [this](std::string_view answer, ChallengedLink& link) {
                 ConnectionAuthAnswer(this, answer, link);
               }),
      queries_(*this, logins_),
      net_(std::make_unique<::NetServer>(netHost_)),
      bans_(*net_),
      makeScripts_(std::move(parts.makeScripts)),
      pluginTicks_(std::move(parts.pluginTicks)),
      announcer_(std::move(parts.announcerPath)),
      isLoggingNetwork_(std::getenv(kNetworkLogVariable) != nullptr) {
  Settings& config = Config();
  // The per-player arrays have `kPlayerCapacity` entries, so a larger setting is cut before
  // `StartNetwork()` reads it.
  if (config.maxPlayers > kPlayerCapacity) Console().SetIntVariable("maxplayers", kPlayerCapacity);
  if (parts.drivenTransport) net_->DriveFromCaller(*parts.drivenTransport);
  RegisterGameRpcs(*net_);
  // Written before listening starts, because the network thread reads this plain, non-atomic
  // member.
  if (!config.bind.empty()) boundAddress_ = ParseDottedAddress(config.bind.c_str());
  // Left at 0, the window would look long expired and the first tick would close it.
  tickWindowStart_ = GetTime();
  if (!StartNetwork()) return;

  LoadBanList();
  if (!SelectGameMode(nullptr)) {
    ServerLogText("I couldn't load any gamemode scripts. Please verify your server.cfg");
    ServerLogText("It needs a gamemode0 line at the very least.");
    // The network is already listening here, which is why the destructor decides on
    // `networkStarted_`, not `ready_`, whether to disconnect.
    return;
  }
  net_->EnableOccasionalPing();
  if (!MeansNoPassword(config.password)) {
    net_->SetIncomingPassword(config.password.c_str());
  } else if (!config.password.empty()) {
    // A word that stands for no password is blanked, so that the console variable agrees with the
    // network, which was given none.
    Console().SetStringVariable("password", "");
  }
  Console().AddStringVariable("worldtime", kVariableRule, "");
  MirrorWorldTime(world.worldHour);
  world.lanMode = config.lanMode;
  // Has to precede the making of the scripts, whose file natives look the folder up.
  SetScriptFilesFolder();
  if (makeScripts_) scripts_ = makeScripts_(*this);

  const int maxPlayers = config.maxPlayers;
  if (config.bind.empty()) {
    std::printf("\nStarted server on port: %d, with maxplayers: %d lanmode is %s.\n\n",
                config.port.load(), maxPlayers, OnOff(world.lanMode));
  } else {
    std::printf("\nStarted server on %s:%d, with maxplayers: %d lanmode is %s.\n\n",
                config.bind.c_str(), config.port.load(), maxPlayers, OnOff(world.lanMode));
  }
  // Standard output is buffered when it goes to a file or pipe; the flush makes the start line
  // show at once.
  std::fflush(stdout);
  ready_ = true;
}

// A port that is taken and a player count of 0, which no peer can serve, fail alike.
bool GameServer::StartNetwork() {
  const Settings& config = Config();
  const auto port = static_cast<uint16_t>(config.port);
  const auto maxPlayers = static_cast<uint16_t>(config.maxPlayers);
  const char* bind = config.bind.empty() ? nullptr : config.bind.c_str();
  net_->SetUnreliableLifetime(kUnreliableLifetimeMs);
  // The count is tested first, so a count of 0 never reaches `StartListening()`. The result is
  // kept because `Tick()`, `ProcessPackets()` and the destructor touch the network only when it is
  // true.
  networkStarted_ =
      maxPlayers > 0 && net_->StartListening(maxPlayers, 0, config.sleepMs, port, bind);
  if (networkStarted_) return true;
  if (bind) {
    ServerLog("Unable to start server on %s:%d. Port in use?", bind, port);
  } else {
    ServerLog("Unable to start server on port: %d. Port in use?", port);
  }
  return false;
}

// Takes the game down by hand in a fixed order: scripts, pools, network. The pools go while `net_`
// still exists.
GameServer::~GameServer() {
  // Queries stop being answered before anything is taken down.
  state_ = GameState::BeforeFirstGameMode;
  // A server that never started ends on the line that says why, and says no goodbye. What the
  // bounds on strangers' lines left out comes before the goodbye.
  if (ready_) {
    FinishBoundedLog();
    ServerLogText("--- Server Shutting Down.");
  }
  // The scripts go first, so that nobody gets `OnPlayerDisconnect` at shutdown.
  scripts_.reset();
  textLabelPool.reset();
  vehiclePool.reset();
  // Every player leaves as timed out.
  playerPool.reset();
  objectPool.reset();
  pickupPool.reset();
  menuPool.reset();
  textDrawPool.reset();
  gangZonePool.reset();
  actorPool.reset();
  if (networkStarted_) net_->Disconnect(kGoodbyeBlockMs, 0);
  // Undoes the registration in the constructor, which happens even when the network never starts.
  UnregisterGameRpcs(*net_);
}

// Packets come first, so the pools work on the reports that arrived in this very tick. Only the
// middle part depends on `state_`; queries, announcing, plug-ins and uptime go on between
// gamemodes too.
void GameServer::Tick() {
  const FrameTimer::Frame frame = frameTimer_.Next();
  const float seconds = frame.seconds;
  UpdateTickRate();
  ProcessPackets();
  queries_.AnswerQueued();
  FlushBoundedLog();

  switch (state_) {
    case GameState::Running:
      if (playerPool) playerPool->Tick(seconds);
      if (vehiclePool) vehiclePool->Tick(seconds);
      if (objectPool) objectPool->Tick(seconds);
      if (scripts_) {
        if (scripts_->HasGameModeHost()) scripts_->TickGameMode(seconds);
        // Reached only while a gamemode runs, so the pause between two gamemodes does not count
        // towards any timer.
        scripts_->TickTimers(TimerMs(frame.elapsedUs));
        scripts_->ProcessHttpRequests();
      }
      break;
    case GameState::BetweenGameModes:
      pauseSeconds_ += seconds;
      // `EndGameMode()` set the sum to 0, and the restart sets `state_` to `Running`, so this
      // fires once per pause.
      if (pauseSeconds_ > kGameModePauseSeconds) RestartGameMode();
      break;
    case GameState::BeforeFirstGameMode:
      break;
  }

  const Settings& config = Config();
  if (config.announce) announcer_.Announce(seconds, config.port, config.bind);
  npcPrograms.Reap();
  if (pluginTicks_) pluginTicks_();
  uptimeSeconds_ += seconds;
  // Bots may have left or been kicked in this tick.
  RecountNpcs();
  // The tick's relays leave now, not a network rest later.
  if (networkStarted_) net_->WakeForQueuedSends();
}

void GameServer::RecountNpcs() {
  // Relaxed order is enough, since the count stands alone and publishes no other data to the
  // network thread.
  connectedNpcs_.store(playerPool ? playerPool->GetNpcCount() : 0, std::memory_order_relaxed);
}

const QueryPlayers* GameServer::Players() const { return playerPool.get(); }

float GameServer::StreamDistance() const { return Config().streamDistance; }
int GameServer::StreamRateMs() const { return Config().streamRateMs; }
int GameServer::ChatLogging() const { return Config().chatLogging; }

EventReceiver* GameServer::FilterScriptEvents() {
  return scripts_ ? scripts_->FilterScriptHost() : nullptr;
}

EventReceiver* GameServer::GameModeEvents() {
  return scripts_ ? scripts_->GameModeHost() : nullptr;
}

// Carries the part below a millisecond to the next call, so timers do not fall behind. Two ticks
// of 1600 us give 1 ms with 600 us left, then 2200 us give 2 ms with 200 left: 3 ms, where cutting
// each tick alone would give 2.
int GameServer::TimerMs(int64_t elapsedUs) {
  timerRemainderUs_ += elapsedUs;
  const int64_t wholeMs = timerRemainderUs_ / 1000;
  timerRemainderUs_ -= wholeMs * 1000;
  return static_cast<int>(wholeMs);
}

// Counts ticks until a window of at least a second has passed, then publishes the count. With a
// tick every 5 ms, the one at 1000 opens a window at 1, those from 1005 to 1995 add 199, and the
// one at 2000 publishes 200.
void GameServer::UpdateTickRate() {
  const NetTime now = GetTime();
  if (MsBetween(tickWindowStart_, now) >= static_cast<int32_t>(kTickWindowMs)) {
    tickWindowStart_ = now;
    tickRate_ = ticksInWindow_;
    ticksInWindow_ = 1;  // This tick opens the new window.
    if (isLoggingNetwork_) {
      const NetPeer::BandwidthRange links = net_->LinkBandwidthRange();
      ServerLog(kNetworkLogLineFormat, static_cast<long long>(net_->TakeLongestCycleUs()),
                static_cast<long long>(links.fewestBps), static_cast<long long>(links.mostBps),
                static_cast<long long>(net_->SendLanesInUse()),
                static_cast<long long>(net_->RefusedDatagrams()));
    }
  } else {
    ++ticksInWindow_;
  }
}

void GameServer::ServeGameModeExitRequest() {
  // The exchange stands on the left so that the request is cleared in any state. Were `state_`
  // tested first, a request made during the pause would survive and end the next gamemode as soon
  // as it ran.
  if (GameModeExitRequested.exchange(false) && state_ == GameState::Running) EndGameMode();
}

// Creates the pool when it is missing.
template <typename Pool>
void GameServer::MakePool(std::unique_ptr<Pool>& pool) {
  // After a gamemode change the player pool is still there and is kept with its players; the pools
  // that `EndGameMode()` dropped are made again.
  if (!pool) pool = std::make_unique<Pool>(*this);
}

void GameServer::StartGameMode(bool loadFilterScripts) {
  // The old entries stay in `classes`, but `AddPlayerClass()` overwrites them from index 0. This
  // must precede the scripts, which may add classes while they load.
  classCount = 0;
  // True only when players stayed over from an earlier gamemode; their figures start again at
  // zero.
  if (playerPool) {
    playerPool->score.fill(0);
    playerPool->money.fill(0);
    playerPool->world.fill(0);
  }
  MakePool(playerPool);
  MakePool(vehiclePool);
  MakePool(pickupPool);
  MakePool(objectPool);
  MakePool(menuPool);
  MakePool(textDrawPool);
  MakePool(gangZonePool);
  MakePool(textLabelPool);
  MakePool(actorPool);
  // The world is reset before any script loads, so what a script sets in its init lasts.
  world.ResetForStart();
  if (loadFilterScripts) LoadFilterScripts();
  if (scripts_) scripts_->StartGameMode(ModePath());
  ServerLog("Number of vehicle models: %d", vehiclePool ? vehiclePool->CountModels() : 0);
  // Set last, so `IsGameModeRunning()` is still false while the scripts initialise.
  state_ = GameState::Running;
}

// Tells the clients first, then unloads the gamemode while the pools still stand, and only then
// drops them. The player pool is reset but kept, and the filterscripts stay loaded.
void GameServer::EndGameMode() {
  SendRpcToAll(GameModeEndedRpc, net::BitStream(), kNoPlayer, kWorldChannel);
  if (playerPool) playerPool->ResetForGameModeChange();
  if (scripts_) scripts_->EndGameMode();
  // Nothing is sent: the clients dropped their worlds with the notice.
  vehiclePool.reset();
  pickupPool.reset();
  objectPool.reset();
  menuPool.reset();
  textDrawPool.reset();
  gangZonePool.reset();
  textLabelPool.reset();
  actorPool.reset();
  world.ResetForEnd();
  // The rules reply must not show the last gamemode's world.
  MirrorWorldTime(world.worldHour);
  Console().SetStringVariable("weather", FormatText("%d", world.weather));
  Console().SetStringVariable("gravity", FormatText("%f", world.gravity));
  pauseSeconds_ = 0;
  state_ = GameState::BetweenGameModes;
}

void GameServer::RestartGameMode() {
  // False, because the filterscripts were never unloaded and would otherwise be loaded a second
  // time.
  StartGameMode(false);
  // Each slot is tested as the loop reaches it: a script may remove anybody meanwhile.
  for (int id = 0; id < kPlayerCapacity; ++id) {
    const auto player = static_cast<PlayerIndex>(id);
    if (!IsPlayerConnected(player)) continue;
    if (objectPool) objectPool->SpawnAllForPlayer(player);
    SendGameSettings(player);
    if (!scripts_) continue;
    scripts_->FilterScriptsOnPlayerConnect(player);
    // Tested again because the call before it ran script code.
    if (scripts_ && scripts_->HasGameModeHost()) scripts_->GameModeOnPlayerConnect(player);
  }
}

void GameServer::LoadFilterScripts() {
  ServerLogText();
  ServerLogText("Filterscripts");
  ServerLogText("---------------");
  int loaded = 0;
  // A copy, so the loop's positions stay valid even if the setting changes while a script loads.
  const std::string names = Config().filterScripts;
  for (size_t start = names.find_first_not_of(' '); start != names.npos;
       start = names.find_first_not_of(' ', start)) {
    // No space follows the last name, so `find` gives `npos` and the minimum turns it into the end
    // of the text. In `a  b` the names are cut at 0 to 1 and 3 to 4.
    const size_t end = std::min(names.find(' ', start), names.size());
    const std::string name = names.substr(start, end - start);
    start = end;
    ServerLog("  Loading filterscript '%s.amx'...", name.c_str());
    if (LoadFilterScript(name)) {
      ++loaded;
    } else {
      ServerLog("  Unable to load filterscript '%s.amx'.", name.c_str());
    }
  }
  ServerLog("  Loaded %d filterscripts.\n", loaded);
}

// A player who joins during a gamemode gets its objects; one who joins in the pause gets the
// settings, the player list and, last, the end notice, which was broadcast before he came.
void GameServer::InitPlayerWorld(PlayerIndex player) {
  if (state_ == GameState::BeforeFirstGameMode || !IsPlayerConnected(player)) return;
  if (state_ == GameState::Running) {
    if (objectPool) objectPool->SpawnAllForPlayer(player);
    // A menu shown to him later brings its definition along.
    if (menuPool) menuPool->ResetPlayerFlags(player);
  }
  SendGameSettings(player);
  playerPool->SendPlayerListTo(player);
  if (state_ == GameState::BetweenGameModes) {
    SendRpcTo(GameModeEndedRpc, net::BitStream(), player, PacketReliability::Reliable,
              kReplyChannel);
  }
}

void GameServer::KickPlayer(int playerId) {
  if (playerId < 0 || playerId >= kPlayerCapacity) return;
  // The slot keeps its last address while its link closes, and a new link may have it by now.
  const PlayerID address = net_->GetPlayerIDOfSlot(playerId);
  if (address != UNASSIGNED_PLAYER_ID && net_->GetIndexFromPlayerID(address) == playerId) {
    net_->DisconnectPlayer(address);
  }
  // Independent of the link test above: someone who holds a slot but has not joined loses only his
  // link, and a joined player is removed at once with the reason `Kicked`.
  if (IsPlayerConnected(playerId)) {
    playerPool->RemovePlayer(static_cast<PlayerIndex>(playerId),
                             static_cast<uint8_t>(LeaveReason::Kicked));
  }
}

int GameServer::AddPlayerClass(const SpawnInfo& spawn) {
  // The capacity is one past the last valid index, so it cannot be mistaken for a class.
  if (classCount >= kClassCapacity) return kClassCapacity;
  classes[classCount] = spawn;
  return classCount++;
}

// A true answer also proves that `playerPool` is not null, which callers rely on when they use it
// directly.
bool GameServer::IsPlayerConnected(int playerId) const {
  return playerPool && playerPool->IsConnected(playerId);
}

std::string GameServer::PlayerName(int playerId) const {
  return IsPlayerConnected(playerId) ? playerPool->name[playerId] : "";
}

bool GameServer::LoadFilterScript(const std::string& name) {
  return scripts_ && scripts_->LoadFilterScript(name);
}

bool GameServer::UnloadFilterScript(const std::string& name) {
  return scripts_ && scripts_->UnloadFilterScript(name);
}

void GameServer::WhenFilterScriptIdle(const std::string& name, std::function<void()> action) {
  FilterScripts* const filterScripts = scripts_ ? scripts_->FilterScriptHost() : nullptr;
  if (filterScripts) {
    filterScripts->WhenIdle(name, std::move(action));
  } else {
    // With no filterscript host there is nothing to wait for, so the action runs before this
    // returns.
    action();
  }
}

int GameServer::FilterScriptsOnRconCommand(std::string_view line) {
  return scripts_ ? scripts_->FilterScriptsOnRconCommand(line) : 0;
}

std::optional<int> GameServer::GameModeOnRconCommand(std::string_view line) {
  // An empty answer means that nobody was asked, which a plain 0 could not tell apart from a
  // gamemode that answered 0.
  return scripts_ ? scripts_->GameModeOnRconCommand(line) : std::nullopt;
}

int GameServer::CallFilterScriptPublic(const char* name) {
  // 0 also stands for a null name or absent scripts, so a caller cannot tell these from a public
  // that returned 0.
  return scripts_ && name ? scripts_->CallFilterScriptPublic(name) : 0;
}

int GameServer::CallGameModePublic(const char* name) {
  return scripts_ && name ? scripts_->CallGameModePublic(name) : 0;
}

bool GameServer::LoadFilterScriptFromMemory(const char* name, const void* image) {
  return scripts_ && name && image && scripts_->LoadFilterScriptFromMemory(name, image);
}

bool GameServer::UnloadFilterScriptByName(const char* name) {
  // The null test must come first, since making a `std::string` from a null pointer is undefined.
  return name && UnloadFilterScript(name);
}
