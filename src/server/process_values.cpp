#include "server/process_values.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "base/file_descriptor.h"
#include "server/console/process_requests.h"

std::atomic<uint32_t> StartupValue{0};
std::atomic<uint32_t> CookieSeed{0};
std::atomic<NetTime> CookieSeedTime{0};
std::atomic<bool> ReopenLogRequested{false};
std::atomic<bool> ReloadBansRequested{false};

static_assert(std::atomic<bool>::is_always_lock_free,
              "a signal handler may only set lock-free flags");

namespace {

constexpr int kHandledSignals[] = {SIGTERM, SIGQUIT, SIGINT, SIGUSR1, SIGUSR2};

FileDescriptor g_signals;

void OnSignal(int signal) {
  switch (signal) {
    case SIGINT:
    case SIGTERM:
      StopRequested = true;
      break;
    case SIGUSR1:
      ReopenLogRequested = true;
      break;
    case SIGUSR2:
      ReloadBansRequested = true;
      break;
    default:
      break;  // SIGQUIT is caught only so that it does not end the server.
  }
}

}  // namespace

void DrawStartupValues() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  StartupValue = static_cast<uint32_t>(std::rand());
  CookieSeed = static_cast<uint32_t>(std::rand());
  CookieSeedTime = GetClockMs();
}

void RenewCookieSeedWhenDue(NetTime now, int connSeedTimeMs) {
  if (MsBetween(CookieSeedTime, now) <= connSeedTimeMs) return;
  CookieSeed = static_cast<uint32_t>(std::rand());
  CookieSeedTime = now;
}

std::optional<int64_t> ClockStartMs(const char* text) {
  if (!text) return std::nullopt;
  const std::string_view digits(text);
  int64_t startMs = 0;
  const auto [end, error] = std::from_chars(digits.begin(), digits.end(), startMs);
  if (digits.empty() || digits.front() == '-' || error != std::errc{} || end != digits.end() ||
      startMs > kLargestClockStartMs) {
    return std::nullopt;
  }
  return startMs;
}

void InstallSignalHandlers() {
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal : kHandledSignals) sigaddset(&handled, signal);
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  g_signals = FileDescriptor(signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC));
}

void ServeSignals() {
  signalfd_siginfo arrived;
  while (g_signals.IsOpen() && read(g_signals.Get(), &arrived, sizeof arrived) == sizeof arrived) {
    OnSignal(static_cast<int>(arrived.ssi_signo));
  }
}
