// The crowd that the relay and receive drivers play: how large a report is, how often each player
// sends one, and the ping that the links start from.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kReportBytes = 50;
// A round is one of the peer's cycles; each player reports about thirty times a second, as the
// load bench's clients do, so a seventh of them report in each.
inline constexpr int64_t kRoundUs = 5'000;
inline constexpr uint16_t kRoundsPerReport = 7;
inline constexpr uint32_t kPingMs = 30;
