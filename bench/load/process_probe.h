// Readings of a process from /proc, and of the machine's load: what the load benchmark samples of
// the server through a run. Any thread.
#pragma once

#include <sys/types.h>

#include <optional>

struct ProcessReading {
  double cpuSeconds = 0;  // User and system time, summed over the threads.
  double residentMb = 0;
  double peakResidentMb = 0;
};

std::optional<ProcessReading> ReadProcess(pid_t pid);
// The processor time of this process so far.
double OwnCpuSeconds();
// The load average of the last minute.
double LoadAverage();
