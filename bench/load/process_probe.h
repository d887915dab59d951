// Readings of a process from /proc, of a UDP port's drops and of the machine's load: what the load
// benchmark samples of the server through a run. Any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

struct ProcessReading {
  double cpuSeconds = 0;  // User and system time, summed over the threads.
  double residentMb = 0;
  double peakResidentMb = 0;
};

std::optional<ProcessReading> ReadProcess(pid_t pid);
// The processor time of this process so far.
double OwnCpuSeconds();
// The datagrams that the kernel has dropped, for want of room, at the UDP sockets bound to
// `port` in the network namespace of process `pid` so far; nothing when the tables cannot be read.
std::optional<uint64_t> ReadUdpDrops(pid_t pid, uint16_t port);
// UDP's counts of the datagrams that the kernel refused to send for want of room in a socket's
// buffer, and refused to take in, in the network namespace of process `pid`.
struct UdpBufferErrors {
  uint64_t send = 0;
  uint64_t receive = 0;
};
std::optional<UdpBufferErrors> ReadUdpBufferErrors(pid_t pid);
// The load average of the last minute.
double LoadAverage();
