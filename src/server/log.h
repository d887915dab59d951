// The server's log: "server_log.txt", standard output when `output` is on, and the administrator
// whose console line is running. Any thread may write; lines never interleave.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Writes one line, cut to 2047 characters. Text from outside is an argument, never the format.
[[gnu::format(printf, 1, 2)]] void ServerLog(const char* format, ...);

// The same for a line that is ready.
void ServerLogText(std::string_view line = {});

// A line that traffic from outside causes, before its sender has joined: a few a minute for each
// format and sender address, a summary for the rest (see `LineLimiter`).
[[gnu::format(printf, 2, 3)]] void ServerLogFrom(uint32_t senderAddress, const char* format, ...);
// The same for a line that is ready; `kind` is the format that it was written with.
void ServerLogTextFrom(uint32_t senderAddress, std::string_view kind, std::string_view line);
// Writes the summaries of the minutes that have ended; the main loop calls it every tick.
void FlushBoundedLog();
// Writes every summary that is pending, as the server stops.
void FinishBoundedLog();

// Writes one line, cut to 511 characters, to the file alone and with no time stamp.
[[gnu::format(printf, 1, 2)]] void ServerLogFileOnly(const char* format, ...);

// Opens the file, or opens it anew so that it can be rotated.
void OpenServerLog();
// Writes what the bounds left out, then closes the file.
void CloseServerLog();

// `text` with its line ends as blanks, so that its author cannot forge a line with it.
std::string OnOneLine(std::string_view text);

// While it lives, the lines that this thread logs also go to an administrator. Echoes nest, and one
// in the game takes precedence over one on the query port.
class LogEcho {
 public:
  enum class Route { InGame, QueryPort };
  using Sink = std::function<void(std::string_view line)>;

  // An empty sink silences the route.
  LogEcho(Route route, Sink sink);
  ~LogEcho();

  LogEcho(const LogEcho&) = delete;
  LogEcho& operator=(const LogEcho&) = delete;

 private:
  Route route_;
  Sink sink_;
  const Sink* outer_;
};
