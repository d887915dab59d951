// One simulated player of the load benchmark: a game client on its own loopback address that joins,
// spawns, then walks round its group's centre and reports on foot at a steady rate. It stamps each
// report with its send time in the animation word, which the relay carries unchanged, and so
// knows from every relay it receives how long the road through the server took. It is owned and
// pumped by one worker thread; the run reads its figures only once the worker has let go of them.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "support/net/game_client.h"

// What all clients of a run share; the run owns it and changes it only through the atomics.
struct LoadShared {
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
};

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

// Figures that a worker sums over its clients.
struct ClientFigures {
  uint64_t reportsSent = 0;  // In all, for the warm-up.
  uint64_t relaysReceived = 0;
  uint64_t reportsInWindow = 0;
  uint64_t relaysInWindow = 0;
  uint64_t discarded = 0;
  LatencyHistogram latency;
};

class LoadClient {
 public:
  enum class Stage { Waiting, Connecting, Joining, ChoosingClass, AskingToSpawn, Playing, Lost };

  LoadClient(uint16_t serverPort, const std::string& address, int number, int group,
             int placeInGroup, int groupSize, LoadShared& shared);

  LoadClient(const LoadClient&) = delete;
  LoadClient& operator=(const LoadClient&) = delete;

  int Descriptor() const { return client_->Socket().Descriptor(); }
  PlayerID Address() const { return client_->Address(); }
  int Group() const { return group_; }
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

  // The datagrams received in the window, by size in bytes.
  const std::vector<uint16_t>& WindowDatagramSizes() const { return windowSizes_; }
  uint64_t RelaysInWindow() const { return relaysInWindow_; }
  // How many players the relays in the window came from.
  size_t SendersInWindow() const { return sendersInWindow_.count(); }

 private:
  bool HandleMessage(const MessageView& message);
  void HandleRelay(const MessageView& message);
  void HandleRpc(uint8_t id);
  void SendReport(int64_t nowUs);

  const uint16_t serverPort_;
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
};
