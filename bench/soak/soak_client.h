// One player slot of the soak, which lives many lives: a game client on its own loopback address
// joins, chooses a class, spawns, walks about reporting, sends a mix of chat, commands, class
// requests, deaths, dialog answers and other actions, and after a while vanishes: with a notice,
// by falling silent until the server times it out, or by coming straight back from the same
// address and port. Gamemode changes send it back to the class choice, as they do a real client.
// It is owned and stepped by one worker thread; the run reads only the shared counters.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "bench_clock.h"
#include "link_simulator.h"
#include "support/net/game_client.h"

// What every slot adds to; any thread may read it.
struct SoakCounters {
  std::atomic<uint64_t> connects{0};
  std::atomic<uint64_t> joins{0};  // Game settings received after the join request.
  std::atomic<uint64_t> joinsRefused{0};
  std::atomic<uint64_t> spawns{0};
  std::atomic<uint64_t> respawnsAfterGameMode{0};
  std::atomic<uint64_t> reports{0};
  std::atomic<uint64_t> actions{0};
  std::atomic<uint64_t> dialogsAnswered{0};
  std::atomic<uint64_t> leftWithNotice{0};
  std::atomic<uint64_t> fellSilent{0};
  std::atomic<uint64_t> reconnectedAtOnce{0};
  std::atomic<uint64_t> closedByServer{0};
  // By the id of the message that closed the link.
  std::array<std::atomic<uint64_t>, 256> closedWith{};
  // Lives that never got as far as playing within the limit, and were given up, by the stage at
  // which they stood.
  std::atomic<uint64_t> stuck{0};
  std::array<std::atomic<uint64_t>, 8> stuckAt{};
};

struct SoakShared {
  const BenchClock& clock;
  uint16_t serverPort;
  SoakCounters counters;
  // Simulated between each client and the server, unless it is bare loopback.
  LinkConditions link;
  // The soak's links have no window and never rise.
  std::atomic<int64_t> noWindow{INT64_MAX};
};

class SoakClient {
 public:
  SoakClient(SoakShared& shared, int number, std::string address);
  ~SoakClient();

  SoakClient(const SoakClient&) = delete;
  SoakClient& operator=(const SoakClient&) = delete;

  // Receives, answers and acts on whatever is due.
  void Step(int64_t nowUs);
  // Leaves for good, with a notice or in silence.
  void Finish();
  bool IsPlaying() const { return stage_ == Stage::Playing; }
  static const char* StageName(size_t stage);

 private:
  enum class Stage {
    Resting,  // No client: between two lives.
    Connecting,
    Joining,
    ChoosingClass,
    AskingToSpawn,
    Playing,
    Dead,
    BetweenGameModes,
  };
  enum class Ending { Notice, Silence, Reconnect };

  void BeginLife(int64_t nowUs, uint16_t localPort);
  // Receives, answers and resends, through the simulated link where there is one.
  void Pump(int64_t nowUs);
  // What the client has sent that is still on its way goes out at once, as a client's last
  // datagrams before it goes still arrive.
  void FlushLink();
  void EndLife(int64_t nowUs);
  void Rest(int64_t nowUs, int64_t forUs);
  bool HandleMessage(const MessageView& message);
  void ChooseClass();
  void Act(int64_t nowUs);
  void SendReport(int64_t nowUs);
  void SendText(uint8_t rpc, std::string_view text, bool isCommand);
  int64_t Between(int64_t lowUs, int64_t highUs);

  SoakShared& shared_;
  const int number_;
  const std::string address_;
  std::mt19937 random_;
  std::unique_ptr<GameClient> client_;
  std::optional<LinkSimulator> link_;  // One for each life.
  int lives_ = 0;
  Stage stage_ = Stage::Resting;
  Ending ending_ = Ending::Notice;
  int64_t restUntilUs_ = 0;
  int64_t lifeStartUs_ = 0;
  int64_t lifeEndUs_ = 0;
  int64_t nextReportUs_ = 0;
  int64_t nextActionUs_ = 0;
  int64_t respawnUs_ = 0;
  int64_t nowUs_ = 0;
  bool hasSpawned_ = false;  // In this life.
  bool hasGameModeEnded_ = false;
  int dialog_ = -1;  // Shown and not yet answered.
};
