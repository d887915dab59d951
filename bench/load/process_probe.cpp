/*
 * Opens the /proc tables afresh on each call and parses them as text, keeping nothing between
 * calls. Processor time, drops and buffer errors are running totals, so a window's figure is a
 * later reading less an earlier one. The functions that return an optional leave it empty when
 * their main table cannot be read, which keeps a failed reading apart from a true zero.
 */
#include "process_probe.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kKibPerMb = 1024.0;
// The fields of /proc/<pid>/stat after the name, counted from 1 at the state.
constexpr int kUserTimeField = 12;
// A socket's line of /proc/net/udp: slot, local address:port (in hexadecimal), ..., and last its
// drops.
constexpr int kLocalAddressField = 1;

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

std::optional<ProcessReading> ReadProcess(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid);
  std::ifstream statFile(folder + "/stat");
  std::string stat;
  if (!std::getline(statFile, stat)) return std::nullopt;
  // The name may hold blanks and parentheses; the fields start after the last ")".
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(nameEnd + 2));
  std::string skipped;
  // Skips eleven words, the state among them, so that the next two read are user and system time,
  // fields 12 and 13 in this count.
  for (int field = 1; field < kUserTimeField; ++field) fields >> skipped;
  long long userTicks = 0;
  long long systemTicks = 0;
  if (!(fields >> userTicks >> systemTicks)) return std::nullopt;

  ProcessReading reading;
  reading.cpuSeconds =
      static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  // Memory is optional here: if this file or its Vm lines are gone, as for a process that has
  // exited but is not yet reaped, the figures stay 0 and the processor time is still returned.
  std::ifstream status(folder + "/status");
  for (std::string line; std::getline(status, line);) {
    std::istringstream words(line);
    std::string name;
    double kib = 0;
    words >> name >> kib;
    if (name == "VmRSS:") reading.residentMb = kib / kKibPerMb;
    if (name == "VmHWM:") reading.peakResidentMb = kib / kKibPerMb;
  }
  return reading;
}

double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

std::optional<uint64_t> ReadUdpDrops(pid_t pid, uint16_t port) {
  std::optional<uint64_t> drops;
  for (const char* table : {"/net/udp", "/net/udp6"}) {
    std::ifstream file("/proc/" + std::to_string(pid) + table);
    std::string line;
    if (!std::getline(file, line)) continue;  // The heading.
    // One readable table is enough for an answer: a port without a socket then gives 0, not an
    // empty result.
    drops = drops.value_or(0);
    while (std::getline(file, line)) {
      std::istringstream words(line);
      std::vector<std::string> fields;
      for (std::string word; words >> word;) fields.push_back(word);
      if (fields.size() <= kLocalAddressField) continue;
      const std::string& local = fields[kLocalAddressField];
      const size_t colon = local.rfind(':');
      // The port is in hexadecimal: "0100007F:1E61" is port 7777.
      if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) {
        continue;
      }
      *drops += std::stoull(fields.back());
    }
  }
  return drops;
}

// Two lines that start "Udp:": the names of the counts, then their values.
std::optional<UdpBufferErrors> ReadUdpBufferErrors(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/net/snmp");
  std::vector<std::string> names;
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with("Udp: ")) continue;
    std::istringstream words(line.substr(5));
    // The first "Udp: " line fills the names and the second is matched to them by position, so
    // columns that a kernel adds or reorders do no harm.
    if (names.empty()) {
      for (std::string word; words >> word;) names.push_back(word);
      continue;
    }
    UdpBufferErrors errors;
    bool hasBoth[2] = {false, false};
    for (const std::string& name : names) {
      uint64_t value = 0;
      if (!(words >> value)) return std::nullopt;
      if (name == "SndbufErrors") errors.send = value, hasBoth[0] = true;
      if (name == "RcvbufErrors") errors.receive = value, hasBoth[1] = true;
    }
    // Both counts must have been named; a missing one would otherwise pass for 0.
    if (hasBoth[0] && hasBoth[1]) return errors;
    return std::nullopt;
  }
  return std::nullopt;
}

double LoadAverage() {
  std::ifstream file("/proc/loadavg");
  double load = 0;
  file >> load;
  return load;
}
