// Where a fuzz target's clock starts, chosen by a byte of the input: a server that runs for months
// sees its millisecond clock pass the sign bit, and then wrap, and each of those is a start a few
// seconds before the step.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int64_t kFuzzUsPerMs = 1000;
inline constexpr int64_t kFuzzSecondsBeforeUs = 3'000'000;
inline constexpr std::array<int64_t, 3> kClockStartsUs{
    1'000'000,
    (int64_t{1} << 31) * kFuzzUsPerMs - kFuzzSecondsBeforeUs,
    (int64_t{1} << 32) * kFuzzUsPerMs - kFuzzSecondsBeforeUs,
};

// A byte past the table starts at one second.
inline constexpr int64_t ClockStartUs(uint8_t era) {
  return kClockStartsUs[era < kClockStartsUs.size() ? era : 0];
}
