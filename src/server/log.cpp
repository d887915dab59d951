#include "server/log.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <utility>

#include "base/file.h"
#include "base/format.h"
#include "server/console/settings.h"

namespace {

constexpr char kLogFileName[] = "server_log.txt";
constexpr char kRule[] = "----------";
constexpr size_t kMaxLineLength = 2047;
constexpr size_t kMaxFileOnlyLineLength = 511;

std::mutex g_mutex;
File g_file;

thread_local const LogEcho::Sink* g_inGameEcho = nullptr;
thread_local const LogEcho::Sink* g_queryPortEcho = nullptr;

const LogEcho::Sink*& EchoOf(LogEcho::Route route) {
  return route == LogEcho::Route::InGame ? g_inGameEcho : g_queryPortEcho;
}

void WriteLine(std::FILE* file, std::string_view line) {
  std::fprintf(file, "%.*s\n", static_cast<int>(line.size()), line.empty() ? "" : line.data());
  std::fflush(file);
}

void WriteToFileAndTerminal(std::string_view line) {
  const std::lock_guard lock(g_mutex);
  if (ConfigExists() && Config().output) WriteLine(stdout, line);
  if (!g_file) return;
  if (ConfigExists() && Config().timestamp) {
    std::fprintf(g_file.get(), "%s ", FormatLocalTime(Config().logTimeFormat.c_str()).c_str());
  }
  WriteLine(g_file.get(), line);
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
  line = line.substr(0, std::min(line.find('\0'), kMaxLineLength));
  WriteToFileAndTerminal(line);

  // Outside the lock: sending takes locks that the network thread holds while it logs.
  if (const LogEcho::Sink* echo = g_inGameEcho ? g_inGameEcho : g_queryPortEcho) (*echo)(line);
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
  const std::lock_guard lock(g_mutex);
  g_file.reset();
}

std::string OnOneLine(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

LogEcho::LogEcho(Route route, Sink sink)
    : route_(route),
      sink_(std::move(sink)),
      outer_(std::exchange(EchoOf(route), sink_ ? &sink_ : nullptr)) {}

LogEcho::~LogEcho() { EchoOf(route_) = outer_; }
