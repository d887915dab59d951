// Programs that the server starts beside itself and does not wait for: the announcer, the bots.
// Each runs with none of the server's descriptors but standard output and error, and is collected
// when it ends so that none is left a zombie. Main thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ChildPrograms {
 public:
  ChildPrograms() = default;
  // Collects the runs that have ended, and does not wait for the others.
  ~ChildPrograms() { Reap(); }

  ChildPrograms(const ChildPrograms&) = delete;
  ChildPrograms& operator=(const ChildPrograms&) = delete;

  // Starts the file at `path` with the arguments, each passed as it stands and read by no shell;
  // the first is the program's own name. False when it could not be started.
  bool Start(const std::string& path, const std::vector<std::string>& arguments);
  // Collects the runs that have ended, waiting for none.
  void Reap();
  int Running() const { return static_cast<int>(running_.size()); }

 private:
  std::vector<pid_t> running_;
};
