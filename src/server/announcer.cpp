/*
 * Whatever a frame overshoots is dropped, since the countdown restarts at the full 300 seconds,
 * and ended runs are collected even on frames that start nothing.
 */
#include "server/announcer.h"

#include <vector>

void Announcer::Announce(float seconds, int port, const std::string& bindAddress) {
  runs_.Reap();
  const float rest = countdownSeconds_ - seconds;
  if (rest > 0) {
    countdownSeconds_ = rest;
    return;
  }
  countdownSeconds_ = kAnnounceIntervalSeconds;
  Start(port, bindAddress);
}

void Announcer::Start(int port, const std::string& bindAddress) {
  std::vector<std::string> arguments{program_, std::to_string(port)};
  if (!bindAddress.empty()) arguments.push_back(bindAddress);
  runs_.Start(program_, arguments);
}
