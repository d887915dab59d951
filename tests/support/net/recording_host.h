// A network host for tests: it keeps the log lines, and its limits and hooks can be set. The
// network thread calls it while the test reads it, so everything it holds is guarded.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/net_host.h"

class RecordingHost : public NetHost {
 public:
  void WriteLog(std::string_view line) override {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  bool HasLogged(std::string_view line) const {
    const std::lock_guard lock(mutex_);
    for (const std::string& logged : lines_) {
      if (logged == line) return true;
    }
    return false;
  }

  int GetMinConnectionTime() const override { return minConnectionTimeMs.load(); }
  bool GetConnCookies() const override { return connCookies; }
  bool GetCookieLogging() const override { return cookieLogging; }
  int GetMessagesLimit() const override { return messagesLimit; }
  int GetAcksLimit() const override { return acksLimit; }
  int GetMessageHoleLimit() const override { return messageHoleLimit; }
  uint32_t GetCookieSeed() const override { return 0x1234ABCD; }
  size_t GetMaxWaitingPackets() const override { return maxWaitingPackets; }

  bool QueryResponder(PlayerID sender, std::span<const uint8_t> datagram, int socket) override {
    return queryResponder && queryResponder(sender, datagram, socket);
  }

  // The peer reads it at every open request, so a test may change it while the peer runs.
  std::atomic<int> minConnectionTimeMs = 0;
  // Set these before the peer starts.
  bool connCookies = true;
  bool cookieLogging = false;
  int messagesLimit = NetHost::GetMessagesLimit();
  int acksLimit = NetHost::GetAcksLimit();
  int messageHoleLimit = NetHost::GetMessageHoleLimit();
  size_t maxWaitingPackets = NetHost::GetMaxWaitingPackets();
  std::function<bool(PlayerID, std::span<const uint8_t>, int)> queryResponder;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};
