// What the server's log says of a stretch of the load benchmark: the gamemode's line of each
// second, and the server's own line of its network thread, which it writes once a second only
// when the benchmark asks for it in its environment. Any thread.
#pragma once

#include <string_view>
#include <vector>

struct SecondLine {
  int tickRate = 0;
  int longestTickMs = 0;
  int reportsFolded = 0;
};

struct NetworkLine {
  long long longestCycleUs = 0;
  // -1 each when no link was connected.
  long long fewestLinkBps = -1;
  long long mostLinkBps = -1;
  long long sendLanes = 0;
  long long refusedDatagrams = 0;  // Since the server began.
};

// The seconds in the order that the gamemode printed them.
std::vector<SecondLine> SecondLines(std::string_view log);
std::vector<NetworkLine> NetworkLines(std::string_view log);
