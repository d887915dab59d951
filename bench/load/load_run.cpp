#include "load_run.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "client_worker.h"
#include "load_client.h"
#include "load_layout.h"
#include "process_probe.h"
#include "server/network_log.h"
#include "server_lines.h"
#include "support/script/script_builder.h"
#include "support/server/query_client.h"
#include "support/server/server_process.h"
#include "uplink.h"

namespace {

constexpr auto kSampleInterval = std::chrono::milliseconds(250);
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kGroupInterval = std::chrono::seconds(1);
constexpr int kJoinLimitSeconds = 60;
// The warm-up ends after this many seconds in a row in which nearly every relay came.
constexpr int kSteadySecondsWanted = 3;
constexpr double kSteadyShare = 0.999;
// Relays and chat lines still on their way when the window closes are waited for this long: a
// chat line lost on a long link comes only once resent, perhaps more than once.
constexpr auto kStragglerWait = std::chrono::seconds(3);
constexpr auto kPingReadInterval = std::chrono::seconds(1);
// The gamemode's answer with the server's statistics takes a round trip, or more when lost.
constexpr auto kStatisticsWait = std::chrono::seconds(3);
// The server's ping of a player is within this of the simulated round trip...
constexpr double kPingShare = 0.1;
constexpr double kPingMarginMs = 10;
// ... in the round trip's last seconds before the reading, which shows pings up to a second old.
constexpr int64_t kPingTruthSpanUs = 3'000'000;
// After a rise, readings this long after it count.
constexpr int64_t kPingSettleUs = 10'000'000;
constexpr int kAddressesPerBlock = 250;
// A gamemode change pauses the game for a while, so a third of the commands make one.
constexpr auto kChurnCommandInterval = std::chrono::seconds(15);
constexpr auto kChurnReportInterval = std::chrono::seconds(10);

std::atomic<bool> isAbandoned{false};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Client n stands on 127.1.b.h, each on an address of his own, away from the server's 127.0.0.1.
std::string ClientAddress(int number) {
  return "127." + std::to_string(1 + number / (kAddressesPerBlock * kAddressesPerBlock)) + "." +
         std::to_string(number / kAddressesPerBlock % kAddressesPerBlock) + "." +
         std::to_string(number % kAddressesPerBlock + 1);
}

int CountLines(const std::string& log, std::string_view text) {
  int count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

void Pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

// "load gamemode: ping 12 47", read back with the time at which the driver read it.
struct PingReading {
  int playerId;
  int pingMs;
  int64_t readUs;
};

std::string SiblingPath(const std::string& path, const std::string& name) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

class Run {
 public:
  // `uplink`, where given, holds the namespaces that the server and the driver run in.
  Run(const RunPlan& plan, const std::string& image, Uplink* uplink)
      : plan_(plan), image_(image), uplink_(uplink) {
    figures_.plan = plan;
    shared_.link = plan.link;
  }

  RunFigures Go() {
    if (plan_.churnSeconds > 0) {
      if (StartServer() && Join()) Churn();
      return figures_;
    }
    if (!StartServer() || !MeasureIdle() || !Join() || !WarmUp() || !Measure()) {
      return figures_;
    }
    TimeBaseline();
    return figures_;
  }

 private:
  bool Fail(std::string why) {
    figures_.failure = std::move(why);
    return false;
  }

  PlayerID ServerAddress() const {
    return MakePlayerID(uplink_ ? Uplink::kServerAddress : "127.0.0.1", server_.Port());
  }

  bool StartServer() {
    const std::string image =
        plan_.isReadingStatistics ? SiblingPath(image_, kStatsImageName) : image_;
    const std::string contents = ReadFile(image);
    if (contents.empty()) return Fail("no gamemode image at " + image);
    server_.Write("gamemodes/load.amx", contents);
    // Each chat line would otherwise be a line of the log.
    std::string lines = "announce 0\nmaxplayers 1000\ngamemode0 load 1\nchatlogging 0\n";
    if (plan_.churnSeconds > 0) {
      server_.Write("filterscripts/churn.amx", ChurnFilterScript());
      lines += "filterscripts churn\n";
    }
    server_.Configure(lines);
    setenv(kNetworkLogVariable, "1", /*overwrite=*/1);
    if (uplink_ && !uplink_->EnterServerSide()) return Fail("the server's namespace is gone");
    server_.Start();
    if (uplink_ && !uplink_->EnterDriverSide()) return Fail("the driver's namespace is gone");
    if (!server_.WaitForLog(kGameModeReadyLine, kStartLimit))
      return Fail("the server never started");
    return true;
  }

  bool MeasureIdle() {
    const std::optional<ProcessReading> before = ReadProcess(server_.Pid());
    const auto start = std::chrono::steady_clock::now();
    Pause(std::chrono::seconds(plan_.idleSeconds));
    const std::optional<ProcessReading> after = ReadProcess(server_.Pid());
    if (!before || !after) return Fail("the server ended while idle");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures_.idleCpuPercent = 100 * (after->cpuSeconds - before->cpuSeconds) / seconds;
    figures_.idleLoadAverage = LoadAverage();
    return !isAbandoned || Fail(kAbandoned);
  }

  bool Join() {
    for (int number = 0; number < plan_.players; ++number) {
      clients_.push_back(std::make_unique<LoadClient>(
          ServerAddress(), uplink_ ? Uplink::ClientAddress(number) : ClientAddress(number), number,
          number / plan_.groupSize, number % plan_.groupSize, plan_.groupSize, shared_));
    }
    const int workerCount = std::clamp(plan_.players / 25, 1, plan_.workers);
    std::vector<std::vector<LoadClient*>> shares(static_cast<size_t>(workerCount));
    for (size_t i = 0; i < clients_.size(); ++i)
      shares[i % shares.size()].push_back(clients_[i].get());
    for (std::vector<LoadClient*>& share : shares) {
      workers_.push_back(std::make_unique<ClientWorker>(std::move(share), shared_));
    }

    // A group sets out every second, whether or not the one before has spawned yet: a join
    // takes seconds while the new links' flow control opens up.
    const auto start = std::chrono::steady_clock::now();
    const int groups = (plan_.players + plan_.groupSize - 1) / plan_.groupSize;
    const auto limit = start + kGroupInterval * groups + std::chrono::seconds(kJoinLimitSeconds);
    while (PlayingCount() < plan_.players) {
      const auto now = std::chrono::steady_clock::now();
      const auto released = std::min<int64_t>(groups, (now - start) / kGroupInterval + 1);
      shared_.releasedGroups.store(static_cast<int>(released), std::memory_order_relaxed);
      if (isAbandoned) return Fail(kAbandoned);
      if (!server_.IsRunning()) return Fail("the server ended during the join");
      if (now > limit) {
        return Fail("the clients did not join within " + std::to_string(kJoinLimitSeconds) +
                    " s of the last group's start: " + std::to_string(PlayingCount()) + " of " +
                    std::to_string(plan_.players) + " playing");
      }
      Pause(std::chrono::milliseconds(20));
    }
    figures_.joinSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
  }

  // Racy by design: a stage is read while its worker may change it, which only delays the count.
  int PlayingCount() const {
    int count = 0;
    for (const auto& client : clients_) {
      count += client->CurrentStage() == LoadClient::Stage::Playing ? 1 : 0;
    }
    return count;
  }

  uint64_t ReportsSent() const {
    uint64_t sum = 0;
    for (const auto& worker : workers_) sum += worker->ReportsSent();
    return sum;
  }

  uint64_t RelaysReceived() const {
    uint64_t sum = 0;
    for (const auto& worker : workers_) sum += worker->RelaysReceived();
    return sum;
  }

  bool WarmUp() {
    const auto start = std::chrono::steady_clock::now();
    const auto recipients = static_cast<double>(plan_.groupSize - 1);
    uint64_t reports = ReportsSent();
    uint64_t relays = RelaysReceived();
    int steadySeconds = 0;
    for (int second = 0; second < plan_.maxWarmupSeconds; ++second) {
      Pause(std::chrono::seconds(1));
      if (isAbandoned) return Fail(kAbandoned);
      if (!server_.IsRunning()) return Fail("the server ended during the warm-up");
      const uint64_t nowReports = ReportsSent();
      const uint64_t nowRelays = RelaysReceived();
      const double due = static_cast<double>(nowReports - reports) * recipients;
      const double share = due > 0 ? static_cast<double>(nowRelays - relays) / due : 0;
      reports = nowReports;
      relays = nowRelays;
      steadySeconds = share >= SteadyShare() ? steadySeconds + 1 : 0;
      if (steadySeconds >= kSteadySecondsWanted) {
        figures_.hasFlowOpened = true;
        break;
      }
    }
    figures_.warmupSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
  }

  // Of the relays due, what comes when flow control has opened up: all but what the simulated
  // links lose either way and what they hold back behind a later one, which is rightly dropped.
  double SteadyShare() const {
    const double through = 1 - plan_.link.lossEachWay;
    return kSteadyShare * through * through * (1 - plan_.link.reorderShare);
  }

  void ReadPings(size_t& logOffset) {
    const std::string log = server_.Log();
    const int64_t nowUs = shared_.clock.NowUs();
    std::string_view rest = std::string_view(log).substr(std::min(logOffset, log.size()));
    // Only whole lines; the last may still be being written.
    const size_t end = rest.rfind('\n');
    if (end == std::string_view::npos) return;
    rest = rest.substr(0, end + 1);
    logOffset += rest.size();
    for (size_t at = rest.find(kPingLinePrefix); at != std::string_view::npos;
         at = rest.find(kPingLinePrefix, at + 1)) {
      PingReading reading{-1, -1, nowUs};
      const std::string line(rest.substr(at, rest.find('\n', at) - at));
      if (std::sscanf(line.c_str(), kPingLineFormat, &reading.playerId, &reading.pingMs) == 2 &&
          reading.pingMs >= 0) {
        pings_.push_back(reading);
      }
    }
  }

  // The server's count of resends in its statistics, which the gamemode prints when client 0
  // asks it in the chat; nothing when no answer came within the time.
  std::optional<uint64_t> ReadServerResends(std::chrono::milliseconds limit) {
    const std::string before = server_.Log();
    const size_t from = before.size();
    shared_.statisticsRequests.fetch_add(1, std::memory_order_relaxed);
    constexpr char kResent[] = "Messages resent: ";
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      Pause(std::chrono::milliseconds(50));
      const std::string log = server_.Log();
      const size_t marker = log.find(kStatisticsLine, std::min(from, log.size()));
      if (marker == std::string::npos) continue;
      const size_t at = log.find(kResent, marker);
      if (at == std::string::npos || log.find('\n', at) == std::string::npos) continue;
      return std::strtoull(log.c_str() + at + std::strlen(kResent), nullptr, 10);
    }
    return std::nullopt;
  }

  bool Measure() {
    const std::optional<uint64_t> firstResends = ReadServerResends(kStatisticsWait);
    size_t logStart = server_.Log().size();
    size_t pingOffset = logStart;
    const std::optional<ProcessReading> first = ReadProcess(server_.Pid());
    const std::optional<uint64_t> firstDrops = ReadUdpDrops(server_.Pid(), server_.Port());
    const std::optional<UdpBufferErrors> firstErrors = ReadUdpBufferErrors(server_.Pid());
    const double driverStart = OwnCpuSeconds();
    std::vector<double> workerStart;
    for (const auto& worker : workers_) workerStart.push_back(worker->CpuSeconds());
    if (!first) return Fail("the server ended before the window");

    const int64_t startUs = shared_.clock.NowUs();
    const int64_t endUs = startUs + int64_t{plan_.measureSeconds} * 1'000'000;
    shared_.windowStartUs.store(startUs);
    shared_.windowEndUs.store(endUs);
    ProcessReading last = *first;
    double loadSum = 0;
    int loadSamples = 0;
    auto nextPingRead = std::chrono::steady_clock::now() + kPingReadInterval;
    while (shared_.clock.NowUs() < endUs) {
      Pause(kSampleInterval);
      if (std::chrono::steady_clock::now() >= nextPingRead) {
        ReadPings(pingOffset);
        nextPingRead += kPingReadInterval;
      }
      if (isAbandoned) return Fail(kAbandoned);
      const std::optional<ProcessReading> reading = ReadProcess(server_.Pid());
      if (!reading) return Fail("the server ended during the window");
      last = *reading;
      loadSum += LoadAverage();
      ++loadSamples;
    }
    const int64_t closedUs = shared_.clock.NowUs();
    const size_t logEnd = server_.Log().size();
    const std::optional<uint64_t> lastDrops = ReadUdpDrops(server_.Pid(), server_.Port());
    if (firstDrops && lastDrops) figures_.receiveDrops = *lastDrops - *firstDrops;
    const std::optional<UdpBufferErrors> lastErrors = ReadUdpBufferErrors(server_.Pid());
    if (firstErrors && lastErrors) {
      figures_.sendBufferErrors = lastErrors->send - firstErrors->send;
      figures_.receiveBufferErrors = lastErrors->receive - firstErrors->receive;
    }
    figures_.windowSeconds = static_cast<double>(endUs - startUs) / 1e6;
    const double sampledSeconds = static_cast<double>(closedUs - startUs) / 1e6;
    figures_.serverCpuSeconds =
        (last.cpuSeconds - first->cpuSeconds) * figures_.windowSeconds / sampledSeconds;
    figures_.residentStartMb = first->residentMb;
    figures_.residentEndMb = last.residentMb;
    figures_.peakResidentMb = last.peakResidentMb;
    figures_.loadAverage = loadSamples > 0 ? loadSum / loadSamples : 0;
    figures_.driverCpuSeconds = OwnCpuSeconds() - driverStart;
    for (size_t i = 0; i < workers_.size(); ++i) {
      figures_.busiestWorkerCpuShare =
          std::max(figures_.busiestWorkerCpuShare,
                   (workers_[i]->CpuSeconds() - workerStart[i]) / sampledSeconds);
    }

    const std::optional<uint64_t> lastResends = ReadServerResends(kStatisticsWait);
    if (firstResends && lastResends) figures_.serverResends = *lastResends - *firstResends;
    Pause(kStragglerWait);
    for (const auto& worker : workers_) worker->SetDiscarding();
    while (!std::ranges::all_of(workers_,
                                [](const auto& worker) { return worker->HasStoppedCounting(); })) {
      Pause(std::chrono::milliseconds(1));
    }
    Collect(logStart, logEnd);
    return true;
  }

  void Collect(size_t logStart, size_t logEnd) {
    ClientFigures sum;
    for (const auto& worker : workers_) {
      const ClientFigures& figures = worker->Figures();
      sum.reportsInWindow += figures.reportsInWindow;
      sum.relaysInWindow += figures.relaysInWindow;
      sum.latency.Merge(figures.latency);
      sum.excess.Merge(figures.excess);
      figures_.chat.Add(figures.chat);
      figures_.copies.Add(figures.copies);
    }
    figures_.excessP99Ms = sum.excess.PercentileMs(0.99);
    CollectChat();
    CollectPings();
    figures_.reportsInWindow = sum.reportsInWindow;
    figures_.relaysDue = sum.reportsInWindow * static_cast<uint64_t>(plan_.groupSize - 1);
    figures_.relaysReceived = sum.relaysInWindow;
    figures_.latencyP50Ms = sum.latency.PercentileMs(0.5);
    figures_.latencyP99Ms = sum.latency.PercentileMs(0.99);
    figures_.latencyP999Ms = sum.latency.PercentileMs(0.999);
    figures_.fewestSenders = SIZE_MAX;
    for (const auto& client : clients_) {
      figures_.fewestSenders = std::min(figures_.fewestSenders, client->SendersInWindow());
      figures_.meanSenders +=
          static_cast<double>(client->SendersInWindow()) / static_cast<double>(clients_.size());
      for (const auto direction : {LinkSimulator::kOut, LinkSimulator::kIn}) {
        if (const std::optional<LegFigures> leg = client->LinkFigures(direction)) {
          (direction == LinkSimulator::kOut ? figures_.linkOut : figures_.linkIn).Add(*leg);
        }
      }
      // UDP 8, IPv4 20 and Ethernet 14.
      constexpr double kHeaderBytes = 42;
      for (const uint16_t size : client->WindowDatagramSizes()) {
        figures_.receivedPayloadBits += 8.0 * size;
        figures_.receivedWireBits += 8.0 * (size + kHeaderBytes);
      }
      if (client->CurrentStage() != LoadClient::Stage::Playing) {
        ++figures_.lostClients;
      } else if (client->RelaysInWindow() == 0) {
        ++figures_.silentClients;
      }
    }
    const std::string log = server_.Log();
    figures_.leaveLines = CountLines(log, "[part]");
    CollectSeconds(std::string_view(log).substr(logStart, logEnd - logStart));
  }

  // Every line that a client said in the window is due at each member of his group, himself too.
  void CollectChat() {
    for (const auto& receiver : clients_) {
      const int groupStart = receiver->Group() * plan_.groupSize;
      for (int place = 0; place < plan_.groupSize; ++place) {
        const int number = groupStart + place;
        if (number >= plan_.players) break;
        const LoadClient& sender = *clients_[static_cast<size_t>(number)];
        for (int line = sender.FirstChatInWindow(); line >= 0 && line < sender.EndOfChatInWindow();
             ++line) {
          ++figures_.chatDue;
          if (receiver->HasChatLine(place, line)) {
            ++figures_.chatDelivered;
          } else {
            ++figures_.chatMissing;
          }
        }
      }
    }
  }

  // Each reading against the round trip that the simulator gave the player's link in the seconds
  // before it; on bare loopback, against none.
  void CollectPings() {
    std::vector<const LoadClient*> byPlayerId(1000, nullptr);
    for (const auto& client : clients_) {
      if (client->CurrentStage() == LoadClient::Stage::Playing && client->PlayerId() < 1000) {
        byPlayerId[client->PlayerId()] = client.get();
      }
    }
    const int64_t startUs = shared_.windowStartUs.load();
    const int64_t endUs = shared_.windowEndUs.load();
    std::optional<int64_t> riseUs;
    if (plan_.link.riseAfterSeconds) {
      riseUs = startUs + static_cast<int64_t>(*plan_.link.riseAfterSeconds * 1e6);
    }
    struct Verdict {
      bool isRead = false;
      bool isWithin = true;
      bool isReadAfterRise = false;
      bool hasRisen = true;
    };
    std::vector<Verdict> verdicts(1000);
    double missSumMs = 0;
    int missCount = 0;
    for (const PingReading& reading : pings_) {
      if (reading.readUs < startUs || reading.readUs >= endUs || reading.playerId < 0 ||
          reading.playerId >= 1000 || !byPlayerId[static_cast<size_t>(reading.playerId)]) {
        continue;
      }
      const LoadClient& client = *byPlayerId[static_cast<size_t>(reading.playerId)];
      double truthMs = 0;
      if (plan_.link.IsSimulated()) {
        double sum = 0;
        int count = 0;
        for (const RoundTripSample& sample : client.RoundTrips()) {
          if (sample.atUs > reading.readUs - kPingTruthSpanUs && sample.atUs <= reading.readUs) {
            sum += sample.roundTripMs;
            ++count;
          }
        }
        if (count == 0) continue;
        truthMs = sum / count;
      }
      Verdict& verdict = verdicts[static_cast<size_t>(reading.playerId)];
      const double missMs = std::abs(reading.pingMs - truthMs);
      const bool isAfterRise = riseUs && reading.readUs >= *riseUs + kPingSettleUs;
      // Across a rise the truth is a mix of both round trips; only the settled readings count.
      const bool isAcrossRise =
          riseUs && reading.readUs >= *riseUs && reading.readUs < *riseUs + kPingTruthSpanUs;
      if (!isAcrossRise) {
        verdict.isRead = true;
        verdict.isWithin = verdict.isWithin && missMs <= kPingShare * truthMs + kPingMarginMs;
        figures_.pingWorstMissMs = std::max(figures_.pingWorstMissMs, missMs);
        missSumMs += missMs;
        ++missCount;
      }
      if (isAfterRise) {
        verdict.isReadAfterRise = true;
        verdict.hasRisen = verdict.hasRisen && std::abs(reading.pingMs - plan_.link.riseToMs) <=
                                                   kPingShare * plan_.link.riseToMs;
      }
    }
    figures_.pingMeanMissMs = missCount > 0 ? missSumMs / missCount : 0;
    for (const Verdict& verdict : verdicts) {
      figures_.pingPlayersRead += verdict.isRead ? 1 : 0;
      figures_.pingPlayersWithin += verdict.isRead && verdict.isWithin ? 1 : 0;
      figures_.pingPlayersAfterRise += verdict.isReadAfterRise ? 1 : 0;
      figures_.pingPlayersRisen += verdict.isReadAfterRise && verdict.hasRisen ? 1 : 0;
    }
  }

  void CollectSeconds(std::string_view window) {
    const std::vector<SecondLine> seconds = SecondLines(window);
    figures_.tickRateMin = seconds.empty() ? 0 : INT_MAX;
    for (const SecondLine& second : seconds) {
      figures_.tickRateMin = std::min(figures_.tickRateMin, second.tickRate);
      figures_.tickRateMean += second.tickRate / static_cast<double>(seconds.size());
      figures_.reportsFolded += static_cast<uint64_t>(second.reportsFolded);
      figures_.longestTickMs = std::max(figures_.longestTickMs, second.longestTickMs);
    }
    const std::vector<NetworkLine> networkSeconds = NetworkLines(window);
    if (!networkSeconds.empty()) {
      figures_.refusedDatagrams =
          networkSeconds.back().refusedDatagrams - networkSeconds.front().refusedDatagrams;
    }
    for (const NetworkLine& second : networkSeconds) {
      figures_.longestCycleMs =
          std::max(figures_.longestCycleMs, static_cast<double>(second.longestCycleUs) / 1e3);
      figures_.fewestSendLanes = figures_.fewestSendLanes == 0
                                     ? second.sendLanes
                                     : std::min(figures_.fewestSendLanes, second.sendLanes);
      figures_.mostSendLanes = std::max(figures_.mostSendLanes, second.sendLanes);
      if (second.mostLinkBps < 0) continue;
      const double fewestKbps = static_cast<double>(second.fewestLinkBps) / 1e3;
      figures_.fewestLinkKbps =
          figures_.fewestLinkKbps < 0 ? fewestKbps : std::min(figures_.fewestLinkKbps, fewestKbps);
      figures_.mostLinkKbps =
          std::max(figures_.mostLinkKbps, static_cast<double>(second.mostLinkBps) / 1e3);
    }
  }

  // Runs until the time is up, then asks the server to end as an operator's service manager
  // would. Fails when the server ends early, or does not end cleanly and in time.
  void Churn() {
    shared_.isChurning = true;
    std::atomic<bool> isFlooding{true};
    std::thread flood([&] { FloodQueries(isFlooding); });
    const QueryClient console(server_.Port());
    std::minstd_rand random(1);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(plan_.churnSeconds);
    auto nextCommand = start + kChurnCommandInterval;
    auto nextReport = start + kChurnReportInterval;
    bool hasFirstMinute = false;
    while (std::chrono::steady_clock::now() < end && !isAbandoned && server_.IsRunning()) {
      Pause(std::chrono::milliseconds(100));
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextCommand) {
        static constexpr const char* kCommands[] = {"reloadfs churn",  "gmx",
                                                    "players",         "reloadfs churn",
                                                    "changemode load", "reloadfs churn"};
        console.RunRcon(ServerProcess::kRconPassword, kCommands[random() % std::size(kCommands)]);
        ++figures_.churnAdminCommands;
        nextCommand = now + kChurnCommandInterval;
      }
      if (now >= nextReport) {
        const std::optional<ProcessReading> reading = ReadProcess(server_.Pid());
        if (reading && !hasFirstMinute && now - start >= std::chrono::minutes(1)) {
          figures_.churnFirstMinuteMb = reading->residentMb;
          hasFirstMinute = true;
        }
        std::printf("  churn: %3lld s, %d playing, server resident %.1f MB, %d console commands\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::seconds>(now - start).count()),
                    PlayingCount(), reading ? reading->residentMb : 0.0,
                    figures_.churnAdminCommands);
        std::fflush(stdout);
        nextReport = now + kChurnReportInterval;
      }
    }
    isFlooding = false;
    flood.join();
    if (isAbandoned) return (void)Fail(kAbandoned);
    if (!server_.IsRunning()) return (void)Fail("the server ended during the churn");
    if (const std::optional<ProcessReading> reading = ReadProcess(server_.Pid())) {
      figures_.churnEndMb = reading->residentMb;
    }
    server_.Signal(SIGTERM);
    const std::optional<int> status = server_.WaitForExit(std::chrono::seconds(60));
    if (!status) return (void)Fail("the server did not end within a minute of SIGTERM");
    if (*status != 0) Fail("the server ended with status " + std::to_string(*status));
  }

  // Browsers' questions, as fast as one socket asks them; the answers are left unread.
  void FloodQueries(const std::atomic<bool>& isFlooding) const {
    const QueryClient browser(server_.Port(), "127.0.0.200");
    static constexpr char kOpcodes[] = {'i', 'r', 'c', 'd', 'p'};
    for (size_t i = 0; isFlooding; ++i) {
      QueryClient::Bytes question = browser.Header(kOpcodes[i % std::size(kOpcodes)]);
      if (question.back() == 'p') question.insert(question.end(), {1, 2, 3, 4});
      browser.Send(question);
      if (i % 64 == 0) Pause(std::chrono::milliseconds(1));
    }
  }

  // A filterscript that the console reloads: it takes part in every event that it can see.
  static std::string ChurnFilterScript() {
    ScriptBuilder script;
    script.Public("OnFilterScriptInit").Call("print", "churn filterscript: loaded").Return(1);
    script.Public("OnFilterScriptExit").Return(1);
    script.Public("OnPlayerConnect").Return(1);
    script.Public("OnPlayerDisconnect").Return(1);
    script.Public("OnPlayerUpdate").Call("GetPlayerScore", Param(0)).Return(1);
    return script.FileContents();
  }

  // With the server stopped, so that nothing but the baseline reaches the clients' sockets.
  void TimeBaseline() {
    server_.Signal(SIGSTOP);
    std::vector<BaselineTarget> targets;
    for (const auto& client : clients_) {
      targets.push_back({client->Address(), &client->WindowDatagramSizes()});
    }
    uint64_t discardedBefore = 0;
    for (const auto& worker : workers_) discardedBefore += worker->Discarded();
    figures_.baseline = RunSendBaseline(targets);
    Pause(std::chrono::milliseconds(200));
    uint64_t discarded = 0;
    for (const auto& worker : workers_) discarded += worker->Discarded();
    if (figures_.baseline.datagrams > 0) {
      figures_.baselineReceivedShare = static_cast<double>(discarded - discardedBefore) /
                                       static_cast<double>(figures_.baseline.datagrams);
    }
    server_.Signal(SIGKILL);
  }

  const RunPlan plan_;
  const std::string image_;
  Uplink* const uplink_;
  std::vector<PingReading> pings_;
  RunFigures figures_;
  BenchClock clock_;
  LoadShared shared_{clock_, 1'000'000 / plan_.reportsPerSecond};
  ServerProcess server_;
  // The workers go before the clients that they pump.
  std::vector<std::unique_ptr<LoadClient>> clients_;
  std::vector<std::unique_ptr<ClientWorker>> workers_;
};

}  // namespace

RunFigures RunLoad(const RunPlan& plan, const std::string& image) {
  if (plan.uplinkMbit <= 0) return Run(plan, image, nullptr).Go();
  // The run, its server and its sockets go before the namespaces that they are in.
  Uplink uplink(plan.uplinkMbit);
  if (!uplink.IsReady()) {
    RunFigures figures;
    figures.plan = plan;
    figures.failure = "no capped uplink: " + uplink.Problem();
    return figures;
  }
  return Run(plan, image, &uplink).Go();
}

void AbandonRuns() { isAbandoned = true; }
