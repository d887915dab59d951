// Tells the master list about the server every 300 seconds by starting the announcer program, which
// lives outside the server. A missing program is harmless. Main thread only.
#pragma once

#include <string>

#include "server/child_programs.h"

inline constexpr char kAnnouncerProgram[] = "./announcr";
inline constexpr float kAnnounceIntervalSeconds = 300.0f;

class Announcer {
 public:
  explicit Announcer(std::string program) : program_(std::move(program)) {}
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  // Counts the frame time down, and at 0 starts the program with the port and, when there is one,
  // the bind address as its arguments. The first call starts it at once.
  void Announce(float seconds, int port, const std::string& bindAddress);

 private:
  void Start(int port, const std::string& bindAddress);

  std::string program_;
  float countdownSeconds_ = 0;
  ChildPrograms runs_;
};
