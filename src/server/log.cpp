/*
 * Writes log lines to a file, to the terminal if the settings ask for it, and to an echo set on
 * the calling thread. Lines tied to a sender's address first pass a shared limiter, and what it
 * lets through joins the others in `ServerLogText`. That function takes `g_mutex` itself, so
 * nothing here may call it while holding that lock. Lines held back by the limiter come out
 * through the flush functions, the last of them before the file closes.
 */
#include "server/log.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/file.h"
#include "base/format.h"
#include "base/line_limiter.h"
#include "server/console/settings.h"

namespace {

constexpr char kLogFileName[] = "server_log.txt";
constexpr char kRule[] = "----------";
constexpr size_t kMaxLineLength = 2047;
constexpr size_t kMaxFileOnlyLineLength = 511;

std::mutex g_mutex;
File g_file;

// Its own lock, since what it decides is written through `ServerLogText`.
std::mutex g_limiterMutex;
LineLimiter g_limiter;

thread_local const LogEcho::Sink* g_inGameEcho = nullptr;
thread_local const LogEcho::Sink* g_queryPortEcho = nullptr;

// Returns the pointer by reference, so that `LogEcho` can replace it and later put it back.
const LogEcho::Sink*& EchoOf(LogEcho::Route route) {
  return route == LogEcho::Route::InGame ? g_inGameEcho : g_queryPortEcho;
}

void WriteLine(std::FILE* file, std::string_view line) {
  // An empty view may have null data, which must not reach `%.*s`.
  std::fprintf(file, "%.*s\n", static_cast<int>(line.size()), line.empty() ? "" : line.data());
  std::fflush(file);
}

void WriteToFileAndTerminal(std::string_view line) {
  const std::lock_guard lock(g_mutex);
  // Comes before the test of the file, so the terminal gets lines even while no file is open.
  if (ConfigExists() && Config().output) WriteLine(stdout, line);
  if (!g_file) return;
  if (ConfigExists() && Config().timestamp) {
    std::fprintf(g_file.get(), "%s ", FormatLocalTime(Config().logTimeFormat.c_str()).c_str());
  }
  WriteLine(g_file.get(), line);
}

// Runs `decide` on the limiter at the time it reads under the limiter's lock, and writes the lines
// that it let through after the lock. A time read before the lock may lie behind a window that
// another thread began meanwhile, and the limiter takes that window for one begun 49.7 days ago.
template <typename Decide>
void WriteBounded(Decide decide) {
  std::vector<std::string> lines;
  {
    const std::lock_guard lock(g_limiterMutex);
    decide(GetClockMs(), [&](std::string_view line) { lines.emplace_back(line); });
  }
  for (const std::string& line : lines) ServerLogText(line);
}

}  // namespace

void ServerLog(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string line = FormatTextList(format, arguments);
  va_end(arguments);
  ServerLogText(line);
}

void ServerLogText(std::string_view line) {
  // Ends the line at its first zero byte or at 2047 bytes. With no zero byte `find` gives the
  // largest `size_t`, and the limit wins.
  line = line.substr(0, std::min(line.find('\0'), kMaxLineLength));
  WriteToFileAndTerminal(line);

  // Outside the lock: sending takes locks that the network thread holds while it logs.
  if (const LogEcho::Sink* echo = g_inGameEcho ? g_inGameEcho : g_queryPortEcho) (*echo)(line);
}

void ServerLogFrom(uint32_t senderAddress, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string line = FormatTextList(format, arguments);
  va_end(arguments);
  // The unformatted text serves as the kind, so lines that differ only in their arguments count as
  // one kind.
  ServerLogTextFrom(senderAddress, format, line);
}

void ServerLogTextFrom(uint32_t senderAddress, std::string_view kind, std::string_view line) {
  WriteBounded([&](NetTime nowMs, const LineLimiter::Write& write) {
    g_limiter.Offer(kind, senderAddress, line, nowMs, write);
  });
}

void FlushBoundedLog() {
  WriteBounded(
      [](NetTime nowMs, const LineLimiter::Write& write) { g_limiter.Flush(nowMs, write); });
}

void FinishBoundedLog() {
  WriteBounded([](NetTime, const LineLimiter::Write& write) { g_limiter.FlushAll(write); });
}

void ServerLogFileOnly(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string line = FormatTextList(format, arguments).substr(0, kMaxFileOnlyLineLength);
  va_end(arguments);

  const std::lock_guard lock(g_mutex);
  if (g_file) WriteLine(g_file.get(), line);
}

void OpenServerLog() {
  std::unique_lock lock(g_mutex);
  const bool wasOpen = g_file != nullptr;
  g_file = OpenFile(kLogFileName, "a");
  const bool isOpen = g_file != nullptr;
  // The messages below lock `g_mutex` again, and a `std::mutex` cannot be locked twice by one
  // thread.
  lock.unlock();

  if (!isOpen) {
    ServerLog("Failed to load log file: \"%s\".", kLogFileName);
    return;
  }
  ServerLogText();
  ServerLogText(kRule);
  ServerLog("%s log file: \"%s\".", wasOpen ? "Reloaded" : "Loaded", kLogFileName);
  ServerLogText(kRule);
}

void CloseServerLog() {
  // Must come before the lock, which writing these lines takes, and before the reset, or they
  // would miss the file.
  FinishBoundedLog();
  const std::lock_guard lock(g_mutex);
  g_file.reset();
}

std::string OnOneLine(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

// Registers a pointer into this object, for this thread only. Echoes on one route must therefore
// end on the thread that made them, innermost first. An empty sink clears its route until then;
// with the in-game route cleared, lines go to the query port's echo if there is one.
LogEcho::LogEcho(Route route, Sink sink)
    : route_(route),
      sink_(std::move(sink)),
      outer_(std::exchange(EchoOf(route), sink_ ? &sink_ : nullptr)) {}

LogEcho::~LogEcho() { EchoOf(route_) = outer_; }
