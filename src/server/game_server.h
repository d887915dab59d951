// The one game object. It owns the network server, the ban list, the scripts and the settings of
// the world, runs one tick per pass of the main loop, and rotates the gamemodes: one that exits is
// torn down, and 12 seconds later the next one starts for the players who stayed. Main thread only;
// the network thread reads nothing of it but the game state, the bot count and the bound address.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "protocol/limits.h"
#include "protocol/rpc_ids.h"
#include "protocol/spawn_info.h"
#include "server/announcer.h"
#include "server/bans/ban_list.h"
#include "server/child_programs.h"
#include "server/console/console_game.h"
#include "server/console/login_guard.h"
#include "server/frame_timer.h"
#include "server/game_mode_rotation.h"
#include "server/game_net_host.h"
#include "server/game_scripts.h"
#include "server/plugins/plugin_game_link.h"
#include "server/process_values.h"
#include "server/query/query_game.h"
#include "server/query/query_responder.h"
#include "server/world/world_host.h"

#include "net/peer/net_server.h"

enum class GameState : int32_t { BeforeFirstGameMode = 0, Running = 1, BetweenGameModes = 2 };

// Why a player leaves, as `OnPlayerDisconnect` tells the scripts.
enum class LeaveReason : uint8_t { TimedOut = 0, Quit = 1, Kicked = 2 };

inline constexpr float kGameModePauseSeconds = 12.0f;

class Player;

class GameServer final : public ConsoleGame,
                         public QueryGame,
                         public PluginGameLink,
                         public WorldHost {
 public:
  // What the game is made with. Each part may be empty, except in the process itself.
  struct Parts {
    // Made once the network runs and a gamemode is chosen; the game lives longer.
    std::function<std::unique_ptr<GameScripts>(GameServer&)> makeScripts;
    // Every plug-in's tick.
    std::function<void()> pluginTicks;
    std::string announcerPath = kAnnouncerProgram;
    // For a test or a fuzz target: the network then runs no thread of its own, its caller runs
    // each cycle (`NetPeer::RunNetworkCycle`) and its datagrams go through this transport, which
    // must outlive the game.
    DatagramTransport* drivenTransport = nullptr;
  };

  // Starts the network and chooses the first gamemode, logging what fails; `IsReady` tells.
  explicit GameServer(Parts parts);
  ~GameServer();

  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Whether the network started and a gamemode was chosen. The process ends when it is not.
  bool IsReady() const { return ready_; }

  void Tick();
  void UpdateTickRate();
  static NetTime GetTime() { return GetClockMs(); }

  // Ends the running gamemode when a console line or a script asked for it. Between gamemodes the
  // next one is chosen already, so the request is only taken back.
  void ServeGameModeExitRequest();
  void StartGameMode(bool loadFilterScripts);
  void EndGameMode();
  void RestartGameMode();
  void LoadFilterScripts();
  // What a newly joined player is sent.
  void InitPlayerWorld(PlayerIndex player);
  // The class's index, or `kClassCapacity` when the table is full.
  int AddPlayerClass(const SpawnInfo& spawn);
  void LoadBanList() { bans_.LoadBanList(); }

  // Sending to clients. The RPC forms send nothing while there are no players.
  bool SendRpcToPlayer(RpcId id, const net::BitStream& parameters, int player,
                       uint8_t channel) override;
  void SendRpcToAll(RpcId id, const net::BitStream& parameters, PlayerIndex except,
                    uint8_t channel) override;
  void SendRpcToPlayerStreamers(RpcId id, const net::BitStream& parameters, PlayerIndex player,
                                uint8_t channel) override;
  void SendRpcToVehicleStreamers(RpcId id, const net::BitStream& parameters, VehicleIndex vehicle,
                                 PlayerIndex except, uint8_t channel) override;
  void SendPacketToPlayer(const net::BitStream& packet, PlayerIndex player) override;
  void BroadcastPacket(const net::BitStream& packet);
  void SendSyncToPlayerStreamers(const net::BitStream& packet, PlayerIndex player,
                                 bool thin) override;
  void SendSyncToVehicleStreamers(const net::BitStream& packet, VehicleIndex vehicle,
                                  PlayerIndex except) override;
  // Whether a receiver at this squared distance skips a thinned packet: about half of them from
  // 250 on.
  static bool ThinOutBySquaredDistance(float squaredDistance);
  // Cut to 1023 characters.
  [[gnu::format(printf, 4, 5)]] void SendMessageToPlayer(PlayerIndex player, uint32_t colour,
                                                         const char* format, ...);
  void SendMessageTextToPlayer(PlayerIndex player, uint32_t colour, std::string_view text);
  [[gnu::format(printf, 3, 4)]] void SendMessageToAll(uint32_t colour, const char* format, ...);
  void SendGameSettings(PlayerIndex player);
  void SetWorldTime(uint8_t hour);
  void SetWeather(uint8_t weather) override;
  void SetGravity(float gravity) override;
  void SendPlayerText(int playerId, std::string_view text) override;

  // What the world asks of the game besides the sends.
  float StreamDistance() const override;
  int StreamRateMs() const override;
  int ChatLogging() const override;
  EventReceiver* FilterScriptEvents() override;
  EventReceiver* GameModeEvents() override;

  // What the console asks of the game.
  NetServerInterface& Net() override { return *net_; }
  BanList& Bans() override { return bans_; }
  bool IsPlayerConnected(int playerId) const override;
  std::string PlayerName(int playerId) const override;
  void KickPlayer(int playerId) override;
  std::optional<std::string> NextGameModeName() override { return rotation_.NextGameModeName(); }
  bool SelectGameMode(const std::string* name) override { return rotation_.SelectGameMode(name); }
  void SendMessageToAll(uint32_t colour, std::string_view text) override;
  bool LoadFilterScript(const std::string& name) override;
  bool UnloadFilterScript(const std::string& name) override;
  void WhenFilterScriptIdle(const std::string& name, std::function<void()> action) override;
  int FilterScriptsOnRconCommand(std::string_view line) override;
  std::optional<int> GameModeOnRconCommand(std::string_view line) override;

  // What the plug-ins ask of the game.
  GameServer* Game() override { return this; }
  NetServerInterface* NetServer() override { return net_.get(); }
  int CallFilterScriptPublic(const char* name) override;
  int CallGameModePublic(const char* name) override;
  bool LoadFilterScriptFromMemory(const char* name, const void* image) override;
  bool UnloadFilterScriptByName(const char* name) override;

  // Null before the first gamemode and after the game is torn down.
  GameScripts* Scripts() { return scripts_.get(); }

  // The network thread reads it: queries are answered only while a gamemode runs.
  GameState State() const { return state_; }
  bool IsGameModeRunning() const override { return state_ == GameState::Running; }
  // Null while the game has no player pool.
  const QueryPlayers* Players() const override;
  // Ticks in the last whole second.
  int TickRate() const { return tickRate_; }
  double UptimeSeconds() const { return uptimeSeconds_; }
  const std::string& ModePath() const { return rotation_.ModePath(); }

  // The connected bots as the challenge judge reads them on the network thread: the count after
  // the last join or leave that the main thread has seen. The join counts them again.
  int ConnectedNpcs() const { return connectedNpcs_.load(std::memory_order_relaxed); }
  void RecountNpcs();
  // The `bind` address, fixed before the network starts; any thread may read it.
  std::optional<uint32_t> BoundAddress() const { return boundAddress_; }

  int classCount = 0;
  std::array<SpawnInfo, kClassCapacity> classes{};

  // The bot programs that scripts started; collected as they end.
  ChildPrograms npcPrograms;

 private:
  bool StartNetwork();
  template <typename Pool>
  void MakePool(std::unique_ptr<Pool>& pool);
  void ProcessPackets();
  void DispatchPacket(const Packet& packet);

  // One handler per message id. Each takes the whole packet; the report itself starts behind the
  // id (see `ReportBody`).
  void HandleNewIncomingConnection(const Packet& packet);
  void HandleDisconnection(const Packet& packet);
  void HandleConnectionLost(const Packet& packet);
  void HandleModifiedPacket(const Packet& packet);
  // The network layer never hands up this notice; kept for the day it does.
  void HandleRemotePortRefused(const Packet& packet);
  void HandleVehicleSync(const Packet& packet);
  void HandleRconCommand(const Packet& packet);
  void HandleAimSync(const Packet& packet);
  void HandleWeaponsUpdate(const Packet& packet);
  void HandleStatsUpdate(const Packet& packet);
  void HandleBulletSync(const Packet& packet);
  void HandlePlayerSync(const Packet& packet);
  void HandleUnoccupiedSync(const Packet& packet);
  void HandleTrailerSync(const Packet& packet);
  void HandlePassengerSync(const Packet& packet);
  void HandleSpectatorSync(const Packet& packet);
  // The player who sent a report that the game takes now, held across the report's events; null
  // when there is none.
  std::shared_ptr<Player> ReportingPlayer(const Packet& packet) const;
  // Whether the pool still has this very player, whom a script may have removed.
  bool StillHolds(const std::shared_ptr<Player>& player) const;
  // `OnPlayerUpdate` may keep a stored report from being relayed.
  void ApplyUpdateVeto(const std::shared_ptr<Player>& player);
  // The milliseconds that the timers move on by; the fractions add up over the ticks.
  int TimerMs(int64_t elapsedUs);
  // To the link of the player's slot, with the reliability given; the caller knows he is there.
  bool SendRpcTo(RpcId id, const net::BitStream& parameters, PlayerIndex player,
                 PacketReliability reliability, uint8_t channel);
  // Sends to the chosen recipients; nothing when there are none.
  void SendRpcToRecipients(RpcId id, const net::BitStream& parameters,
                           PacketReliability reliability, uint8_t channel,
                           std::span<const uint16_t> recipients);
  void SendSyncToRecipients(const net::BitStream& packet, std::span<const uint16_t> recipients);
  // The connected players that `take` keeps.
  template <typename Take>
  std::span<const uint16_t> ChooseRecipients(Take take);
  // Those of the candidates that `take` keeps.
  template <typename Take>
  std::span<const uint16_t> ChooseAmong(std::span<const PlayerIndex> candidates, Take take);
  // Who has the player or the vehicle streamed in, in `watchers_`.
  std::span<const PlayerIndex> PlayerWatchers(PlayerIndex player);
  std::span<const PlayerIndex> VehicleWatchers(VehicleIndex vehicle);

  GameNetHost netHost_;
  // The query port's remote console and the in-game login share it.
  LoginGuard logins_;
  QueryResponder queries_;
  std::unique_ptr<::NetServer> net_;
  BanList bans_;
  std::function<std::unique_ptr<GameScripts>(GameServer&)> makeScripts_;
  std::unique_ptr<GameScripts> scripts_;
  std::function<void()> pluginTicks_;
  std::atomic<int> connectedNpcs_{0};
  std::optional<uint32_t> boundAddress_;
  // The recipients of one send, kept so that a send allocates nothing.
  std::array<uint16_t, kPlayerCapacity> recipients_{};
  std::array<uint16_t, kPlayerCapacity> watchers_{};
  GameModeRotation rotation_;
  Announcer announcer_;
  FrameTimer frameTimer_;
  bool ready_ = false;
  bool networkStarted_ = false;
  std::atomic<GameState> state_{GameState::BeforeFirstGameMode};

  // The load benchmark's figures of the network thread, in the log once a second.
  const bool isLoggingNetwork_;
  NetTime tickWindowStart_ = 0;
  int ticksInWindow_ = 0;
  int tickRate_ = 0;
  int64_t timerRemainderUs_ = 0;
  double uptimeSeconds_ = 0;
  float pauseSeconds_ = 0;
};

// Null until the game is whole, and again once it is being torn down.
GameServer* TheGame();
void SetTheGame(GameServer* game);
