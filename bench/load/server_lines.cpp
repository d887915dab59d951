/*
 * Picks the benchmark's periodic lines out of a log by their prefix and parses each with the scan
 * format that goes with it. Both functions take in the whole of the text they are given, so a
 * caller chooses the window by the stretch it passes.
 */
#include "server_lines.h"

#include <cstdio>
#include <string>

#include "load_layout.h"
#include "server/network_log.h"

namespace {

// Calls `read` with each line of `log` that begins with `prefix`, as a terminated string.
template <typename Read>
void ForEachLine(std::string_view log, std::string_view prefix, const Read& read) {
  for (size_t at = log.find(prefix); at != std::string_view::npos; at = log.find(prefix, at + 1)) {
    const size_t end = log.find('\n', at);
    // A last line without a newline runs to the end of the log. The copy gives sscanf the
    // terminator that a view lacks.
    read(std::string(log.substr(at, end == std::string_view::npos ? end : end - at)));
  }
}

}  // namespace

std::vector<SecondLine> SecondLines(std::string_view log) {
  std::vector<SecondLine> seconds;
  ForEachLine(log, kSecondLinePrefix, [&](const std::string& line) {
    SecondLine second;
    // Lines that do not yield all three numbers are left out.
    if (std::sscanf(line.c_str(), kSecondLineFormat, &second.tickRate, &second.longestTickMs,
                    &second.reportsFolded) == 3) {
      seconds.push_back(second);
    }
  });
  return seconds;
}

std::vector<NetworkLine> NetworkLines(std::string_view log) {
  std::vector<NetworkLine> seconds;
  ForEachLine(log, kNetworkLogLinePrefix, [&](const std::string& line) {
    NetworkLine second;
    // The arguments must keep the order and types of the shared format.
    if (std::sscanf(line.c_str(), kNetworkLogLineFormat, &second.longestCycleUs,
                    &second.fewestLinkBps, &second.mostLinkBps, &second.sendLanes,
                    &second.refusedDatagrams) == 5) {
      seconds.push_back(second);
    }
  });
  return seconds;
}
