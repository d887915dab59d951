#include "load_run.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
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

namespace {

constexpr auto kSampleInterval = std::chrono::milliseconds(250);
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kGroupInterval = std::chrono::seconds(1);
constexpr int kJoinLimitSeconds = 60;
// The warm-up ends after this many seconds in a row in which nearly every relay came.
constexpr int kSteadySecondsWanted = 3;
constexpr double kSteadyShare = 0.999;
// Relays still on their way when the window closes are waited for this long.
constexpr auto kStragglerWait = std::chrono::milliseconds(500);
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

class Run {
 public:
  Run(const RunPlan& plan, const std::string& image) : plan_(plan), image_(image) {
    figures_.plan = plan;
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

  bool StartServer() {
    const std::string contents = ReadFile(image_);
    if (contents.empty()) return Fail("no gamemode image at " + image_);
    server_.Write("gamemodes/load.amx", contents);
    std::string lines = "announce 0\nmaxplayers 1000\ngamemode0 load 1\n";
    if (plan_.churnSeconds > 0) {
      server_.Write("filterscripts/churn.amx", ChurnFilterScript());
      lines += "filterscripts churn\n";
    }
    server_.Configure(lines);
    setenv(kNetworkLogVariable, "1", /*overwrite=*/1);
    server_.Start();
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
          server_.Port(), ClientAddress(number), number, number / plan_.groupSize,
          number % plan_.groupSize, plan_.groupSize, shared_));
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
      steadySeconds = share >= kSteadyShare ? steadySeconds + 1 : 0;
      if (steadySeconds >= kSteadySecondsWanted) {
        figures_.hasFlowOpened = true;
        break;
      }
    }
    figures_.warmupSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
  }

  bool Measure() {
    const size_t logStart = server_.Log().size();
    const std::optional<ProcessReading> first = ReadProcess(server_.Pid());
    const std::optional<uint64_t> firstDrops = ReadUdpDrops(server_.Port());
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
    while (shared_.clock.NowUs() < endUs) {
      Pause(kSampleInterval);
      if (isAbandoned) return Fail(kAbandoned);
      const std::optional<ProcessReading> reading = ReadProcess(server_.Pid());
      if (!reading) return Fail("the server ended during the window");
      last = *reading;
      loadSum += LoadAverage();
      ++loadSamples;
    }
    const int64_t closedUs = shared_.clock.NowUs();
    const size_t logEnd = server_.Log().size();
    const std::optional<uint64_t> lastDrops = ReadUdpDrops(server_.Port());
    if (firstDrops && lastDrops) figures_.receiveDrops = *lastDrops - *firstDrops;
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
    }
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

  void CollectSeconds(std::string_view window) {
    const std::vector<SecondLine> seconds = SecondLines(window);
    figures_.tickRateMin = seconds.empty() ? 0 : INT_MAX;
    for (const SecondLine& second : seconds) {
      figures_.tickRateMin = std::min(figures_.tickRateMin, second.tickRate);
      figures_.tickRateMean += second.tickRate / static_cast<double>(seconds.size());
      figures_.reportsFolded += static_cast<uint64_t>(second.reportsFolded);
      figures_.longestTickMs = std::max(figures_.longestTickMs, second.longestTickMs);
    }
    for (const NetworkLine& second : NetworkLines(window)) {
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
  RunFigures figures_;
  BenchClock clock_;
  LoadShared shared_{clock_, 1'000'000 / plan_.reportsPerSecond};
  ServerProcess server_;
  // The workers go before the clients that they pump.
  std::vector<std::unique_ptr<LoadClient>> clients_;
  std::vector<std::unique_ptr<ClientWorker>> workers_;
};

}  // namespace

RunFigures RunLoad(const RunPlan& plan, const std::string& image) { return Run(plan, image).Go(); }

void AbandonRuns() { isAbandoned = true; }
