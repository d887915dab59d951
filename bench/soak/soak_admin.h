// What the soak does to the server besides its players: the remote console's gamemode changes and
// filterscript loads, each confirmed by the line that it makes the server log, and a flood of
// queries from a few addresses of its own. Both speak to the query port.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

// Reads what a growing file has gained since the last look.
class FileFollower {
 public:
  explicit FileFollower(std::filesystem::path path) : path_(std::move(path)) {}
  // The text that has arrived since the last call.
  std::string ReadNew();

 private:
  std::filesystem::path path_;
  uint64_t offset_ = 0;
};

// Sends info, rules, client list, detailed list and ping queries as fast as it is let, from
// several addresses, and counts the replies. It pauses while the console speaks, so that the
// limit on queries from other addresses lets the console's line through.
class QueryFlood {
 public:
  explicit QueryFlood(uint16_t serverPort);
  ~QueryFlood();

  QueryFlood(const QueryFlood&) = delete;
  QueryFlood& operator=(const QueryFlood&) = delete;

  void SetPaused(bool isPaused) { isPaused_.store(isPaused, std::memory_order_relaxed); }
  uint64_t Sent() const { return sent_.load(std::memory_order_relaxed); }
  uint64_t Replies() const { return replies_.load(std::memory_order_relaxed); }

 private:
  void Run();

  const uint16_t serverPort_;
  std::atomic<bool> isStopping_{false};
  std::atomic<bool> isPaused_{false};
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> replies_{0};
  std::thread thread_;
};

// The remote console, as an administrator on 127.0.0.1 uses it.
class Administrator {
 public:
  Administrator(uint16_t serverPort, std::filesystem::path log, QueryFlood& flood);

  // Runs `command` and waits until the log has gained a line holding `confirmation`, sending the
  // command again if it seems lost; false when the line never came.
  bool Run(std::string_view command, std::string_view confirmation);

 private:
  const uint16_t serverPort_;
  FileFollower follower_;
  QueryFlood& flood_;
};
