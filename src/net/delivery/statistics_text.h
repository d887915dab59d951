// A link's statistics as text for scripts and operators. Main thread only: the rates of verbosity 1
// are measured from the previous call for the same record.
#pragma once

#include <cstddef>

struct ConnectionStatistics;

inline constexpr size_t kStatisticsTextBytes = 2048;

// Overwrites `buffer`, which has room for `kStatisticsTextBytes`. Verbosity 4 gives a summary, 1
// the summary with the current rates, 2 every counter; any other leaves the buffer as it is.
void statsToString(const ConnectionStatistics* stats, char* buffer, int verbosity);
