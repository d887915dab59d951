/*
 * Builds two network namespaces and the capped link between them by running `ip` and `tc` through
 * the shell, and keeps the reason when a step fails. Threads then move in with `setns`, which
 * affects the calling thread alone. The destructor moves its own thread back to the namespace that
 * the constructor started in, so the thread that entered a side should be the one to destroy the
 * object.
 */
#include "uplink.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

constexpr std::string_view kPrefix = "velk-bench-";
constexpr char kDriverAddress[] = "198.19.0.2";
// The bucket holds about a millisecond's worth at 1 Gbit/s, and the queue behind it 20 ms.
constexpr char kBucket[] = "burst 128kb latency 20ms";

std::string Quiet(const std::string& command) { return command + " >/dev/null 2>&1"; }

// The namespaces of benchmarks that ended without removing theirs: their pid is gone.
void RemoveLeftovers() {
  // With the error code, a missing folder means an empty loop instead of an exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    const std::string rest = name.substr(kPrefix.size() + 2);  // After "s-" or "d-".
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    // Signal 0 only tests whether the process exists. Just ESRCH counts as gone, since a refusal
    // for lack of permission means that it still runs.
    if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
      std::system(Quiet("ip netns delete " + name).c_str());
    }
  }
}

}  // namespace

bool CanMakeNamespaces() { return geteuid() == 0; }

std::string Uplink::ClientAddress(int number) {
  return "198.18." + std::to_string(number / 250) + "." + std::to_string(number % 250 + 1);
}

Uplink::Uplink(int megabitsPerSecond) : original_(open("/proc/thread-self/ns/net", O_RDONLY)) {
  if (!CanMakeNamespaces()) {
    problem_ = "it needs root to make network namespaces";
    return;
  }
  if (!original_.IsOpen()) {
    problem_ = "this thread's network namespace cannot be opened";
    return;
  }
  RemoveLeftovers();
  const std::string id = std::to_string(getpid());
  // The names are set before anything is made, so that the destructor also clears up a half-built
  // link. They carry the pid, by which a later run tells leftovers, and so allow one uplink at a
  // time in a process.
  serverSide_ = std::string(kPrefix) + "s-" + id;
  driverSide_ = std::string(kPrefix) + "d-" + id;
  // Interface names may have at most 15 characters, hence the short prefix.
  const std::string serverLink = "vbs" + id;
  const std::string driverLink = "vbd" + id;
  const std::string inServer = "ip -n " + serverSide_ + " ";
  const std::string inDriver = "ip -n " + driverSide_ + " ";
  // The order matters: namespaces before the pair that joins them, and addresses and raised links
  // before the route through the driver's address. The chain stops at the first failure, which
  // `Run` has recorded.
  const bool isMade =
      Run("ip netns add " + serverSide_) && Run("ip netns add " + driverSide_) &&
      Run("ip link add " + driverLink + " netns " + driverSide_ + " type veth peer name " +
          serverLink + " netns " + serverSide_) &&
      Run(inServer + "link set lo up") && Run(inDriver + "link set lo up") &&
      Run(inServer + "addr add " + kServerAddress + "/24 dev " + serverLink) &&
      Run(inDriver + "addr add " + kDriverAddress + "/24 dev " + driverLink) &&
      Run(inServer + "link set " + serverLink + " up") &&
      Run(inDriver + "link set " + driverLink + " up") &&
      Run(inDriver + "route add local 198.18.0.0/16 dev lo") &&
      Run(inServer + "route add 198.18.0.0/16 via " + kDriverAddress) &&
      Run("ip netns exec " + serverSide_ + " tc qdisc add dev " + serverLink + " root tbf rate " +
          std::to_string(megabitsPerSecond) + "mbit " + kBucket);
  if (!isMade && problem_.empty()) problem_ = "the namespaces could not be made";
}

Uplink::~Uplink() {
  // Leaves first, because a namespace lives on, even without its name, while a thread is in it.
  if (original_.IsOpen()) setns(original_.Get(), CLONE_NEWNET);
  // The veth pair goes with the namespaces.
  for (const std::string& name : {serverSide_, driverSide_}) {
    if (!name.empty()) std::system(Quiet("ip netns delete " + name).c_str());
  }
}

bool Uplink::Run(const std::string& command) {
  if (std::system(Quiet(command).c_str()) == 0) return true;
  problem_ = "\"" + command + "\" failed";
  return false;
}

bool Uplink::Enter(const std::string& name) {
  const FileDescriptor space(open(("/run/netns/" + name).c_str(), O_RDONLY));
  // Sockets opened earlier stay in their old namespace; those that this thread opens from here on
  // belong to the new one.
  return space.IsOpen() && setns(space.Get(), CLONE_NEWNET) == 0;
}

bool Uplink::EnterServerSide() { return IsReady() && Enter(serverSide_); }
bool Uplink::EnterDriverSide() { return IsReady() && Enter(driverSide_); }
