#include "server/announcer.h"

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include <vector>

extern char** environ;

void Announcer::Tick(float seconds, int port, const std::string& bindAddress) {
  Reap();
  const float rest = countdownSeconds_ - seconds;
  if (rest > 0) {
    countdownSeconds_ = rest;
    return;
  }
  countdownSeconds_ = kAnnounceIntervalSeconds;
  Start(port, bindAddress);
}

void Announcer::Reap() {
  std::erase_if(running_, [](pid_t child) { return waitpid(child, nullptr, WNOHANG) != 0; });
}

void Announcer::Start(int port, const std::string& bindAddress) {
  std::string portText = std::to_string(port);
  std::string bind = bindAddress;
  std::vector<char*> arguments{program_.data(), portText.data()};
  if (!bind.empty()) arguments.push_back(bind.data());
  arguments.push_back(nullptr);

  // The program gets none of the server's descriptors, the game socket least of all.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Nor does it inherit the signals that the server queues for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  if (posix_spawn(&child, program_.c_str(), &actions, &attributes, arguments.data(), environ) ==
      0) {
    running_.push_back(child);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}
