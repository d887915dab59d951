// The full server under load. It starts the optimised server with a gamemode that fills the world,
// lets simulated players join, each from an address of his own, and measures what they and the
// server see: relays received of those due, the time from a report to its relays, the chat lines
// that each player says every five seconds (each must reach every member of his group once and in
// order), the server's reliable messages that came again though the first copy had not been lost,
// the server's ping of each player against the round trip his link was given, the tick rate, the
// server's processor time against a bare `sendmmsg` loop that sends the same datagrams, its
// memory, and its processor time while nobody plays. Beside them it prints what explains them:
// the reports that folded (the gamemode counts each report taken in after the same player's last
// one in one tick, of which the tick relays only the later), the kernel's receive drops at the
// server's socket and the datagrams it refused for want of buffer room, the longest network cycle
// (the server's line) and tick (the gamemode's), and the range of bandwidth that flow control
// allowed the links (the server's line, which looks at every connected link once a second).
//
//   load_bench <gamemode image> [case ...] [--seconds S]
//   load_bench <gamemode image> [players/group] --churn S
//
// A case is players/group on bare loopback, or one of the named ones: `internet`, `lossy` and
// `rising` simulate the internet's links in the driver, `uplink` puts the server behind a capped
// uplink (root only), and `stats` compares 1000/200 with and without a gamemode that reads ten
// players' network statistics in every tick, on loopback and behind the cap. Without cases it runs
// 1000/50, 100/50 and 1000/200. Each run prints a table in Markdown. The driver's own processor
// time is shown apart from the server's, so that a driver at its limit can be told from a server
// at its own. With `--churn` it measures nothing but lets clients come and go for S seconds (200
// players by default) under console commands and a query flood, then ends the server with
// SIGTERM: a soak for the sanitizer builds, run by hand.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "load_client.h"
#include "load_run.h"
#include "uplink.h"

namespace {

constexpr int kUplinkMbit = 1000;

// What a case must reach; a figure without a limit is only reported.
struct Targets {
  std::optional<double> minRelayShare;
  std::optional<double> maxP99Ms;
  // Of the report-to-relay time less the two legs' simulated delays.
  std::optional<double> maxExcessP99Ms;
  std::optional<double> maxPeakMb;
  std::optional<double> maxCpuRatio;
  // Of the players read, those whose ping lay within 10% + 10 ms of the simulated round trip.
  std::optional<double> minPingShare;
  std::optional<double> maxNeedlessShare;
  std::optional<double> maxCycleMs;
  // The fewest players that any client heard, against the mean.
  std::optional<double> minHeardShare;
};

struct Case {
  std::string name;  // "1000/50" on bare loopback.
  RunPlan plan;
  Targets targets;
};

std::string Text(const char* format, auto... values) {
  char text[200];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string Percent(double share) { return Text("%g%%", 100 * share); }

Case LoopbackCase(int players, int groupSize) {
  Case loopback{Text("%d/%d", players, groupSize), RunPlan{}, Targets{}};
  loopback.plan.players = players;
  loopback.plan.groupSize = groupSize;
  Targets& targets = loopback.targets;
  if (players == 1000 && groupSize == 50) {
    targets.minRelayShare = 0.999;
    targets.maxP99Ms = 12;
    targets.maxCpuRatio = 1.5;
  } else if (players == 1000 && groupSize == 200) {
    targets.minRelayShare = 0.99;
    targets.maxP99Ms = 50;
    targets.maxPeakMb = 200;
  } else if (players == 100 && groupSize == 50) {
    targets.minRelayShare = 1.0;
    targets.maxP99Ms = 8;
  }
  return loopback;
}

// The named cases and their targets; nothing for a name that is none of them.
std::optional<std::vector<Case>> NamedCases(const std::string& name) {
  if (const std::optional<LinkConditions> link = NamedConditions(name)) {
    Case named{name, RunPlan{}, Targets{}};
    named.plan.link = *link;
    // Holding each datagram and counting the copies cost the driver about twice its loopback work
    // a relay; more threads keep it off its limit.
    named.plan.workers = 6;
    named.targets.maxNeedlessShare = 0.01;
    if (name == "internet") {
      named.plan.groupSize = 200;
      const double through = 1 - link->lossEachWay;
      named.targets.minRelayShare = through * through - link->reorderShare - 0.002;
      named.targets.maxExcessP99Ms = 15;
      named.targets.minPingShare = 0.99;
    } else if (name == "lossy") {
      named.targets.minRelayShare = 0.959;
    } else if (name == "rising") {
      named.plan.players = 100;
      named.targets.minRelayShare = 0.999;
      // Twenty seconds before the rise and twenty after.
      named.plan.measureSeconds = static_cast<int>(*link->riseAfterSeconds) + 20;
    }
    return std::vector<Case>{named};
  }
  Case uplink{"uplink", RunPlan{}, Targets{}};
  uplink.plan.groupSize = 200;
  uplink.plan.uplinkMbit = kUplinkMbit;
  uplink.targets.maxPeakMb = 200;
  uplink.targets.maxCycleMs = 20;
  uplink.targets.minHeardShare = 0.8;
  if (name == "uplink") return std::vector<Case>{uplink};
  if (name == "stats") {
    Case plain = LoopbackCase(1000, 200);
    plain.name = "stats: 1000/200 without the calls";
    Case reading = plain;
    reading.name = "stats: 1000/200 reading statistics";
    reading.plan.isReadingStatistics = true;
    Case cappedPlain = uplink;
    cappedPlain.name = "stats: uplink without the calls";
    Case cappedReading = uplink;
    cappedReading.name = "stats: uplink reading statistics";
    cappedReading.plan.isReadingStatistics = true;
    return std::vector<Case>{plain, reading, cappedPlain, cappedReading};
  }
  return std::nullopt;
}

std::string Conditions(const RunPlan& plan) {
  std::string text;
  if (plan.uplinkMbit > 0) {
    text = Text(
        "the server behind an uplink capped at %d Mbit/s (a token-bucket qdisc on its side "
        "of a veth pair)",
        plan.uplinkMbit);
  } else if (!plan.link.IsSimulated()) {
    text = "bare loopback";
  } else {
    const LinkConditions& link = plan.link;
    text = "simulated links: ";
    if (link.maxRoundTripMs <= 0) {
      text += "no delay";
    } else if (link.minRoundTripMs == link.maxRoundTripMs) {
      text += Text("round trip %g ms", link.minRoundTripMs);
    } else {
      text += Text("round trip %g to %g ms", link.minRoundTripMs, link.maxRoundTripMs);
    }
    if (link.jitterMs > 0) text += Text(", jitter ±%g ms", link.jitterMs);
    if (link.riseAfterSeconds) {
      text += Text(", rising to %g ms %g s into the window", link.riseToMs, *link.riseAfterSeconds);
    }
    text += Text(", %s loss each way", Percent(link.lossEachWay).c_str());
    if (link.duplicateShare > 0)
      text += Text(", %s duplicated", Percent(link.duplicateShare).c_str());
    if (link.reorderShare > 0) text += Text(", %s reordered", Percent(link.reorderShare).c_str());
  }
  return text +
         (plan.isReadingStatistics ? "; the gamemode reads ten players' statistics a tick" : "");
}

enum class Verdict { None, Met, NotMet };

Verdict Judge(bool hasTarget, bool isMet) {
  if (!hasTarget) return Verdict::None;
  return isMet ? Verdict::Met : Verdict::NotMet;
}

void Row(const std::string& figure, const std::string& measured, const std::string& target = "-",
         Verdict verdict = Verdict::None) {
  const char* word = verdict == Verdict::None ? "" : verdict == Verdict::Met ? "met" : "NOT MET";
  std::printf("| %s | %s | %s | %s |\n", figure.c_str(), measured.c_str(), target.c_str(), word);
}

double Share(uint64_t part, uint64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0;
}

unsigned long long Count(uint64_t value) { return value; }

// What stands behind the relays that did not come and the time that the others took.
void PrintCauses(const RunFigures& run, const Targets& targets) {
  Row("  reports folded (the gamemode counts)",
      Text("%llu (%.3f%% of those sent)", Count(run.reportsFolded),
           100 * Share(run.reportsFolded, run.reportsInWindow)));
  Row("  kernel receive drops at the server's socket", Text("%llu", Count(run.receiveDrops)));
  Row("  UDP datagrams the kernel refused in the server's namespace, sending; receiving",
      run.sendBufferErrors
          ? Text("%llu; %llu", Count(*run.sendBufferErrors), Count(*run.receiveBufferErrors))
          : std::string("not readable"));
  Row("  datagrams the kernel refused the server's peer (its own count)",
      Text("%lld", run.refusedDatagrams));
  Row("longest network cycle", Text("%.1f ms", run.longestCycleMs),
      targets.maxCycleMs ? Text("<= %g ms", *targets.maxCycleMs) : "-",
      Judge(targets.maxCycleMs.has_value(), run.longestCycleMs <= targets.maxCycleMs.value_or(0)));
  Row("  longest tick to tick", Text("%d ms", run.longestTickMs));
  Row("  send lanes in use, fewest to most",
      Text("%lld to %lld", run.fewestSendLanes, run.mostSendLanes));
  Row("  flow control's link bandwidth, range",
      run.mostLinkKbps < 0 ? std::string("no link connected")
                           : Text("%.1f to %.1f kbit/s", run.fewestLinkKbps, run.mostLinkKbps));
}

void PrintReliable(const RunFigures& run, const Targets& targets) {
  const bool isComplete = run.chatDue > 0 && run.chatMissing == 0 && run.chat.duplicated == 0 &&
                          run.chat.outOfOrder == 0 && run.chat.strays == 0;
  Row("chat lines delivered, of those due",
      Text("%.3f%% (%llu of %llu; missing %llu)", 100 * Share(run.chatDelivered, run.chatDue),
           Count(run.chatDelivered), Count(run.chatDue), Count(run.chatMissing)),
      "100%", Judge(true, isComplete));
  Row("  chat lines again, out of order, outside the group",
      Text("%llu, %llu, %llu", Count(run.chat.duplicated), Count(run.chat.outOfOrder),
           Count(run.chat.strays)),
      "0, 0, 0");
  Row("  the server's own count of its resends",
      run.serverResends ? Text("%llu", Count(*run.serverResends)) : std::string("not read"));
  const double needless = Share(run.copies.needless, run.copies.firstCopies);
  Row("server's reliable messages: sent, resent",
      Text("%llu, %llu (%.2f%%)", Count(run.copies.firstCopies), Count(run.copies.resends),
           100 * Share(run.copies.resends, run.copies.firstCopies)));
  Row("needless resends (a copy before had not been lost), of those sent",
      Text("%.2f%% (%llu; %llu before the ack could have come)", 100 * needless,
           Count(run.copies.needless), Count(run.copies.premature)),
      targets.maxNeedlessShare ? Text("<= %s", Percent(*targets.maxNeedlessShare).c_str()) : "-",
      Judge(targets.maxNeedlessShare.has_value(),
            needless <= targets.maxNeedlessShare.value_or(0)));
}

void PrintPings(const RunFigures& run, const Targets& targets) {
  const double within = run.pingPlayersRead > 0
                            ? static_cast<double>(run.pingPlayersWithin) / run.pingPlayersRead
                            : 0;
  Row(run.plan.link.IsSimulated() ? "server's ping within 10% + 10 ms of the simulated round trip"
                                  : "server's ping within 10 ms (no simulated delay)",
      Text("%.1f%% of %d players read (miss: mean %.1f ms, widest %.0f ms)", 100 * within,
           run.pingPlayersRead, run.pingMeanMissMs, run.pingWorstMissMs),
      targets.minPingShare ? Text(">= %s of the players", Percent(*targets.minPingShare).c_str())
                           : "-",
      Judge(targets.minPingShare.has_value(),
            run.pingPlayersRead > 0 && within >= targets.minPingShare.value_or(0)));
  if (run.plan.link.riseAfterSeconds) {
    Row(Text("server's ping within 10%% of %g ms, from 10 s after the rise",
             run.plan.link.riseToMs),
        Text("%d of %d players read", run.pingPlayersRisen, run.pingPlayersAfterRise), "all",
        Judge(true,
              run.pingPlayersAfterRise > 0 && run.pingPlayersRisen == run.pingPlayersAfterRise));
  }
}

void PrintLink(const RunFigures& run) {
  if (!run.plan.link.IsSimulated()) return;
  const auto leg = [](const LegFigures& figures) {
    const uint64_t all = figures.passed + figures.lost;
    return Text("%.2f%% lost, %.2f%% doubled, %.2f%% held back of %llu",
                100 * Share(figures.lost, all), 100 * Share(figures.duplicated, all),
                100 * Share(figures.reordered, all), Count(all));
  };
  Row("  the simulator's datagrams, to the server", leg(run.linkOut));
  Row("  the simulator's datagrams, from the server", leg(run.linkIn));
}

void Print(const Case& run, const RunFigures& figures) {
  const RunPlan& plan = figures.plan;
  const Targets& limits = run.targets;
  std::printf("\n### %s: %d players in groups of %d\n\n", run.name.c_str(), plan.players,
              plan.groupSize);
  std::printf("Under %s; each player reports %d times a second and says a chat line every %d s.\n",
              Conditions(plan).c_str(), plan.reportsPerSecond,
              static_cast<int>(kChatIntervalUs / 1'000'000));
  if (!figures.failure.empty()) {
    std::printf("FAILED: %s\n", figures.failure.c_str());
    return;
  }
  std::printf(
      "Joined in %.1f s; flow control %s after %.1f s more (open: 3 s in a row with 99.9%% of the"
      " relays due that the links carry); measured for %.1f s; load average %.2f while measuring,"
      " %.2f while idle.\n\n",
      figures.joinSeconds, figures.hasFlowOpened ? "open" : "STILL NOT OPEN", figures.warmupSeconds,
      figures.windowSeconds, figures.loadAverage, figures.idleLoadAverage);
  std::printf("| figure | measured | target | |\n|---|---|---|---|\n");

  const double share = Share(figures.relaysReceived, figures.relaysDue);
  Row("relays received, of those due",
      Text("%.3f%% (%llu of %llu)", 100 * share, Count(figures.relaysReceived),
           Count(figures.relaysDue)),
      limits.minRelayShare ? Text(">= %.2f%%", 100 * *limits.minRelayShare)
                           : std::string("what the cap carries"),
      Judge(limits.minRelayShare.has_value(), share >= limits.minRelayShare.value_or(0)));
  Row("  relays a second",
      Text("%.0f", static_cast<double>(figures.relaysReceived) / figures.windowSeconds));
  Row("  the server's datagrams received, bits a second (with 42 bytes of headers each)",
      Text("%.1f Mbit/s (%.1f Mbit/s)", figures.receivedPayloadBits / figures.windowSeconds / 1e6,
           figures.receivedWireBits / figures.windowSeconds / 1e6),
      plan.uplinkMbit > 0 ? Text("the cap: %d Mbit/s", plan.uplinkMbit) : "-");
  const bool isHeardEvenly = static_cast<double>(figures.fewestSenders) >=
                             limits.minHeardShare.value_or(0) * figures.meanSenders;
  Row("players heard by each client, fewest (mean)",
      Text("%zu (%.1f) of %d", figures.fewestSenders, figures.meanSenders, plan.groupSize - 1),
      limits.minHeardShare ? Text(">= %s of the mean", Percent(*limits.minHeardShare).c_str())
                           : "-",
      Judge(limits.minHeardShare.has_value(), isHeardEvenly));
  const bool nobodyLost =
      figures.lostClients == 0 && figures.silentClients == 0 && figures.leaveLines == 0;
  Row("clients lost, silent; server's leave lines",
      Text("%d, %d; %d", figures.lostClients, figures.silentClients, figures.leaveLines), "0",
      Judge(true, nobodyLost));
  Row("report to relay, 99th percentile",
      Text("%.2f ms (50th %.2f, 99.9th %.2f)", figures.latencyP99Ms, figures.latencyP50Ms,
           figures.latencyP999Ms),
      limits.maxP99Ms ? Text("<= %g ms", *limits.maxP99Ms) : "-",
      Judge(limits.maxP99Ms.has_value(), figures.latencyP99Ms <= limits.maxP99Ms.value_or(0)));
  if (plan.link.IsSimulated()) {
    Row("  the same less both legs' simulated delays, 99th percentile",
        Text("%.2f ms", figures.excessP99Ms),
        limits.maxExcessP99Ms ? Text("<= %g ms", *limits.maxExcessP99Ms) : "-",
        Judge(limits.maxExcessP99Ms.has_value(),
              figures.excessP99Ms <= limits.maxExcessP99Ms.value_or(0)));
  }
  PrintReliable(figures, limits);
  PrintPings(figures, limits);
  Row("ticks per second, lowest (mean)",
      Text("%d (%.1f)", figures.tickRateMin, figures.tickRateMean), ">= 150",
      Judge(true, figures.tickRateMin >= 150));
  PrintCauses(figures, limits);
  PrintLink(figures);
  const double ratio =
      figures.baseline.cpuSeconds > 0 ? figures.serverCpuSeconds / figures.baseline.cpuSeconds : 0;
  Row("server CPU against the sendmmsg baseline",
      Text("%.2fx (%.2f s against %.2f s)", ratio, figures.serverCpuSeconds,
           figures.baseline.cpuSeconds),
      limits.maxCpuRatio ? Text("<= %gx", *limits.maxCpuRatio) : "-",
      Judge(limits.maxCpuRatio.has_value(), ratio <= limits.maxCpuRatio.value_or(0)));
  Row("  server CPU, in cores", Text("%.2f", figures.serverCpuSeconds / figures.windowSeconds));
  Row("  baseline datagrams (bytes), received",
      Text("%llu (%llu), %.1f%%", Count(figures.baseline.datagrams), Count(figures.baseline.bytes),
           100 * figures.baselineReceivedShare));
  // Flat: the window adds no more than 2% to what the server held when it began.
  const bool isFlat = figures.residentEndMb <= figures.residentStartMb * 1.02;
  Row("server peak resident memory",
      Text("%.1f MB (window %.1f -> %.1f MB)", figures.peakResidentMb, figures.residentStartMb,
           figures.residentEndMb),
      limits.maxPeakMb ? Text("<= %g MB, flat", *limits.maxPeakMb) : "flat",
      Judge(true,
            isFlat && figures.peakResidentMb <= limits.maxPeakMb.value_or(figures.peakResidentMb)));
  Row("server CPU with nobody connected", Text("%.2f%% of a core", figures.idleCpuPercent), "<= 2%",
      Judge(true, figures.idleCpuPercent <= 2));
  Row("driver CPU (not the server's), in cores",
      Text("%.2f; busiest of %d threads %.0f%% of a core",
           figures.driverCpuSeconds / figures.windowSeconds,
           std::min(plan.workers, std::max(plan.players / 25, 1)),
           100 * figures.busiestWorkerCpuShare));
}

// The tick figures of the `stats` runs side by side.
void PrintStatsComparison(const std::vector<std::pair<Case, RunFigures>>& runs) {
  std::printf("\n### stats: the tick with and without ten players' statistics a tick\n\n");
  std::printf(
      "| where | ticks a second, lowest (mean), without | with | longest tick to tick, "
      "without; with | target |\n|---|---|---|---|---|\n");
  for (size_t i = 0; i + 1 < runs.size(); i += 2) {
    const RunFigures& without = runs[i].second;
    const RunFigures& with = runs[i + 1].second;
    if (!without.failure.empty() || !with.failure.empty()) continue;
    std::printf("| %s | %d (%.1f) | %d (%.1f) | %d ms; %d ms | with >= 150: %s |\n",
                without.plan.uplinkMbit > 0 ? "behind the uplink cap" : "loopback",
                without.tickRateMin, without.tickRateMean, with.tickRateMin, with.tickRateMean,
                without.longestTickMs, with.longestTickMs,
                with.tickRateMin >= 150 ? "met" : "NOT MET");
  }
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

std::optional<Case> ReadLoopbackCase(const char* text) {
  int players = 0;
  int groupSize = 0;
  if (std::sscanf(text, "%d/%d", &players, &groupSize) != 2 || players <= 0 || players > 1000 ||
      groupSize <= 1 || groupSize > 200) {
    return std::nullopt;
  }
  return LoopbackCase(players, groupSize);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s <gamemode image> [case ...] [--seconds S] [--players N]\n"
                 "  a case is players/group (at most 1000/200) on bare loopback, or one of\n"
                 "  internet, lossy, rising, uplink (root only) and stats\n",
                 argv[0]);
    return 2;
  }
  const std::string image = argv[1];
  std::optional<int> seconds;
  std::optional<int> players;
  int churnSeconds = 0;
  std::vector<Case> cases;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (word == "--players" && i + 1 < argc) {
      players = std::clamp(std::atoi(argv[++i]), 2, 1000);
    } else if (word == "--churn" && i + 1 < argc) {
      churnSeconds = std::atoi(argv[++i]);
    } else if (const std::optional<Case> loopback = ReadLoopbackCase(argv[i])) {
      cases.push_back(*loopback);
    } else if (const std::optional<std::vector<Case>> named = NamedCases(word)) {
      cases.insert(cases.end(), named->begin(), named->end());
    } else {
      std::fprintf(stderr, "%s: not a case: %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  if (churnSeconds > 0) {
    RunPlan plan = cases.empty() ? LoopbackCase(200, 50).plan : cases[0].plan;
    if (players) plan.players = *players;
    return Churn(image, plan, churnSeconds);
  }
  if (cases.empty())
    cases = {LoopbackCase(1000, 50), LoopbackCase(100, 50), LoopbackCase(1000, 200)};

  // Ctrl-C ends the run in progress, which kills its server and removes its folder and its
  // namespaces.
  struct sigaction action {};
  action.sa_handler = [](int) { AbandonRuns(); };
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::printf(
      "Each run starts its own server; the figures are the server's unless named the driver's.\n");
  bool isEveryRunComplete = true;
  std::vector<std::pair<Case, RunFigures>> statsRuns;
  for (Case& run : cases) {
    if (seconds) run.plan.measureSeconds = *seconds;
    if (players) run.plan.players = std::max(*players, run.plan.groupSize);
    if (run.plan.uplinkMbit > 0 && !CanMakeNamespaces()) {
      std::printf(
          "\n### %s\n\nSkipped: the capped uplink needs root, to make network namespaces.\n",
          run.name.c_str());
      continue;
    }
    std::printf("\nRunning %s...\n", run.name.c_str());
    std::fflush(stdout);
    const RunFigures figures = RunLoad(run.plan, image);
    Print(run, figures);
    std::fflush(stdout);
    if (run.name.starts_with("stats")) statsRuns.emplace_back(run, figures);
    if (!figures.failure.empty()) isEveryRunComplete = false;
    if (figures.failure == kAbandoned) break;
  }
  if (!statsRuns.empty()) PrintStatsComparison(statsRuns);
  // The figures speak for the targets; the status says only whether every run got to its figures.
  return isEveryRunComplete ? 0 : 1;
}
