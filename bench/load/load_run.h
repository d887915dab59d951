// One run of the load benchmark: it starts the optimised server with the load gamemode, measures
// it idle, lets the clients join group by group, waits for the links' flow control to open up,
// measures a window, and times the send baseline against what the clients received in it. The
// server is killed and its folder removed when the run ends, however it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link_simulator.h"
#include "load_client.h"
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
  // Between each client and the server; bare loopback when its name is empty.
  LinkConditions link;
  // Above 0, the server sits behind an uplink capped at this many megabits a second.
  int uplinkMbit = 0;
  // The gamemode also reads ten players' network statistics in every tick.
  bool isReadingStatistics = false;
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
  // Of the server's datagrams that reached the clients in the window: their payload, and that
  // with the UDP, IP and Ethernet headers that a link carries.
  double receivedPayloadBits = 0;
  double receivedWireBits = 0;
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
  // The datagrams that the system refused the server in the window, by the same line.
  long long refusedDatagrams = 0;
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

  // The chat lines: deliveries due (each line of the window to each member of the sender's group,
  // the sender too), received of those, missing, and, of all lines, those again, out of order and
  // outside the group.
  uint64_t chatDue = 0;
  uint64_t chatDelivered = 0;
  uint64_t chatMissing = 0;
  ChatFaults chat;
  CopyFigures copies;
  // The server's own count of the reliable messages it resent in the window, from its statistics.
  std::optional<uint64_t> serverResends;
  // The report-to-relay time less the two legs' simulated round trips' halves.
  double excessP99Ms = 0;
  // The server's ping against the simulated round trip: the players whose every reading in the
  // window lay within 10% + 10 ms of it, of those read; the widest miss; and, where the round trip
  // rises, the players whose readings from 10 s after the rise lay within 10% of the new one.
  int pingPlayersRead = 0;
  int pingPlayersWithin = 0;
  double pingMeanMissMs = 0;  // Over the readings.
  double pingWorstMissMs = 0;
  int pingPlayersAfterRise = 0;
  int pingPlayersRisen = 0;
  // Of the server's namespace (the machine's, on loopback), UDP's counts in the window.
  std::optional<uint64_t> sendBufferErrors;
  std::optional<uint64_t> receiveBufferErrors;
  // What the link simulator did to the datagrams of the whole run, each way.
  LegFigures linkOut;
  LegFigures linkIn;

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
