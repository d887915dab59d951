// The full server under load. It starts the optimised server with a gamemode that fills the world,
// lets simulated players join on loopback, each from an address of his own, and measures what
// they and the server see: relays received of those due, the time from a report to its relays,
// the tick rate, the server's processor time against a bare `sendmmsg` loop that sends the same
// datagrams, its memory, and its processor time while nobody plays. Beside them it prints what
// explains them: the reports that folded (the gamemode counts each report taken in after the same
// player's last one in one tick, of which the tick relays only the later), the kernel's receive
// drops at the server's socket, the longest network cycle (the server's line) and tick (the
// gamemode's), and the range of bandwidth that flow control allowed the links (the server's line,
// which looks at every connected link once a second).
//
//   load_bench <gamemode image> [players/group ...] [--seconds S]
//   load_bench <gamemode image> [players/group] --churn S
//
// Without runs it makes three: 1000/50, 100/50 and 1000/200, each against its targets. The driver's
// own processor time is shown apart from the server's, so that a driver at its limit can be told
// from a server at its own. With `--churn` it measures nothing but lets clients come and go for S
// seconds (200 players by default) under console commands and a query flood, then ends the server
// with SIGTERM: a soak for the sanitizer builds, run by hand.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "load_run.h"

namespace {

// What a case must reach; a figure without a limit is only reported.
struct Targets {
  double minRelayShare;
  double maxP99Ms;
  std::optional<double> maxPeakMb;
  std::optional<double> maxCpuRatio;
};

std::optional<Targets> TargetsOf(const RunPlan& plan) {
  if (plan.players == 1000 && plan.groupSize == 50) return Targets{0.999, 12, {}, 1.5};
  if (plan.players == 1000 && plan.groupSize == 200) return Targets{0.99, 50, 200, {}};
  if (plan.players == 100 && plan.groupSize == 50) return Targets{1.0, 8, {}, {}};
  return {};
}

struct Verdict {
  bool hasTarget;
  bool isMet;
};

const char* Word(Verdict verdict) {
  if (!verdict.hasTarget) return "";
  return verdict.isMet ? "met" : "NOT MET";
}

void Row(const char* figure, const std::string& measured, const char* target, Verdict verdict) {
  std::printf("  %-42s %-34s %-18s %s\n", figure, measured.c_str(),
              verdict.hasTarget ? target : "-", Word(verdict));
}

template <typename... Values>
std::string Text(const char* format, Values... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// What stands behind the relays that did not come and the time that the others took.
void PrintCauses(const RunFigures& run) {
  const double foldedShare = run.reportsInWindow > 0 ? static_cast<double>(run.reportsFolded) /
                                                           static_cast<double>(run.reportsInWindow)
                                                     : 0;
  Row("  reports folded (the gamemode counts)",
      Text("%llu (%.3f%% of those sent)", static_cast<unsigned long long>(run.reportsFolded),
           100 * foldedShare),
      "", {false, false});
  Row("  kernel receive drops at server socket",
      Text("%llu", static_cast<unsigned long long>(run.receiveDrops)), "", {false, false});
  Row("  longest network cycle; tick to tick",
      Text("%.1f ms; %d ms", run.longestCycleMs, run.longestTickMs), "", {false, false});
  Row("  send lanes in use, fewest to most",
      Text("%lld to %lld", run.fewestSendLanes, run.mostSendLanes), "", {false, false});
  Row("  flow control's link bandwidth, range",
      run.mostLinkKbps < 0 ? std::string("no link connected")
                           : Text("%.1f to %.1f kbit/s", run.fewestLinkKbps, run.mostLinkKbps),
      "", {false, false});
}

void Print(const RunFigures& run) {
  const RunPlan& plan = run.plan;
  const std::optional<Targets> targets = TargetsOf(plan);
  const bool hasTargets = targets.has_value();
  const Targets limits = targets.value_or(Targets{});
  std::printf("\n%d players in groups of %d, each reporting %d times a second%s\n", plan.players,
              plan.groupSize, plan.reportsPerSecond, hasTargets ? "" : " (no targets yet)");
  if (!run.failure.empty()) {
    std::printf("  FAILED: %s\n", run.failure.c_str());
    return;
  }
  std::printf(
      "  joined in %.1f s; flow control %s after %.1f s more (open: 3 s in a row with"
      " 99.9%% of the relays due); measured for %.1f s\n",
      run.joinSeconds, run.hasFlowOpened ? "open" : "STILL NOT OPEN", run.warmupSeconds,
      run.windowSeconds);
  std::printf("  load average %.2f while measuring, %.2f while idle (other work on the machine)\n",
              run.loadAverage, run.idleLoadAverage);
  std::printf("  %-42s %-34s %-18s %s\n", "figure", "measured", "target", "");

  const double share = run.relaysDue > 0 ? static_cast<double>(run.relaysReceived) /
                                               static_cast<double>(run.relaysDue)
                                         : 0;
  const bool nobodyLost = run.lostClients == 0 && run.silentClients == 0 && run.leaveLines == 0;
  Row("relays received, of those due",
      Text("%.3f%% (%llu of %llu)", 100 * share,
           static_cast<unsigned long long>(run.relaysReceived),
           static_cast<unsigned long long>(run.relaysDue)),
      Text(">= %g%%", 100 * limits.minRelayShare).c_str(),
      {hasTargets, share >= limits.minRelayShare});
  Row("  relays a second",
      Text("%.0f", static_cast<double>(run.relaysReceived) / run.windowSeconds), "",
      {false, false});
  Row("  players heard by each client, fewest (mean)",
      Text("%zu (%.1f) of %d", run.fewestSenders, run.meanSenders, plan.groupSize - 1), "",
      {false, false});
  Row("clients lost, silent; server's leave lines",
      Text("%d, %d; %d", run.lostClients, run.silentClients, run.leaveLines), "0",
      {hasTargets, nobodyLost});
  Row("report to relay, 99th percentile",
      Text("%.2f ms (50th %.2f, 99.9th %.2f)", run.latencyP99Ms, run.latencyP50Ms,
           run.latencyP999Ms),
      Text("<= %g ms", limits.maxP99Ms).c_str(), {hasTargets, run.latencyP99Ms <= limits.maxP99Ms});
  Row("ticks per second, lowest (mean)", Text("%d (%.1f)", run.tickRateMin, run.tickRateMean),
      ">= 150", {hasTargets, run.tickRateMin >= 150});
  PrintCauses(run);
  const double ratio =
      run.baseline.cpuSeconds > 0 ? run.serverCpuSeconds / run.baseline.cpuSeconds : 0;
  Row("server CPU against the sendmmsg baseline",
      Text("%.2fx (%.2f s against %.2f s)", ratio, run.serverCpuSeconds, run.baseline.cpuSeconds),
      limits.maxCpuRatio ? Text("<= %gx", *limits.maxCpuRatio).c_str() : "",
      {limits.maxCpuRatio.has_value(), ratio <= limits.maxCpuRatio.value_or(0)});
  Row("  server CPU, in cores", Text("%.2f", run.serverCpuSeconds / run.windowSeconds), "",
      {false, false});
  Row("  baseline datagrams (bytes), received",
      Text("%llu (%llu), %.1f%%", static_cast<unsigned long long>(run.baseline.datagrams),
           static_cast<unsigned long long>(run.baseline.bytes), 100 * run.baselineReceivedShare),
      "", {false, false});
  // Flat: the window adds no more than 2% to what the server held when it began.
  const bool isFlat = run.residentEndMb <= run.residentStartMb * 1.02;
  Row("server peak resident memory",
      Text("%.1f MB (window %.1f -> %.1f MB)", run.peakResidentMb, run.residentStartMb,
           run.residentEndMb),
      limits.maxPeakMb ? Text("<= %g MB, flat", *limits.maxPeakMb).c_str() : "flat",
      {hasTargets, isFlat && run.peakResidentMb <= limits.maxPeakMb.value_or(run.peakResidentMb)});
  Row("server CPU with nobody connected", Text("%.2f%% of a core", run.idleCpuPercent), "<= 2%",
      {hasTargets, run.idleCpuPercent <= 2});
  Row("driver CPU (not the server's), in cores",
      Text("%.2f; busiest of %d threads %.0f%% of a core", run.driverCpuSeconds / run.windowSeconds,
           std::min(plan.workers, std::max(plan.players / 25, 1)), 100 * run.busiestWorkerCpuShare),
      "", {false, false});
}

int Churn(const std::string& image, RunPlan plan, int seconds) {
  plan.churnSeconds = seconds;
  std::printf("Churning %d players in groups of %d for %d s...\n", plan.players, plan.groupSize,
              seconds);
  std::fflush(stdout);
  const RunFigures run = RunLoad(plan, image);
  if (!run.failure.empty()) {
    std::printf("  FAILED: %s\n", run.failure.c_str());
    return 1;
  }
  std::printf(
      "  the server ended cleanly on SIGTERM after %d console commands; resident %.1f MB after"
      " the first minute, %.1f MB at the end\n",
      run.churnAdminCommands, run.churnFirstMinuteMb, run.churnEndMb);
  return 0;
}

bool ReadRun(const char* text, RunPlan& plan) {
  return std::sscanf(text, "%d/%d", &plan.players, &plan.groupSize) == 2 && plan.players > 0 &&
         plan.players <= 1000 && plan.groupSize > 1 && plan.groupSize <= 200;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <gamemode image> [players/group ...] [--seconds S]\n", argv[0]);
    return 2;
  }
  const std::string image = argv[1];
  int seconds = RunPlan{}.measureSeconds;
  int churnSeconds = 0;
  std::vector<RunPlan> plans;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    RunPlan plan;
    if (word == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (word == "--churn" && i + 1 < argc) {
      churnSeconds = std::atoi(argv[++i]);
    } else if (ReadRun(argv[i], plan)) {
      plans.push_back(plan);
    } else {
      std::fprintf(stderr, "%s: not a run of players/group (at most 1000/200): %s\n", argv[0],
                   argv[i]);
      return 2;
    }
  }
  if (churnSeconds > 0)
    return Churn(image, plans.empty() ? RunPlan{200, 50} : plans[0], churnSeconds);
  if (plans.empty()) plans = {{1000, 50}, {100, 50}, {1000, 200}};

  // Ctrl-C ends the run in progress, which kills its server and removes its folder.
  struct sigaction action {};
  action.sa_handler = [](int) { AbandonRuns(); };
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::printf(
      "Each run starts its own server; the figures are the server's unless named the driver's.\n");
  bool isEveryRunComplete = true;
  for (RunPlan& plan : plans) {
    plan.measureSeconds = seconds;
    std::printf("\nRunning %d players in groups of %d...\n", plan.players, plan.groupSize);
    std::fflush(stdout);
    const RunFigures figures = RunLoad(plan, image);
    Print(figures);
    std::fflush(stdout);
    if (!figures.failure.empty()) isEveryRunComplete = false;
    if (figures.failure == kAbandoned) break;
  }
  // The figures speak for the targets; the status says only whether every run got to its figures.
  return isEveryRunComplete ? 0 : 1;
}
