// One simulated player of the load benchmark: a game client on its own address that joins, spawns,
// then walks round its group's centre, reports on foot at a steady rate and says a numbered chat
// line every five seconds, which every member of his group must hear once and in order. Where the
// run simulates the internet, his datagrams both ways go through a link simulator. It stamps each
// report with its send time in the animation word, which the relay carries unchanged, and so
// knows from every relay it receives how long the road through the server took. It is owned and
// pumped by one worker thread; the run reads its figures only once the worker has let go of them.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_clock.h"
#include "link_simulator.h"
#include "support/net/game_client.h"

// What all clients of a run share; the run owns it and changes it only through the atomics.
struct LoadShared {
  LoadShared(const BenchClock& runClock, int64_t reportInterval)
      : clock(runClock), reportIntervalUs(reportInterval) {}

  const BenchClock& clock;
  int64_t reportIntervalUs;
  // Reports sent, and relays stamped, in [start, end) are measured; datagrams that arrive then are
  // recorded for the baseline.
  std::atomic<int64_t> windowStartUs{INT64_MAX};
  std::atomic<int64_t> windowEndUs{INT64_MAX};
  // The clients of the groups below it may join.
  std::atomic<int> releasedGroups{0};
  // Clients leave and join again at random.
  bool isChurning = false;
  // Simulated between each client and the server, unless it is bare loopback.
  LinkConditions link;
  // Each asks the gamemode, through client 0's chat, to print the server's statistics.
  std::atomic<int> statisticsRequests{0};
  // By player id, the number of the client that holds it, plus 1; 0 for none.
  std::array<std::atomic<int>, 1000> numberOfPlayer{};
};

// A chat line goes to every player within the chat radius, the sender too, and so to his group.
inline constexpr int64_t kChatIntervalUs = 5'000'000;
// Of a run's chat lines, those past this many from one sender are not checked.
inline constexpr int kMostCheckedChatLines = 512;

// Send-to-arrival times, in buckets of 20 microseconds up to five seconds.
class LatencyHistogram {
 public:
  void Add(int64_t microseconds);
  void Merge(const LatencyHistogram& other);
  uint64_t Count() const { return count_; }
  // The time below which `fraction` of the samples lie, in milliseconds.
  double PercentileMs(double fraction) const;

 private:
  static constexpr int64_t kBucketUs = 20;
  static constexpr size_t kBuckets = 250'000;  // The last one takes everything longer.
  std::vector<uint64_t> buckets_ = std::vector<uint64_t>(kBuckets + 1);
  uint64_t count_ = 0;
};

// Of the chat lines that reached the clients: those again, those after a later one of the same
// sender, and those from a player outside the receiver's group.
struct ChatFaults {
  uint64_t duplicated = 0;
  uint64_t outOfOrder = 0;
  uint64_t strays = 0;

  void Add(const ChatFaults& other) {
    duplicated += other.duplicated;
    outOfOrder += other.outOfOrder;
    strays += other.strays;
  }
};

// Of the server's reliable messages that reached the driver in the window: first copies, copies
// again, those again of which an earlier copy had not been lost on the way, and of these those
// that came before the client's acknowledgement of it could have reached the server.
struct CopyFigures {
  uint64_t firstCopies = 0;
  uint64_t resends = 0;
  uint64_t needless = 0;
  uint64_t premature = 0;

  void Add(const CopyFigures& other) {
    firstCopies += other.firstCopies;
    resends += other.resends;
    needless += other.needless;
    premature += other.premature;
  }
};

// Figures that a worker sums over its clients.
struct ClientFigures {
  uint64_t reportsSent = 0;  // In all, for the warm-up.
  uint64_t relaysReceived = 0;
  uint64_t reportsInWindow = 0;
  uint64_t relaysInWindow = 0;
  uint64_t discarded = 0;
  LatencyHistogram latency;
  // The same less the halves of the sender's and the receiver's simulated round trips.
  LatencyHistogram excess;

  // Those missing are counted once the run is over.
  uint64_t chatReceived = 0;
  ChatFaults chat;
  CopyFigures copies;
};

// The round trip that the simulator gave a link in the second before `atUs`: its datagrams' mean
// delay each way, the jitter and the holding back included.
struct RoundTripSample {
  int64_t atUs;
  double roundTripMs;
};

class LoadClient {
 public:
  enum class Stage { Waiting, Connecting, Joining, ChoosingClass, AskingToSpawn, Playing, Lost };

  LoadClient(PlayerID server, const std::string& address, int number, int group, int placeInGroup,
             int groupSize, LoadShared& shared);

  LoadClient(const LoadClient&) = delete;
  LoadClient& operator=(const LoadClient&) = delete;

  int Descriptor() const { return client_->Socket().Descriptor(); }
  PlayerID Address() const { return client_->Address(); }
  int Group() const { return group_; }
  int Number() const { return number_; }
  // The id that the server gave him, once he is connected.
  uint16_t PlayerId() const { return client_->PlayerIndex(); }
  Stage CurrentStage() const { return stage_; }

  // Begins the handshake.
  void Start();
  // For the churn: a client that has played its while, or has waited too long to join, leaves
  // and joins again on a fresh socket, which has a descriptor of its own.
  bool IsDueToLeave(int64_t nowUs) const;
  void Rejoin(int64_t nowUs);
  // Feeds what the socket holds to the client, or throws it away, and records the sizes of the
  // datagrams that arrive inside the window.
  void Receive(int64_t nowUs, bool isDiscarding, ClientFigures& figures);
  // Acknowledges, resends and moves through the join when a step is due.
  void Tend();
  // Sends the next report when it is due; the time of the next one, or INT64_MAX when it plays not.
  int64_t ReportWhenDue(int64_t nowUs, ClientFigures& figures);
  // Sends the next chat line when it is due; the time of the next one, or INT64_MAX.
  int64_t ChatWhenDue(int64_t nowUs);
  // Lets through the simulated link what has become due either way; the time when more will be,
  // or INT64_MAX. Nothing on bare loopback.
  int64_t ReleaseWhenDue(int64_t nowUs, ClientFigures& figures);

  // The datagrams received in the window, by size in bytes.
  const std::vector<uint16_t>& WindowDatagramSizes() const { return windowSizes_; }
  uint64_t RelaysInWindow() const { return relaysInWindow_; }
  // How many players the relays in the window came from.
  size_t SendersInWindow() const { return sendersInWindow_.count(); }
  // The numbers of his chat lines that went out in the window: [first, end).
  int FirstChatInWindow() const { return firstChatInWindow_; }
  int EndOfChatInWindow() const { return endOfChatInWindow_; }
  // Whether the line `line` of the player at `place` of his group reached him.
  bool HasChatLine(int place, int line) const {
    return line >= 0 && line < kMostCheckedChatLines && chatSeen_[static_cast<size_t>(place)][line];
  }
  // What the link simulator did to the datagrams of the whole run, each way; nothing on loopback.
  std::optional<LegFigures> LinkFigures(LinkSimulator::Direction direction) const {
    if (!link_) return std::nullopt;
    return link_->Figures(direction);
  }
  // Once a second while the link is simulated.
  const std::vector<RoundTripSample>& RoundTrips() const { return roundTrips_; }

 private:
  void MakeGameClient();
  bool IsInWindow(int64_t nowUs) const;
  bool HandleMessage(const MessageView& message);
  void HandleRelay(const MessageView& message);
  void HandleRpc(const ReceivedRpc& rpc);
  void HandleChat(const ReceivedRpc& rpc);
  // Sets the first chat line due, once he plays and stands in his group.
  void StartChatting();
  void SendReport(int64_t nowUs);
  // Counts the reliable messages of a datagram from the server, and their copies; `arrivalUs` is
  // when it reaches the client, or nothing when the link loses it.
  void CountCopies(int64_t nowUs, std::span<const uint8_t> datagram,
                   std::optional<int64_t> arrivalUs, ClientFigures& figures);
  void DeliverDatagram(std::span<const uint8_t> datagram, ClientFigures& figures);

  struct Copies {
    int64_t lastTakenUs;
    int64_t firstArrivalUs;  // INT64_MAX while every copy was lost.
  };

  const PlayerID server_;
  const std::string address_;
  std::unique_ptr<GameClient> client_;
  LoadShared& shared_;
  const int number_;
  const int group_;
  const int placeInGroup_;
  const int groupSize_;
  Stage stage_ = Stage::Waiting;
  int64_t nextReportUs_ = INT64_MAX;
  std::minstd_rand random_;
  int64_t leaveAtUs_ = INT64_MAX;

  // Valid while `Receive` runs.
  int64_t receiveTimeUs_ = 0;
  ClientFigures* figures_ = nullptr;
  uint64_t relaysInWindow_ = 0;
  std::bitset<1000> sendersInWindow_;
  std::vector<uint16_t> windowSizes_;

  std::optional<LinkSimulator> link_;
  int64_t nextRoundTripSampleUs_ = 0;
  std::vector<RoundTripSample> roundTrips_;
  // By message number, of the server's reliable messages of the last seconds.
  std::unordered_map<uint16_t, Copies> copies_;
  int64_t nextCopiesPruneUs_ = 0;
  std::vector<uint8_t> wireScratch_;
  std::vector<WireAckRange> acksScratch_;

  // Once the server holds him in his group, as a group mate's relay shows.
  bool isInGroup_ = false;
  int64_t nextChatUs_ = INT64_MAX;
  int nextChatLine_ = 0;
  int statisticsRequestsSent_ = 0;
  int firstChatInWindow_ = -1;
  int endOfChatInWindow_ = -1;
  // By the sender's place in the group: the lines seen, and the latest one.
  std::vector<std::bitset<kMostCheckedChatLines>> chatSeen_;
  std::vector<int> latestChatLine_;
};
