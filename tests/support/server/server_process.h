// Runs the real server program in a folder of its own: it writes "server.cfg" and the scripts,
// starts the program on a free port, reads its log back, sends it signals and collects its exit
// status. One thread at a time; the process is stopped with SIGKILL if a test leaves it running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/base/temp_folder.h"

class ServerProcess {
 public:
  // Every configuration starts with these lines, which a test's own lines may override.
  static constexpr char kRconPassword[] = "test-password";

  ServerProcess();
  ~ServerProcess();

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const TempFolder& Folder() const { return folder_; }
  uint16_t Port() const { return port_; }
  // The running program's, or -1 before the first start.
  pid_t Pid() const { return pid_; }

  // "server.cfg": `output 1`, `timestamp 0` (so that the log can be compared line by line), the
  // port and the remote-console password, then `lines`.
  void Configure(std::string_view lines);
  // Writes "gamemodes/<name>.amx" or the like.
  void Write(std::string_view name, std::string_view contents) const {
    folder_.Write(name, contents);
  }

  // The program's environment is the test's, with `name` set to `value` in each later start.
  void SetEnvironment(std::string_view name, std::string_view value);

  // Again once the last run has ended, in the same folder.
  void Start();
  bool IsRunning();
  void Signal(int signal) const;

  // What the server has written to "server_log.txt" and to its standard output.
  std::string Log() const { return folder_.Read("server_log.txt"); }
  std::string Output() const { return folder_.Read("output.txt"); }
  // Waits until the log holds `text`; false when it never did.
  [[nodiscard]] bool WaitForLog(std::string_view text,
                                std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  // The exit status once the program has ended by itself, or nothing when it was killed by a
  // signal or did not end within the limit.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // SIGINT, then the status.
  std::optional<int> Stop();

 private:
  TempFolder folder_;
  uint16_t port_;
  std::vector<std::string> extraEnvironment_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};
