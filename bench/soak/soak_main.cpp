// The soak: the sanitized server for minutes on end with players joining, playing and vanishing,
// gamemode changes, filterscript reloads and a flood of queries, then SIGTERM. It passes when the
// server did all that was asked, exited cleanly, its sanitizers reported nothing (the leak check
// at exit included) and its resident memory stayed flat after the warm-up.
//
//   soak_driver [minutes] [folder to keep the server's log and output in] [--link internet]
//
// It starts the server that it was built with, in a temporary folder, and prints its figures and
// its verdict; the exit status is 0 only when it passed. With `--link` each player's datagrams go
// through the load benchmark's link simulator under the named conditions. The server inherits
// the environment, so that `VELK_CLOCK_START_MS` and the like reach it.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link_simulator.h"
#include "process_probe.h"
#include "soak_admin.h"
#include "soak_client.h"
#include "soak_scripts.h"
#include "support/server/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stays below the `maxplayers 200` that WriteScripts configures, which leaves the server 20 places
// to spare. Raise the two together.
constexpr int kSlots = 180;
constexpr int kWorkers = 2;
constexpr auto kWorkerStep = std::chrono::milliseconds(5);
// JudgeMemory needs three samples: with one at 0 s, one at 5 s and the closing one, a run of 6 s
// is just long enough.
constexpr auto kSampleInterval = std::chrono::seconds(5);
// AdminSteps has twelve steps, so one pass through them takes at least 144 s. A shorter run never
// reaches the last ones.
constexpr auto kAdminInterval = std::chrono::seconds(12);
constexpr auto kStartLimit = std::chrono::seconds(120);
constexpr auto kExitLimit = std::chrono::seconds(120);
constexpr auto kPoll = std::chrono::milliseconds(100);
// The samples before this share of the run are the warm-up.
constexpr double kWarmUpShare = 0.3;
// The share by which the last sample may exceed the warmed-up one: from 200 MB, 210 MB still
// passes and 211 MB does not.
constexpr double kFlatGrowth = 0.05;
// The server drops queries for the twelve seconds between two gamemodes.
constexpr double kLongestSilenceSeconds = 20;
// Any report of a sanitizer: an error, a leak, a leak check that could not run, a warning.
constexpr const char* kSanitizerMarks[] = {
    "ERROR: ", "runtime error:", "SUMMARY: ", "LeakSanitizer", "WARNING: "};
// Printed by the sanitizer's exit handlers, beside which the leak check runs: the proof that the
// process got as far.
constexpr char kExitStatsMark[] = "AddressSanitizer exit stats:";

// Set by the SIGINT handler and polled by RunTimeline. It lives at namespace scope because a
// handler without captures can reach nothing inside a Soak.
std::atomic<bool> isAbandoned{false};

// One reading of the server and the players. `queryReplies` is the running total, not the replies
// since the sample before, so two equal neighbours mean silence between them.
struct Sample {
  double seconds;
  double residentMb;
  double cpuSeconds;
  int playing;
  uint64_t queryReplies;
};

// A console command and the text that must show up in the server's log after it. The confirmation
// is empty where the step names no line to look for.
struct AdminStep {
  std::string command;
  std::string confirmation;
};

// RunTimeline repeats this list, so its end must fit its beginning: soak_store is unloaded by the
// eleventh step, which lets the third step of the next pass load it again. The gamemode likewise
// goes to soak_b and back to soak_a within one pass.
std::vector<AdminStep> AdminSteps() {
  // With an empty name this gives "soak gamemode ready: ", the part that both gamemodes' lines
  // share, so `gmx` is confirmed whichever of them comes up.
  const auto ready = [](std::string_view kind, std::string_view name) {
    return ReadyLine(kind, name);
  };
  return {
      {"gmx", ready("gamemode", "")},
      {"reloadfs soak_chat", ready("filterscript", "soak_chat")},
      {"loadfs soak_store", ready("filterscript", "soak_store")},
      {"players", ""},
      {"changemode soak_b", ready("gamemode", "soak_b")},
      {"reloadfs soak_world", ready("filterscript", "soak_world")},
      {"unloadfs soak_store", "Filterscript 'soak_store.amx' unloaded."},
      {"changemode soak_a", ready("gamemode", "soak_a")},
      {"reloadfs soak_store", ready("filterscript", "soak_store")},
      {"gmx", ready("gamemode", "")},
      {"unloadfs soak_store", "Filterscript 'soak_store.amx' unloaded."},
      {"varlist", ""},
  };
}

// Steps its share of the slots until it is destroyed.
class SoakWorker {
 public:
  // The thread may enter Run before the constructor returns. `thread_` is therefore declared last,
  // so that the clients, the clock and the stop flag are initialised before it starts.
  SoakWorker(std::vector<SoakClient*> clients, const BenchClock& clock)
      : clients_(std::move(clients)), clock_(clock), thread_([this] { Run(); }) {}
  // Returns only when the pass under way has ended, after which no client is touched from this
  // thread any more. The relaxed flag is enough because the join does the synchronising.
  ~SoakWorker() {
    isStopping_.store(true, std::memory_order_relaxed);
    thread_.join();
  }
  // The running thread holds `this`, so a worker must stay where it was built.
  SoakWorker(const SoakWorker&) = delete;
  SoakWorker& operator=(const SoakWorker&) = delete;

 private:
  void Run() {
    while (!isStopping_.load(std::memory_order_relaxed)) {
      // The clock is read anew for each client, so the last one in a long pass does not get a
      // stale time.
      for (SoakClient* client : clients_) client->Step(clock_.NowUs());
      std::this_thread::sleep_for(kWorkerStep);
    }
  }

  // Not owned: Play holds the clients and destroys the workers first.
  std::vector<SoakClient*> clients_;
  const BenchClock& clock_;
  std::atomic<bool> isStopping_{false};
  std::thread thread_;
};

std::string SlotAddress(int number) {
  return "127.2." + std::to_string(number / 250) + "." + std::to_string(number % 250 + 1);
}

// The server inherits these; the leak check at exit is asked for explicitly, and a smaller
// quarantine lets the resident memory level out within the warm-up.
void SetSanitizerOptions() {
  // Inherited options are kept in front and the soak's own are appended, because the sanitizer
  // lets a later setting override an earlier one. An inherited "verbosity=1" becomes
  // "verbosity=1:detect_leaks=1:..." and so on.
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += std::string(asan.empty() ? "" : ":") +
          "detect_leaks=1:halt_on_error=1:atexit=1:quarantine_size_mb=64";
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1", 1);
  // An inherited setting here could change what the leak check reports, so it is dropped rather
  // than extended.
  unsetenv("LSAN_OPTIONS");
}

void WriteScripts(ServerProcess& server) {
  for (std::string_view name : kGameModeNames) {
    server.Write("gamemodes/" + std::string(name) + ".amx", SoakGameMode(name));
  }
  for (std::string_view name : kFilterScriptNames) {
    server.Write("filterscripts/" + std::string(name) + ".amx", SoakFilterScript(name));
  }
  server.Write("scriptfiles/README", "The soak's database lives here.\n");
  // soak_store is left out of the filterscripts on purpose: the first step that names it in
  // AdminSteps is a `loadfs`. The gamemode in first place must be the one whose ready line Go
  // waits for.
  server.Configure(
      "announce 0\nmaxplayers 200\nchatlogging 1\n"
      "gamemode0 soak_a 1\ngamemode1 soak_b 1\nfilterscripts soak_chat soak_world\n");
}

void PrintSample(const char* label, const Sample& sample) {
  std::printf("  %-16s %7.0f s  %7.1f MB  %8.1f s CPU  %4d playing\n", label, sample.seconds,
              sample.residentMb, sample.cpuSeconds, sample.playing);
}

// Gathers failures instead of stopping at the first, so that the verdict can list them all. A
// check that holds leaves no trace.
struct Findings {
  std::vector<std::string> failures;
  void Check(bool isSound, std::string what) {
    if (!isSound) failures.push_back(std::move(what));
  }
};

class Soak {
 public:
  Soak(double minutes, std::filesystem::path keep, const LinkConditions& link)
      : duration_(std::chrono::duration<double>(minutes * 60)), keep_(std::move(keep)) {
    shared_.link = link;
  }

  // The order matters: the environment and the scripts must be in place before the server starts,
  // and Judge needs the exit status and the output that only exist after Stop. The result is the
  // driver's exit status.
  int Go() {
    SetSanitizerOptions();
    WriteScripts(server_);
    std::printf("Starting the sanitized server in %s\n", server_.Folder().Path().c_str());
    std::fflush(stdout);
    server_.Start();
    // soak_a prints this line at the end of its OnGameModeInit, so seeing it means that the static
    // world has been built and players can be sent in.
    if (!server_.WaitForLog(ReadyLine("gamemode", "soak_a"), kStartLimit)) {
      std::printf("FAILED: the server never started\n%s\n", server_.Output().c_str());
      return 1;
    }
    Play();
    Stop();
    Keep();
    return Judge();
  }

 private:
  // Owns everything that acts on the server during the run. The clients are declared before the
  // workers that point at them, and the flood's totals are copied into members because the flood
  // ends with this function.
  void Play() {
    std::vector<std::unique_ptr<SoakClient>> clients;
    for (int number = 0; number < kSlots; ++number) {
      clients.push_back(std::make_unique<SoakClient>(shared_, number, SlotAddress(number)));
    }
    QueryFlood flood(server_.Port());
    Administrator admin(server_.Port(), server_.Folder().Path() / "server_log.txt", flood);
    {
      // Leaving this scope joins the workers. Only then may this thread call Finish on the
      // clients, which are otherwise stepped by their worker alone.
      std::vector<std::unique_ptr<SoakWorker>> workers;
      for (int worker = 0; worker < kWorkers; ++worker) {
        std::vector<SoakClient*> share;
        // Deals the slots out in turn: worker 0 gets 0, 2, ... 178 and worker 1 gets 1, 3, ...
        // 179, 90 each.
        for (int number = worker; number < kSlots; number += kWorkers)
          share.push_back(clients[number].get());
        workers.push_back(std::make_unique<SoakWorker>(std::move(share), clock_));
      }
      RunTimeline(admin, flood, clients);
    }
    // The workers have stopped; the last lives end as their plans say.
    for (const auto& client : clients) client->Finish();
    floodSent_ = flood.Sent();
    floodReplies_ = flood.Replies();
    PrintCounters();
  }

  // Takes samples on the calling thread and sends console commands from a second one, so that the
  // time a command takes does not hold up the samples. It ends when the duration is over, on
  // Ctrl-C or when the server is gone.
  void RunTimeline(Administrator& admin, QueryFlood& flood,
                   const std::vector<std::unique_ptr<SoakClient>>& clients) {
    std::atomic<bool> isOver{false};
    // Needs no lock: the console thread alone writes it, and it is read after the join.
    std::vector<std::string> unconfirmed;
    std::thread console([&] {
      const std::vector<AdminStep> steps = AdminSteps();
      for (size_t step = 0; !isOver; ++step) {
        // Counted from the end of the previous command, so a slow gamemode change pushes the later
        // commands back instead of making them pile up.
        const auto due = Clock::now() + kAdminInterval;
        while (!isOver && Clock::now() < due) std::this_thread::sleep_for(kPoll);
        if (isOver) break;
        const AdminStep& next = steps[step % steps.size()];
        // A missing confirmation does not end the run; the command is noted and becomes a finding
        // afterwards. One that fails in several passes is listed several times.
        if (!admin.Run(next.command, next.confirmation)) unconfirmed.push_back(next.command);
        ++commandsRun_;
      }
    });
    const auto start = Clock::now();
    auto nextSample = start;
    while (Clock::now() - start < duration_ && !isAbandoned) {
      if (!server_.IsRunning()) {
        findings_.Check(false, "the server ended during the run");
        break;
      }
      if (Clock::now() >= nextSample) {
        // The next due time is counted from the last due time, not from now, so the small delays
        // of polling do not add up over a long run.
        TakeSample(start, clients, flood);
        nextSample += kSampleInterval;
      }
      std::this_thread::sleep_for(kPoll);
    }
    // The closing sample is the one that JudgeMemory compares with the warm-up, and its time
    // stands for the length of the run, even one cut short.
    TakeSample(start, clients, flood);
    // The flag must be set before the join, or the console thread would go on for ever. A command
    // already under way is still waited for.
    isOver = true;
    console.join();
    for (const std::string& command : unconfirmed) {
      findings_.Check(false, "no sign of \"" + command + "\" in the log");
    }
  }

  void TakeSample(Clock::time_point start, const std::vector<std::unique_ptr<SoakClient>>& clients,
                  const QueryFlood& flood) {
    // Without a reading the whole sample is left out; one filled with zeros would ruin the growth
    // figure.
    const std::optional<ProcessReading> reading = ReadProcess(server_.Pid());
    if (!reading) return;
    int playing = 0;
    // Racy by design: a stage read while its worker changes it only shifts the count.
    for (const auto& client : clients) playing += client->IsPlaying() ? 1 : 0;
    samples_.push_back({std::chrono::duration<double>(Clock::now() - start).count(),
                        reading->residentMb, reading->cpuSeconds, playing, flood.Replies()});
    const Sample& sample = samples_.back();
    std::printf("  %5.0f s: %6.1f MB resident, %6.1f s CPU, %3d playing, %llu query replies\n",
                sample.seconds, sample.residentMb, sample.cpuSeconds, sample.playing,
                static_cast<unsigned long long>(sample.queryReplies));
    std::fflush(stdout);
  }

  void PrintCounters() const {
    const SoakCounters& c = shared_.counters;
    // An atomic cannot be passed to printf, and uint64_t is not the same type on every platform,
    // hence the load and the cast to what %llu expects.
    const auto n = [](const std::atomic<uint64_t>& value) {
      return static_cast<unsigned long long>(value.load());
    };
    std::printf(
        "\nPlayers: %llu connects, %llu joins (%llu refused), %llu spawns (%llu after a "
        "gamemode change)\n",
        n(c.connects), n(c.joins), n(c.joinsRefused), n(c.spawns), n(c.respawnsAfterGameMode));
    std::printf("  %llu reports, %llu actions, %llu dialogs answered\n", n(c.reports), n(c.actions),
                n(c.dialogsAnswered));
    std::printf("  left: %llu with a notice, %llu in silence, %llu came straight back\n",
                n(c.leftWithNotice), n(c.fellSilent), n(c.reconnectedAtOnce));
    std::printf("  %llu closed by the server, %llu lives stuck before playing\n",
                n(c.closedByServer), n(c.stuck));
    for (size_t stage = 0; stage < c.stuckAt.size(); ++stage) {
      if (c.stuckAt[stage] > 0) {
        std::printf("    stuck while %s: %llu\n", SoakClient::StageName(stage),
                    n(c.stuckAt[stage]));
      }
    }
    for (size_t id = 0; id < c.closedWith.size(); ++id) {
      if (c.closedWith[id] > 0)
        std::printf("    closed with message %zu: %llu\n", id, n(c.closedWith[id]));
    }
    std::printf("Console: %d commands; queries: %llu sent, %llu replies\n", commandsRun_.load(),
                static_cast<unsigned long long>(floodSent_),
                static_cast<unsigned long long>(floodReplies_));
  }

  // Leaves `exitStatus_` empty when the server has not exited within the limit, which Judge
  // reports as a failure of its own.
  void Stop() {
    server_.Signal(SIGTERM);
    const auto start = Clock::now();
    exitStatus_ = server_.WaitForExit(kExitLimit);
    exitSeconds_ = std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Runs after Stop so that the copies include what the server wrote while shutting down. Files
  // from an earlier run in the same folder are replaced.
  void Keep() const {
    if (keep_.empty()) return;
    std::filesystem::create_directories(keep_);
    for (const char* name : {"server_log.txt", "output.txt"}) {
      std::filesystem::copy_file(server_.Folder().Path() / name, keep_ / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::printf("The server's log and output are in %s\n", keep_.c_str());
  }

  int Judge() {
    findings_.Check(exitStatus_.has_value(), "the server did not exit by itself after SIGTERM");
    // A missing status passes here, since the check above has already reported it. The message is
    // built even when the check holds, so value_or is needed to avoid reading an empty optional.
    findings_.Check(!exitStatus_ || *exitStatus_ == 0,
                    "the server's exit status was " + std::to_string(exitStatus_.value_or(-1)));
    const std::string output = server_.Output();
    for (const char* mark : kSanitizerMarks) {
      const size_t at = output.find(mark);
      if (at == std::string::npos) continue;
      findings_.Check(false, std::string("the server's output holds \"") + mark + "\"");
      // Prints at most 8000 bytes, beginning 2000 before the mark: for a mark at 5000 that is 3000
      // to 11000. The loop then stops, as one report usually holds several of the marks and would
      // be listed for each.
      std::printf("\n%s\n", output.substr(at > 2000 ? at - 2000 : 0, 8000).c_str());
      break;
    }
    findings_.Check(output.find(kExitStatsMark) != std::string::npos,
                    "the server never reached the sanitizer's exit handlers");
    JudgeMemory();
    JudgeLiveness();
    findings_.Check(shared_.counters.stuck.load() == 0, "some lives never got as far as playing");
    findings_.Check(shared_.counters.spawns.load() > 0, "nobody spawned");
    const std::string log = server_.Log();
    std::printf("The log: %zu bytes, %zu joins, %zu leaves\n", log.size(), Count(log, "[join]"),
                Count(log, "[part]"));
    std::printf("Exit after SIGTERM: %s in %.1f s\n",
                exitStatus_ ? ("status " + std::to_string(*exitStatus_)).c_str() : "none",
                exitSeconds_);

    if (findings_.failures.empty()) {
      std::printf("\nVERDICT: passed\n");
      return 0;
    }
    std::printf("\nVERDICT: FAILED\n");
    for (const std::string& failure : findings_.failures) std::printf("  - %s\n", failure.c_str());
    return 1;
  }

  // Compares the last sample with the first one past the warm-up. In a run of 600 s that is the
  // first at or after 180 s; going from 200 MB there to 209 MB at the end is 4.5% and passes. The
  // middle and the peak are only printed, so a passing spike does not fail the run.
  void JudgeMemory() {
    if (samples_.size() < 3) {
      findings_.Check(false, "too few samples of the server's memory");
      return;
    }
    const double total = samples_.back().seconds;
    const auto warm = std::ranges::find_if(
        samples_, [&](const Sample& sample) { return sample.seconds >= total * kWarmUpShare; });
    // The last sample always meets the condition, so the fallback merely keeps the dereference
    // sound.
    const Sample& warmed = warm == samples_.end() ? samples_.front() : *warm;
    const Sample& middle = samples_[samples_.size() / 2];
    const Sample& last = samples_.back();
    const auto peak = std::ranges::max_element(samples_, {}, &Sample::residentMb);
    std::printf("\nThe server's resident memory:\n");
    PrintSample("first", samples_.front());
    PrintSample("after warm-up", warmed);
    PrintSample("middle", middle);
    PrintSample("last", last);
    PrintSample("peak", *peak);
    const double growth = (last.residentMb - warmed.residentMb) / warmed.residentMb;
    std::printf("  growth after the warm-up: %+.1f%%\n", 100 * growth);
    findings_.Check(growth <= kFlatGrowth, "the resident memory grew after the warm-up");
  }

  // A server that answers no query for longer than a gamemode change lasts has stopped serving.
  void JudgeLiveness() {
    // Holds the time of the last sample at which the total had moved, starting from the beginning
    // of the run. If it moved at 60 s, stood still at 65 and 70 and moved again at 75, the silence
    // counts as 10 s; the sampling interval makes this an estimate.
    double silentSince = 0;
    double longestSilence = 0;
    for (size_t i = 1; i < samples_.size(); ++i) {
      if (samples_[i].queryReplies != samples_[i - 1].queryReplies) {
        silentSince = samples_[i].seconds;
      }
      longestSilence = std::max(longestSilence, samples_[i].seconds - silentSince);
    }
    std::printf("The longest time without a query reply: about %.0f s\n", longestSilence);
    findings_.Check(longestSilence <= kLongestSilenceSeconds,
                    "the server answered no query for " +
                        std::to_string(static_cast<int>(longestSilence)) + " s");
  }

  static size_t Count(std::string_view text, std::string_view what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
      ++count;
    return count;
  }

  const std::chrono::duration<double> duration_;
  const std::filesystem::path keep_;
  BenchClock clock_;
  ServerProcess server_;
  // Built from `clock_` and from the server's port, so it has to be declared after both.
  SoakShared shared_{clock_, server_.Port(), {}, {}, {INT64_MAX}};
  std::vector<Sample> samples_;
  Findings findings_;
  // Atomic because the console thread counts while the rest of the object belongs to the main
  // thread. It counts commands sent, confirmed or not.
  std::atomic<int> commandsRun_ = 0;
  uint64_t floodSent_ = 0;
  uint64_t floodReplies_ = 0;
  std::optional<int> exitStatus_;
  double exitSeconds_ = 0;
};

}  // namespace

// Returns 2 for unusable arguments, which keeps them apart from the 1 of a failed soak. Words that
// do not belong to `--link` are taken by position: first the minutes, then the folder.
int main(int argc, char** argv) {
  std::vector<std::string> words;
  LinkConditions link;
  bool isUsable = true;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--link" && i + 1 < argc) {
      const std::optional<LinkConditions> named = NamedConditions(argv[++i]);
      if (named) link = *named;
      isUsable = isUsable && named.has_value();
    } else {
      words.push_back(word);
    }
  }
  // atof gives 0 for a word that is no number, so "abc" ends up at the usage text through the test
  // for minutes above zero.
  const double minutes = !words.empty() ? std::atof(words[0].c_str()) : 10.0;
  if (!isUsable || words.size() > 2 || minutes <= 0) {
    std::fprintf(stderr,
                 "usage: %s [minutes] [folder for the log] [--link internet|lossy|rising]\n",
                 argv[0]);
    return 2;
  }
  // Ctrl-C ends the run early; the server is still stopped and judged.
  struct sigaction action {};
  // Does nothing but set an atomic flag, since little else is allowed inside a signal handler.
  action.sa_handler = [](int) { isAbandoned = true; };
  sigaction(SIGINT, &action, nullptr);
  std::printf("Soaking the sanitized server for %.1f minutes with %d player slots, %s\n", minutes,
              kSlots,
              link.IsSimulated() ? ("under the simulated links of \"" + link.name + "\"").c_str()
                                 : "on bare loopback");
  if (const char* start = std::getenv("VELK_CLOCK_START_MS")) {
    std::printf("The server's clock starts at %s ms (VELK_CLOCK_START_MS)\n", start);
  }
  return Soak(minutes, words.size() > 1 ? words[1] : "", link).Go();
}
