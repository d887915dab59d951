// One run of the load benchmark: it starts the optimised server with the load gamemode, measures
// it idle, lets the clients join group by group, waits for the links' flow control to open up,
// measures a window, and times the send baseline against what the clients received in it. The
// server is killed and its folder removed when the run ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

#include "send_baseline.h"

struct RunPlan {
  int players = 1000;
  int groupSize = 50;
  int measureSeconds = 20;
  int idleSeconds = 8;
  int maxWarmupSeconds = 60;
  int workers = 4;
  int reportsPerSecond = 30;
  // Above 0, no measurement: for this long clients join, play and vanish at random, the remote
  // console changes the gamemode and reloads a filterscript, and queries flood in; then SIGTERM.
  int churnSeconds = 0;
};

struct RunFigures {
  RunPlan plan;
  std::string failure;  // Empty when the run got as far as its figures.

  double idleCpuPercent = 0;
  double idleLoadAverage = 0;
  double joinSeconds = 0;
  double warmupSeconds = 0;
  bool hasFlowOpened = false;
  double windowSeconds = 0;

  uint64_t reportsInWindow = 0;
  uint64_t relaysDue = 0;
  uint64_t relaysReceived = 0;
  int lostClients = 0;    // Closed by the server, or never playing.
  int silentClients = 0;  // Playing, but without a single relay in the window.
  int leaveLines = 0;     // "[part]" lines of the server's log.
  // Of the players whose relays each client received in the window.
  size_t fewestSenders = 0;
  double meanSenders = 0;
  double latencyP50Ms = 0;
  double latencyP99Ms = 0;
  double latencyP999Ms = 0;

  int tickRateMin = 0;
  double tickRateMean = 0;
  // Of the seconds in the window, by the gamemode: the reports that a tick took in after the same
  // player's last one, which only the later one of is relayed, and the longest time from one tick
  // to the next.
  uint64_t reportsFolded = 0;
  int longestTickMs = 0;
  // By the server's line: the longest cycle of the network thread, its rest left out, and the
  // fewest and most bits a second that flow control allowed any link, looked at once a second
  // (-1 when none was connected).
  double longestCycleMs = 0;
  double fewestLinkKbps = -1;
  double mostLinkKbps = -1;
  // The fewest and most send lanes that the network thread used, by the same line.
  long long fewestSendLanes = 0;
  long long mostSendLanes = 0;
  // At the server's socket, from /proc/net/udp.
  uint64_t receiveDrops = 0;
  double serverCpuSeconds = 0;
  double residentStartMb = 0;
  double residentEndMb = 0;
  double peakResidentMb = 0;
  BaselineFigures baseline;
  double baselineReceivedShare = 0;

  double driverCpuSeconds = 0;
  double busiestWorkerCpuShare = 0;  // Of one core, over the window.
  double loadAverage = 0;            // The mean of the samples in the window.

  // Of a churn: what the server held after its first minute, and at the end.
  double churnFirstMinuteMb = 0;
  double churnEndMb = 0;
  int churnAdminCommands = 0;
};

// `image` is the gamemode's compiled image.
RunFigures RunLoad(const RunPlan& plan, const std::string& image);

// Set from a signal handler: the run in progress gives up, cleans up and fails with this.
void AbandonRuns();
inline constexpr char kAbandoned[] = "abandoned";
