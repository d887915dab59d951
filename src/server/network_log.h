// The line by which the load benchmark learns what scripts and clients cannot see of the network
// thread: its longest cycle, the range of bandwidth that flow control allows the links, how many
// send lanes it uses and how many datagrams the system refused it. The server writes it once a
// second, only when the variable is set in its environment.
#pragma once

inline constexpr char kNetworkLogVariable[] = "VELK_LOG_NETWORK_FIGURES";
inline constexpr char kNetworkLogLinePrefix[] = "[network] longest cycle, us: ";
// The microseconds of the longest cycle that ended in the last second, and the fewest and most
// bits a second of the connected links at the thread's last look, -1 each when there were none,
// the send lanes in use as the line is written, and the datagrams refused since the server began.
inline constexpr char kNetworkLogLineFormat[] =
    "[network] longest cycle, us: %lld; links' bandwidth, bit/s: %lld to %lld; send lanes: %lld; "
    "refused datagrams: %lld";
